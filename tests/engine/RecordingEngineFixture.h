#pragma once

// What the engine's tests share: a thread that plays the audio thread, and
// the engine with its files in a temporary folder.
#include "AudioThreadCheck.h"
#include "engine/BroadcastWav.h"
#include "engine/CardCheck.h"
#include "FileSizeLimit.h"
#include "RealTime.h"
#include "engine/RecordingEngine.h"
#include "SlowFs.h"
#include "TestHome.h"
#include "TestSignal.h"
#include "WavFile.h"

#include <gtest/gtest.h>

#include <sys/resource.h>

#include <chrono>
#include <atomic>
#include <condition_variable>
#include <mutex>
#include <csignal>
#include <algorithm>
#include <functional>
#include <limits>
#include <iostream>
#include <map>
#include <numeric>
#include <set>
#include <thread>

namespace enginetests
{
    using namespace std::chrono_literals;

    constexpr int blockSize = 256;

    // Plays the audio thread: hands the engine blocks of the test signal
    // (channel ch carries its own sawtooth) from a thread of its own.
    class Feeder
    {
    public:
        explicit Feeder (int numInputChannels)
            : buffer (numInputChannels, blockSize)
        {
        }

        // Feeds `frames` frames, sleeping `pause` after each block (zero:
        // as fast as it can), and stops early when `until` says so.
        void feed (RecordingEngine& engine, juce::int64 frames, std::chrono::microseconds pause = 0us,
                   std::function<bool()> until = {})
        {
            std::thread audio ([&]
            {
                audiothread::markThisThread();
                const auto begin = std::chrono::steady_clock::now();

                for (juce::int64 done = 0; done < frames;)
                {
                    const int n = (int) juce::jmin ((juce::int64) blockSize, frames - done);

                    for (int ch = 0; ch < buffer.getNumChannels(); ++ch)
                        for (int i = 0; i < n; ++i)
                            buffer.setSample (ch, i, testsignal::value (ch, (uint64_t) (position + i)));

                    for (auto it = replaced.lower_bound (position); it != replaced.end() && it->first < position + n; ++it)
                        for (int ch = 0; ch < buffer.getNumChannels(); ++ch)
                            buffer.setSample (ch, (int) (it->first - position), it->second);

                    const bool dropout = everyBlockHasADropout || dropoutsAt.count (position) > 0;
                    engine.process (buffer.getArrayOfReadPointers(), buffer.getNumChannels(), 0, n, dropout,
                                    countsFrames ? position : (juce::int64) -1);
                    position += n;
                    done += n;

                    if (until && until())
                        break;

                    if (pause > 0us)
                        std::this_thread::sleep_for (pause);

                    if (realTimeRate > 0.0)
                        std::this_thread::sleep_until (begin + std::chrono::microseconds ((juce::int64) ((double) done * 1.0e6 / realTimeRate)));
                }

                audiothread::markThisThread (false); // the thread's own ending frees memory
            });

            audio.join();
        }

        juce::int64 position = 0;   // frames fed so far

        // Frames whose sample, on every channel, is this instead of the signal.
        std::map<juce::int64, float> replaced;

        // The device had a dropout just before the block that begins at each
        // of these frames (or before every block).
        std::set<juce::int64> dropoutsAt;
        bool everyBlockHasADropout = false;

        // When above 0, blocks come at this rate, as from a device.
        double realTimeRate = 0.0;

        // Hands the engine the device's number of each block's first frame.
        bool countsFrames = false;

    private:
        juce::AudioBuffer<float> buffer;
    };

    class RecordingEngineTest  : public ::testing::Test
    {
    protected:
        void SetUp() override
        {
            folder = juce::File (testhome::home()).getChildFile ("engine").getNonexistentSibling();
            ASSERT_TRUE (folder.createDirectory().wasOk());
        }

        void TearDown() override
        {
            engine.reset();
            folder.deleteRecursively();
        }

        RecordingEngine::Take takeOf (std::initializer_list<int> channels, int bits, double rate = 48000.0)
        {
            RecordingEngine::Take take;
            take.sampleRate = rate;
            take.bitsPerSample = bits;

            for (int ch : channels)
            {
                take.files.push_back (folder.getChildFile ("Take" + juce::String (ch + 1).paddedLeft ('0', 2) + ".wav"));
                take.slotChannels.push_back (ch);
            }

            return take;
        }

        void finish()
        {
            engine->stop();
            engine->waitUntilFinalised();
            EXPECT_FALSE (engine->hasOpenFiles());
        }

        // The disk thread stops taking from the FIFO: once this returns, no
        // drain it had begun is still making room.
        void holdTheDiskThread()
        {
            engine->holdDiskThread = true;

            for (int i = 0; i < 1000 && ! engine->diskThreadHeld.load(); ++i)
                std::this_thread::sleep_for (5ms);

            ASSERT_TRUE (engine->diskThreadHeld.load()) << "the disk thread never saw the hold";
        }

        // The take with its log, made beside its files as the recorder makes it.
        RecordingEngine::Take withLog (RecordingEngine::Take take)
        {
            take.log.started = juce::Time::getCurrentTime();
            take.log.device = "a test feeder";
            take.log.sampleRate = take.sampleRate;
            take.log.bitsPerSample = take.bitsPerSample;

            for (size_t k = 0; k < take.files.size(); ++k)
                take.log.files.push_back ({ take.files[k], take.slotChannels[k], true });

            take.logFile = std::make_shared<TakeLogFile>();
            EXPECT_TRUE (take.logFile->create (logFile(), take.log.toText(), take.log.room()));
            return take;
        }

        // Ends the take as the recorder does: the ending first.
        void finish (const RecordingEngine::Take& take, const juce::String& ending)
        {
            auto log = take.log;
            log.ending = ending;
            engine->updateLog (log);
            finish();
        }

        juce::File logFile() const   { return folder.getChildFile (TakeLog::fileName); }

        // What the log on disk says now.
        TakeLog readLog() const
        {
            TakeLog log;
            EXPECT_TRUE (TakeLog::fromText (logFile().loadFileAsString(), folder, log)) << logFile().loadFileAsString();
            return log;
        }

        // Every file is a valid WAV of the take's format holding exactly
        // `frames` samples of its own channel's signal from frame
        // `firstFrame` on, without a gap.
        void expectFiles (const RecordingEngine::Take& take, juce::int64 frames, juce::int64 firstFrame = 0)
        {
            for (size_t k = 0; k < take.files.size(); ++k)
            {
                const int ch = take.slotChannels[k];
                SCOPED_TRACE ("channel " + std::to_string (ch));

                const auto wav = WavFile::read (take.files[k]);
                ASSERT_TRUE (wav.opened);
                EXPECT_EQ (wav.numChannels, 1);
                EXPECT_EQ (wav.bitsPerSample, take.bitsPerSample);
                EXPECT_EQ (wav.sampleRate, take.sampleRate);
                EXPECT_EQ (wav.dataBytes, wav.dataBytesInFile) << "the header declares what the file holds";
                ASSERT_EQ ((juce::int64) wav.samples.size(), frames);

                if (frames == 0)
                    continue;

                std::string why;
                long long phase = -1;
                EXPECT_EQ (testsignal::check (ch, wav.samples.data(), wav.samples.size(),
                                              testsignal::toleranceForBitDepth (take.bitsPerSample), &why, &phase), -1)
                    << why;
                EXPECT_EQ (phase, (long long) ((uint64_t) firstFrame % testsignal::period (ch)))
                    << "the file begins with frame " << firstFrame;
            }
        }

        // As expectFiles, with silence in place of the signal in the gaps.
        void expectFilesWithGaps (const RecordingEngine::Take& take, juce::int64 frames, const std::vector<TakeLog::Gap>& gaps)
        {
            const double tolerance = testsignal::toleranceForBitDepth (take.bitsPerSample);

            for (size_t k = 0; k < take.files.size(); ++k)
            {
                const int ch = take.slotChannels[k];
                SCOPED_TRACE ("channel " + std::to_string (ch));
                const auto wav = WavFile::read (take.files[k]);
                ASSERT_TRUE (wav.opened);
                EXPECT_EQ (wav.dataBytes, wav.dataBytesInFile);
                ASSERT_EQ ((juce::int64) wav.samples.size(), frames);
                int wrong = 0;

                for (juce::int64 n = 0; n < frames; ++n)
                {
                    const bool inGap = std::any_of (gaps.begin(), gaps.end(), [n] (auto& g) { return n >= g.position && n < g.position + g.length; });
                    const double expected = inGap ? 0.0 : (double) testsignal::value (ch, (uint64_t) n);

                    if (std::abs ((double) wav.samples[(size_t) n] - expected) > tolerance && wrong++ < 5)
                        ADD_FAILURE() << "sample " << n << " is " << wav.samples[(size_t) n] << ", expected " << expected
                                      << (inGap ? " (in a gap)" : "");
                }

                EXPECT_EQ (wrong, 0);
            }
        }

        juce::File folder;
        std::unique_ptr<RecordingEngine> engine = std::make_unique<RecordingEngine>();
    };
}
