// The recording engine on its own: real files in a temporary folder, fed by a
// test thread that plays the audio thread, checked sample by sample.

#include "AudioThreadCheck.h"
#include "BroadcastWav.h"
#include "CardCheck.h"
#include "FileSizeLimit.h"
#include "RealTime.h"
#include "RecordingEngine.h"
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

namespace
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
                    engine.process (buffer.getArrayOfReadPointers(), buffer.getNumChannels(), 0, n, dropout);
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

//==============================================================================
TEST_F (RecordingEngineTest, EveryTickedChannelReachesItsOwnFileSampleBySample)
{
    struct Case { std::initializer_list<int> channels; int inputs; int bits; juce::int64 frames; };
    const Case cases[] = {
        { { 0 },          1, 16, 48000 + 77 },
        { { 1, 3 },       4, 24, 3 * 48000 + 5 },
        { { 0, 2 },       4, 16, 20000 },
    };

    for (auto& c : cases)
    {
        SCOPED_TRACE (std::to_string (c.channels.size()) + " of " + std::to_string (c.inputs) + ", "
                      + std::to_string (c.bits) + " bit");
        const auto take = takeOf (c.channels, c.bits);
        ASSERT_TRUE (engine->start (take).isEmpty());
        EXPECT_TRUE (engine->isRecording());

        Feeder feeder (c.inputs);
        feeder.feed (*engine, c.frames, 200us);
        finish();

        EXPECT_EQ (engine->failure(), RecordingEngine::Failure::none);
        EXPECT_EQ (engine->getSamplesRecorded(), c.frames);
        EXPECT_EQ (engine->getBytesRecorded(), c.frames * (c.bits / 8) * (juce::int64) c.channels.size());
        expectFiles (take, c.frames);
    }
}

TEST_F (RecordingEngineTest, AllOf64ChannelsAt96kHz)
{
    std::vector<int> all (64);
    std::iota (all.begin(), all.end(), 0);

    auto take = takeOf ({}, 24, 96000.0);
    for (int ch : all)
    {
        take.files.push_back (folder.getChildFile ("Ch" + juce::String (ch + 1) + ".wav"));
        take.slotChannels.push_back (ch);
    }

    ASSERT_TRUE (engine->start (take).isEmpty());
    Feeder feeder (64);
    feeder.feed (*engine, 2 * 96000 + 31, 500us);
    finish();

    EXPECT_EQ (engine->failure(), RecordingEngine::Failure::none);
    expectFiles (take, 2 * 96000 + 31);
}

TEST_F (RecordingEngineTest, AFileThatCannotBeOpenedLeavesItsSlotEmptyAndTheOthersRecord)
{
    auto take = takeOf ({ 0, 1, 2 }, 16);
    const auto blocker = folder.getChildFile ("blocked");
    ASSERT_TRUE (blocker.createDirectory().wasOk());
    ASSERT_TRUE (blocker.getChildFile ("inside").create().wasOk()); // a folder that is not empty cannot be deleted
    take.files[1] = blocker;

    const auto failed = engine->start (take);
    ASSERT_EQ (failed.size(), 1);
    EXPECT_EQ (failed[0], blocker.getFullPathName());
    EXPECT_EQ (engine->getNumOpenFiles(), 2);

    Feeder feeder (3);
    feeder.feed (*engine, 10000, 100us);
    finish();

    EXPECT_EQ (engine->getBytesRecorded(), 10000 * 2 * 2) << "only the open files count";
    expectFiles ({ { take.files[0], take.files[2] }, { 0, 2 }, 48000.0, 16, {}, {}, {} }, 10000);
}

// A card that stalls: the disk thread takes nothing for a while. Within the
// buffer nothing is lost; past it, every file holds exactly as much silence
// as the audio thread could not queue, at the same place, and the take goes on.
TEST_F (RecordingEngineTest, AStallPastTheBufferLeavesOneGapOfSilenceInEveryFileAndTheTakeGoesOn)
{
    struct Case { const char* what; juce::int64 stalledFrames; std::vector<TakeLog::Gap> gaps; };
    constexpr juce::int64 buffer = 48000;
    constexpr juce::int64 fitting = buffer / blockSize * blockSize;   // whole blocks that fit into the empty buffer
    constexpr juce::int64 stall = 3 * fitting;                        // whole blocks: the last one does not fit either
    const Case cases[] = {
        { "a stall within the buffer", buffer / 2, {} },
        { "a stall of three buffers",  stall,      { { buffer + fitting, stall - fitting } } },
    };

    for (auto& c : cases)
    {
        SCOPED_TRACE (c.what);
        auto take = withLog (takeOf ({ 0, 3 }, 24));
        take.bufferFrames = (int) buffer;
        ASSERT_TRUE (engine->start (take).isEmpty());

        Feeder feeder (4);
        feeder.feed (*engine, buffer, 100us);
        std::this_thread::sleep_for (300ms);   // the disk caught up

        holdTheDiskThread();
        feeder.feed (*engine, c.stalledFrames);
        EXPECT_TRUE (engine->isRecording());
        EXPECT_EQ (engine->getGapCount(), (int) c.gaps.size());
        engine->holdDiskThread = false;
        std::this_thread::sleep_for (300ms);

        feeder.feed (*engine, buffer, 100us);
        EXPECT_TRUE (engine->isRecording());
        const auto frames = 2 * buffer + c.stalledFrames;
        EXPECT_EQ (engine->getSamplesRecorded(), frames) << "a gap counts in the take's length";

        for (size_t i = 0; i < c.gaps.size(); ++i)
            EXPECT_EQ (engine->getGap ((int) i), c.gaps[i]);

        finish (take, "Stop was pressed");
        EXPECT_EQ (engine->failure(), RecordingEngine::Failure::none);
        expectFilesWithGaps (take, frames, c.gaps);

        const auto log = readLog();
        EXPECT_EQ (log.samples, frames);
        EXPECT_EQ (log.gaps, c.gaps);
        EXPECT_EQ (log.gapCount, (int) c.gaps.size());
        EXPECT_EQ (log.gapSamples, c.gaps.empty() ? 0 : c.gaps[0].length);
        // The stall shows in the gauge's highest fill: half the buffer at
        // least, all of it once a gap began.
        if (c.gaps.empty())
        {
            EXPECT_GE (log.highestBufferFill, 50);
        }
        else
        {
            EXPECT_EQ (log.highestBufferFill, 100);
        }
        EXPECT_EQ (log.ending, "Stop was pressed");

        engine = std::make_unique<RecordingEngine>();
        folder.deleteRecursively();
        ASSERT_TRUE (folder.createDirectory().wasOk());
    }
}

// Each sample goes to the nearest step of the file's resolution: a ramp of
// steps given as floats comes back exactly, and so does full scale, clipped.
TEST_F (RecordingEngineTest, EveryStepOfTheResolutionIsWrittenBackExactly)
{
    for (int bits : { 16, 24 })
    {
        SCOPED_TRACE (std::to_string (bits) + " bit");
        const auto take = takeOf ({ 0 }, bits);
        const double steps = std::ldexp (1.0, bits - 1);

        // Values between steps and beyond full scale (in steps), and the step
        // each must become: the nearest, ties to even, clipped to the range.
        const std::vector<std::pair<double, double>> between {
            { steps, steps - 1 }, { -steps, -steps },
            { 100.25, 100 }, { 100.75, 101 }, { 100.5, 100 }, { 101.5, 102 },
            { -100.5, -100 }, { -101.5, -102 }, { -0.25, 0 },
            { steps - 0.5, steps - 1 }, { -steps - 0.5, -steps },
            { 2 * steps, steps - 1 }, { -3 * steps, -steps },
        };
        const juce::int64 frames = 65536 + (juce::int64) between.size();

        // 16 bit: every step from -32768 to 32767; 24 bit: as many, spread
        // over the whole range with odd low bits.
        auto stepAt = [&] (juce::int64 n) -> double
        {
            if (n >= 65536)
                return between[(size_t) (n - 65536)].second;

            return bits == 16 ? (double) (n - 32768) : (double) ((n - 32768) * 256 + (n * 37) % 256);
        };

        Feeder feeder (1);

        for (juce::int64 n = 0; n < frames; ++n)
            feeder.replaced[n] = (float) ((n >= 65536 ? between[(size_t) (n - 65536)].first : stepAt (n)) / steps);

        ASSERT_TRUE (engine->start (take).isEmpty());
        feeder.feed (*engine, frames, 50us);
        finish();

        const auto wav = WavFile::read (take.files[0]);
        ASSERT_EQ ((juce::int64) wav.samples.size(), frames);
        int wrong = 0;

        for (juce::int64 n = 0; n < frames; ++n)
            if ((double) wav.samples[(size_t) n] * steps != stepAt (n) && wrong++ < 5)
                ADD_FAILURE() << "step " << stepAt (n) << " came back as " << (double) wav.samples[(size_t) n] * steps;

        EXPECT_EQ (wrong, 0);
        folder.getChildFile (take.files[0].getFileName()).deleteFile();
    }
}

TEST_F (RecordingEngineTest, AFailedWriteIsReportedAndTheFilesStayValid)
{
    // The process may not write past this size (as on a full disk).
    struct Case { const char* when; bool holdUntilStop; };
    for (auto c : { Case { "while recording", false }, Case { "while finalising after Stop", true } })
    {
        SCOPED_TRACE (c.when);
        const auto take = withLog (takeOf ({ 0, 1 }, 16));
        ASSERT_TRUE (engine->start (take).isEmpty());
        engine->holdDiskThread = c.holdUntilStop;

        {
            const FileSizeLimit limit (100 * 1000);
            Feeder feeder (2);
            feeder.feed (*engine, 2 * 48000, 100us, [&] { return ! engine->isRecording(); });

            if (! c.holdUntilStop)
            {
                for (int i = 0; i < 100 && engine->failure() == RecordingEngine::Failure::none; ++i)
                    std::this_thread::sleep_for (10ms);

                EXPECT_EQ (engine->failure(), RecordingEngine::Failure::writeFailed);
                EXPECT_FALSE (engine->isRecording()) << "a failed write stops the take";
            }
            else
            {
                EXPECT_EQ (engine->failure(), RecordingEngine::Failure::none) << "nothing was written yet";
            }

            finish (take, "Stop was pressed");
        }

        EXPECT_EQ (engine->failure(), RecordingEngine::Failure::writeFailed);

        // The log, made before the limit, is whole: it says what the files
        // hold and why the take ended, also after Stop.
        const auto text = logFile().loadFileAsString();
        const auto log = readLog();
        EXPECT_TRUE (text.contains ("\nEnded: a write to the disk failed")) << text;
        EXPECT_EQ ((size_t) logFile().getSize(), text.getNumBytesAsUTF8()) << "the room past the text is given back";
        // Every file holds the take's length, as the log gives it.
        for (size_t k = 0; k < take.files.size(); ++k)
        {
            EXPECT_EQ ((juce::int64) WavFile::read (take.files[k]).samples.size(), log.samples) << text;
            EXPECT_EQ (log.files[k].samples, -1) << text;
        }

        for (size_t k = 0; k < take.files.size(); ++k)
        {
            const auto wav = WavFile::read (take.files[k]);
            ASSERT_TRUE (wav.opened);
            EXPECT_EQ (wav.dataBytes, wav.dataBytesInFile) << "the header declares only what reached the disk";
            EXPECT_GT (wav.samples.size(), 10000u);
            EXPECT_LT (wav.samples.size(), 2u * 48000u);

            std::string why;
            EXPECT_EQ (testsignal::check (take.slotChannels[k], wav.samples.data(), wav.samples.size(),
                                          testsignal::toleranceForBitDepth (16), &why), -1) << why;
        }
    }
}

// A file removed while the take records (from a file manager, a shell):
// the disk thread notices, the take ends with the reason in its log, the
// log marks the removed file, and every file that is left holds the signal
// without a lost frame, every frame queued up to the end, as long as the
// log says.
TEST_F (RecordingEngineTest, AFileRemovedDuringATakeEndsItWithTheReasonInItsLog)
{
    const auto take = withLog (takeOf ({ 0, 1, 2 }, 24));
    ASSERT_TRUE (engine->start (take).isEmpty());

    std::atomic<bool> halfASecond { false };
    Feeder feeder (3);
    feeder.realTimeRate = 48000.0;
    std::thread audio ([&]
    {
        feeder.feed (*engine, 30 * 48000, 0us, [&]
        {
            halfASecond = feeder.position >= 24000;
            return ! engine->isRecording();
        });
    });

    while (! halfASecond.load())
        std::this_thread::sleep_for (10ms);

    ASSERT_TRUE (take.files[1].deleteFile());
    audio.join();

    ASSERT_EQ (engine->failure(), RecordingEngine::Failure::filesRemoved);
    EXPECT_FALSE (engine->wasFolderRemoved());
    const auto ending = engine->getFailureEnding();
    EXPECT_EQ (ending, "the take's files were removed from " + folder.getFullPathName() + ": Take02.wav");
    EXPECT_LT (feeder.position, 20 * 48000) << "the take ended long before the feeder";
    finish (take, ending);

    const auto text = logFile().loadFileAsString();
    const auto log = readLog();
    EXPECT_TRUE (text.contains ("\n  Take02.wav (input 2), removed during the take\n")) << text;
    EXPECT_TRUE (text.endsWith ("\nEnded: " + ending + "\n")) << text;
    EXPECT_TRUE (log.files[1].removed);
    EXPECT_FALSE (log.files[0].removed || log.files[2].removed);
    EXPECT_FALSE (take.files[1].exists()) << "nothing is written under its name again";
    EXPECT_GE (log.samples, 24000);
    EXPECT_EQ (log.samples, engine->getSamplesRecorded()) << "every frame queued before the take ended";
    expectFiles ({ { take.files[0], take.files[2] }, { 0, 2 }, 48000.0, 24, {}, {}, {} }, log.samples);
}

TEST_F (RecordingEngineTest, WhileATakeRunsTheFilesOnDiskDeclareAllButTheLastSeconds)
{
    const auto take = takeOf ({ 0, 1 }, 16);
    ASSERT_TRUE (engine->start (take).isEmpty());

    // About 3 s in real time.
    Feeder feeder (2);
    feeder.feed (*engine, 3 * 48000, 5333us);
    ASSERT_TRUE (engine->isRecording());

    // What a power cut now would leave: the files as they are on disk.
    for (auto& file : take.files)
    {
        const auto wav = WavFile::read (file);
        ASSERT_TRUE (wav.opened);
        EXPECT_GE ((juce::int64) wav.samples.size(), feeder.position - 2 * 48000);

        std::string why;
        EXPECT_EQ (testsignal::check (take.slotChannels[(size_t) (&file - take.files.data())], wav.samples.data(),
                                      wav.samples.size(), testsignal::toleranceForBitDepth (16), &why), -1) << why;
    }

    finish();
    expectFiles (take, feeder.position);
}

TEST_F (RecordingEngineTest, ANewTakeAfterAnUnfinishedOneStartsClean)
{
    const auto first = takeOf ({ 0 }, 16);
    ASSERT_TRUE (engine->start (first).isEmpty());
    Feeder (1).feed (*engine, 5000);

    // Record again at once, into the same files: the first take is closed first.
    ASSERT_TRUE (engine->start (first).isEmpty());
    EXPECT_EQ (engine->getSamplesRecorded(), 0);
    Feeder feeder (1);
    feeder.feed (*engine, 7000);
    finish();

    expectFiles (first, 7000);
}

//==============================================================================
// Pre-record: the last seconds before Record begin the take.
TEST_F (RecordingEngineTest, ATakeBeginsWithTheKeptSecondsAndGoesOnWithoutAGap)
{
    struct Case
    {
        const char* name;
        double keptSeconds, keptRate;
        juce::int64 idleFrames;
        juce::int64 kept;           // what the ring holds at Record
        juce::int64 expectedKept;   // what begins the take
        int bits;
    };

    const Case cases[] = {
        { "pressed well after start-up", 1.0, 48000.0, 3 * 48000 + 100, 48000, 48000, 24 },
        { "pressed soon after start-up", 1.0, 48000.0, 20000 + 3,       20003, 20003, 16 },
        { "off",                         0.0, 48000.0, 3 * 48000,       0,     0,     24 },
        { "kept at another rate",        1.0, 44100.0, 3 * 48000,       44100, 0,     16 },
    };

    for (auto& c : cases)
    {
        SCOPED_TRACE (c.name);
        engine = std::make_unique<RecordingEngine>();
        ASSERT_TRUE (engine->setPreRecord ({ 0, 1, 3 }, c.keptRate, c.keptSeconds));

        Feeder feeder (4);
        feeder.feed (*engine, c.idleFrames);
        EXPECT_EQ (engine->getKeptFrames(), c.kept);

        const auto take = takeOf ({ 0, 3 }, c.bits);
        ASSERT_TRUE (engine->start (take).isEmpty());
        EXPECT_EQ (engine->getPreRecordedFrames(), c.expectedKept);
        EXPECT_EQ (engine->getSamplesRecorded(), c.expectedKept) << "the counter starts with the kept frames";

        feeder.feed (*engine, 30000 + 17);
        finish();

        const auto frames = c.expectedKept + 30000 + 17;
        EXPECT_EQ (engine->failure(), RecordingEngine::Failure::none);
        EXPECT_EQ (engine->getSamplesRecorded(), frames);
        EXPECT_EQ (engine->getBytesRecorded(), frames * (c.bits / 8) * 2);
        expectFiles (take, frames, c.idleFrames - c.expectedKept);
    }
}

TEST_F (RecordingEngineTest, AChannelThatWasNotKeptBeginsWithAsMuchSilence)
{
    ASSERT_TRUE (engine->setPreRecord ({ 0 }, 48000.0, 0.5));
    Feeder feeder (3);
    feeder.feed (*engine, 48000);

    const auto take = takeOf ({ 0, 2 }, 16);
    ASSERT_TRUE (engine->start (take).isEmpty());
    feeder.feed (*engine, 10000);
    finish();

    expectFiles ({ { take.files[0] }, { 0 }, 48000.0, 16, {}, {}, {} }, 24000 + 10000, 24000);

    const auto wav = WavFile::read (take.files[1]);
    ASSERT_EQ (wav.samples.size(), 34000u) << "every file of the take is as long";
    EXPECT_TRUE (std::all_of (wav.samples.begin(), wav.samples.begin() + 24000, [] (float x) { return x == 0.0f; }));

    std::string why;
    long long phase = -1;
    EXPECT_EQ (testsignal::check (2, wav.samples.data() + 24000, 10000, testsignal::toleranceForBitDepth (16), &why, &phase), -1) << why;
    EXPECT_EQ (phase, (long long) (48000 % testsignal::period (2)));
}

TEST_F (RecordingEngineTest, TheNextTakeKeepsOnlyWhatCameAfterStop)
{
    ASSERT_TRUE (engine->setPreRecord ({ 0 }, 48000.0, 2.0));
    Feeder feeder (1);
    feeder.feed (*engine, 3 * 48000);

    const auto take = takeOf ({ 0 }, 24);
    ASSERT_TRUE (engine->start (take).isEmpty());
    feeder.feed (*engine, 512);
    finish();

    feeder.feed (*engine, 1000);   // between the takes
    ASSERT_TRUE (engine->start (take).isEmpty());
    EXPECT_EQ (engine->getPreRecordedFrames(), 1000);
    feeder.feed (*engine, 5000);
    finish();

    expectFiles (take, 6000, 3 * 48000 + 512);
}

TEST_F (RecordingEngineTest, PreRecordRefusesMoreThanItsMemoryLimitAndFreesWhatItDropped)
{
    struct Case { int channels; double rate, seconds; bool accepted; juce::int64 bytes; };
    const Case cases[] = {
        { 2,  48000.0,  5.0,  true,  2 * 48000 * 5 * 4 },
        { 64, 192000.0, 10.0, false, 0 },                    // 468.8 MB
        { 4,  48000.0,  0.0,  true,  0 },                    // off
        { 0,  48000.0,  10.0, true,  0 },                    // nothing ticked
    };

    for (auto& c : cases)
    {
        std::vector<int> channels ((size_t) c.channels);
        std::iota (channels.begin(), channels.end(), 0);
        EXPECT_EQ (engine->setPreRecord (channels, c.rate, c.seconds), c.accepted);
        EXPECT_EQ (engine->getPreRecordBytes(), c.bytes);
    }
}

// Takes started and stopped while audio runs on its own thread, the ring
// rebuilt in between: every file is one unbroken signal from the kept part
// into the live part.
TEST_F (RecordingEngineTest, TakesWhileAudioRunsKeepTheSeamExact)
{
    std::atomic<bool> running { true };
    Feeder feeder (2);
    std::thread audio ([&] { feeder.feed (*engine, std::numeric_limits<juce::int64>::max(), 100us, [&] { return ! running.load(); }); });

    for (int round = 0; round < 4; ++round)
    {
        SCOPED_TRACE ("round " + std::to_string (round));

        if (round == 0)
        {
            ASSERT_TRUE (engine->setPreRecord ({ 1 }, 48000.0, 1.0));
        }
        else if (round == 2)
        {
            ASSERT_TRUE (engine->setPreRecord ({ 0, 1 }, 48000.0, 0.5));   // a changed choice starts from empty
        }

        std::this_thread::sleep_for (300ms);
        const auto take = takeOf ({ 0, 1 }, 24);
        ASSERT_TRUE (engine->start (take).isEmpty());
        const auto kept = engine->getPreRecordedFrames();
        std::this_thread::sleep_for (200ms);
        finish();

        for (size_t k = 0; k < take.files.size(); ++k)
        {
            const int ch = take.slotChannels[k];
            const auto wav = WavFile::read (take.files[k]);
            ASSERT_TRUE (wav.opened);
            ASSERT_GT ((juce::int64) wav.samples.size(), kept);

            // Rounds 0 and 1 keep only channel 1: channel 0 begins with silence.
            const size_t from = round < 2 && ch == 0 ? (size_t) kept : 0;

            EXPECT_TRUE (std::all_of (wav.samples.begin(), wav.samples.begin() + (long) from, [] (float x) { return x == 0.0f; }));

            std::string why;
            EXPECT_EQ (testsignal::check (ch, wav.samples.data() + from, wav.samples.size() - from,
                                          testsignal::toleranceForBitDepth (24), &why), -1) << "channel " << ch << ": " << why;
        }

        EXPECT_GT (kept, 0);
    }

    running = false;
    audio.join();
}

//==============================================================================
// The take's log, kept by the disk thread: its overs are the 50 ms spans of
// each file that hold a sample at or above -0.1 dBFS, the pre-recorded part
// included; its dropouts lie at the start of the block before which the
// device had one, each once, also those of the pre-recorded part; both are
// in the log while the take runs, and the last log says what the files hold.
TEST_F (RecordingEngineTest, TheLogCountsTheOversAndDropoutsOfWhatTheFilesHold)
{
    constexpr int span = 2400;   // 50 ms at 48 kHz

    struct Case
    {
        const char* name;
        double preRecordSeconds;
        juce::int64 idleFrames, takeFrames;           // fed before Record, and after
        std::map<juce::int64, float> samplesAt;       // by frame fed
        std::set<juce::int64> dropoutsAt;             // block starts, by frame fed
        bool everyBlock;                              // a dropout before every block of the take
        juce::int64 fileStart;                        // the frame fed that begins the files
        int overs;                                    // per file
        std::vector<juce::int64> dropouts;            // in the files
    };

    const Case cases[] = {
        { "no pre-record", 0.0, 256 * 40, 48000 + 100,
          { { 256 * 40 + 0, 1.0f }, { 256 * 40 + span - 1, 1.0f },        // one span
            { 256 * 40 + span, -1.0f },                                   // the next
            { 256 * 40 + 5 * span + 7, -1.0f }, { 256 * 40 + 5 * span + 8, 1.0f },
            { 256 * 40 + 30000, 0.98f },                                  // just below -0.1 dBFS
            { 256 * 40 + 48099, 1.0f },                                   // the last frame, in a part span
            { 100, 1.0f } },                                              // before Record: not in the take
          { 256 * 5,                                                      // before Record: not in the take
            256 * 40 + 256 * 3, 256 * 40 + 256 * 150 },
          false, 256 * 40, 4, { 256 * 3, 256 * 150 } },

        { "one second pre-recorded", 1.0, 256 * 400, 20000,
          { { 30000, 1.0f },                                              // before the kept second
            { 256 * 400 - 48000, 1.0f },                                  // its first frame
            { 100000, -1.0f }, { 256 * 400 - 1, 1.0f },                   // its last span
            { 256 * 400, 1.0f } },                                        // the first live frame: the next span
          { 256 * 100,                                                    // before the kept second
            256 * 300, 256 * 400 + 256 * 10 },
          false, 256 * 400 - 48000, 3, { 256 * 300 - (256 * 400 - 48000), 48000 + 256 * 10 } },

        { "more dropouts than the log lists", 0.0, 0, 256 * (TakeLog::maxListedDropouts + 5),
          {}, {}, true, 0, 0, {} },
    };

    for (auto& c : cases)
    {
        SCOPED_TRACE (c.name);
        engine = std::make_unique<RecordingEngine>();
        logFile().deleteFile();
        ASSERT_TRUE (engine->setPreRecord ({ 0, 1 }, 48000.0, c.preRecordSeconds));

        Feeder feeder (2);
        feeder.replaced = c.samplesAt;
        feeder.dropoutsAt = c.dropoutsAt;
        feeder.feed (*engine, c.idleFrames);

        const auto take = withLog (takeOf ({ 0, 1 }, 16));
        const auto room = logFile().getSize();
        ASSERT_TRUE (engine->start (take).isEmpty());

        feeder.everyBlockHasADropout = c.everyBlock;
        feeder.feed (*engine, c.takeFrames, 300us, [&] { return ! engine->isRecording(); });
        ASSERT_TRUE (engine->isRecording());

        // While the take runs, the log has them, and keeps its room.
        std::vector<juce::int64> expected = c.dropouts;

        if (c.everyBlock)
            for (juce::int64 p = 0; p < c.takeFrames && (int) expected.size() < TakeLog::maxListedDropouts; p += blockSize)
                expected.push_back (p);

        const int count = c.everyBlock ? (int) (c.takeFrames / blockSize) : (int) c.dropouts.size();

        // (Read once a pass: a log that lists thousands of dropouts is slow
        // to read under the sanitizers.)
        TakeLog running;

        for (int i = 0; i < 100; ++i)
        {
            running = readLog();

            if ((int) running.dropouts.size() + running.unlistedDropouts >= count)
                break;

            std::this_thread::sleep_for (50ms);
        }

        EXPECT_EQ (running.dropouts, expected);
        EXPECT_EQ ((int) running.dropouts.size() + running.unlistedDropouts, count);
        EXPECT_EQ (logFile().getSize(), room);
        EXPECT_TRUE (running.ending.isEmpty());

        finish (take, "Stop was pressed");

        const auto text = logFile().loadFileAsString();
        const auto log = readLog();
        const auto frames = feeder.position - c.fileStart;
        EXPECT_EQ ((size_t) logFile().getSize(), text.getNumBytesAsUTF8());
        EXPECT_TRUE (text.endsWith ("\nEnded: Stop was pressed\n")) << text;
        EXPECT_EQ (log.samples, frames);
        EXPECT_EQ (log.preRecorded, c.preRecordSeconds > 0 ? c.idleFrames - c.fileStart : 0);
        EXPECT_EQ (log.dropouts, expected);
        EXPECT_EQ ((int) log.dropouts.size() + log.unlistedDropouts, count);

        if (c.everyBlock)
        {
            EXPECT_TRUE (text.contains ("Dropouts: " + juce::String (count) + ", the first 4096 listed\n")) << text;
        }

        // Each file holds the fed samples from its start, the overs among
        // them, and as many spans with an over as the log says.
        for (size_t k = 0; k < take.files.size(); ++k)
        {
            const int ch = take.slotChannels[k];
            SCOPED_TRACE ("channel " + std::to_string (ch));
            const auto wav = WavFile::read (take.files[k]);
            ASSERT_EQ ((juce::int64) wav.samples.size(), frames);

            for (juce::int64 i = 0; i < frames; ++i)
            {
                const auto it = c.samplesAt.find (c.fileStart + i);
                const float fed = it != c.samplesAt.end() ? it->second : testsignal::value (ch, (uint64_t) (c.fileStart + i));

                if (std::abs (wav.samples[(size_t) i] - fed) > testsignal::toleranceForBitDepth (16))
                {
                    ADD_FAILURE() << "sample " << i << ": " << wav.samples[(size_t) i] << ", fed " << fed;
                    break;
                }
            }

            int spansWithAnOver = 0;

            for (size_t first = 0; first < wav.samples.size(); first += span)
                spansWithAnOver += std::any_of (wav.samples.begin() + (long) first,
                                                wav.samples.begin() + (long) std::min (first + span, wav.samples.size()),
                                                [] (float x) { return std::abs (x) >= TakeLog::overThreshold; }) ? 1 : 0;

            EXPECT_EQ (spansWithAnOver, c.overs);
            EXPECT_EQ (log.files[k].overs, c.overs);
            EXPECT_EQ (engine->getOvers (k), c.overs);
        }
    }
}

//==============================================================================
// What the audio thread does in process(): copies and counts, nothing else.
TEST_F (RecordingEngineTest, TheAudioThreadPathAllocatesLocksAndWakesNothing)
{
    auto take = withLog (takeOf ({ 0, 1, 2, 3, 5, 7 }, 24));
    take.bufferFrames = 48000;
    ASSERT_TRUE (engine->setPreRecord ({ 0, 1, 2, 3, 5, 7 }, 48000.0, 2.0));

    Feeder feeder (8);
    feeder.everyBlockHasADropout = true;   // each one is noted
    audiothread::start();
    feeder.feed (*engine, 3 * 48000);              // idle with pre-record on: the ring wraps
    ASSERT_TRUE (engine->start (take).isEmpty());
    feeder.feed (*engine, 48000, 100us);          // recording
    holdTheDiskThread();
    feeder.feed (*engine, 3 * 48000);              // the FIFO runs full: a gap begins and grows
    engine->holdDiskThread = false;
    std::this_thread::sleep_for (300ms);
    feeder.feed (*engine, 4096);                   // the gap ends
    engine->stop();
    engine->waitUntilFinalised();
    feeder.feed (*engine, 48000);                  // idle again: the ring fills anew
    const auto counts = audiothread::stop();
    EXPECT_EQ (engine->getKeptFrames(), 48000);

    EXPECT_EQ (engine->failure(), RecordingEngine::Failure::none);
    EXPECT_EQ (engine->getGapCount(), 1);
    EXPECT_EQ (counts.allocations, 0);
    EXPECT_EQ (counts.locks, 0);
    EXPECT_EQ (counts.wakeUps, 0);

    if (! audiothread::countsLocks())
        std::cout << "(locks and wake-ups are not counted in this build)\n";

    finish();
}

// The check above would pass vacuously if the counting did not work.
TEST (AudioThreadCheck, CountsWhatTheMarkedThreadDoes)
{
    std::mutex mutex;
    std::condition_variable condition;
    audiothread::Counts counts;

    std::thread ([&]
    {
        audiothread::markThisThread();
        audiothread::start();
        ::operator delete (::operator new (sizeof (int))); // a new-expression could be elided
        { const std::lock_guard<std::mutex> lock (mutex); }
        condition.notify_one();
        counts = audiothread::stop();
        audiothread::markThisThread (false);
    }).join();

    EXPECT_EQ (counts.allocations, 2);

    if (audiothread::countsLocks())
    {
        EXPECT_EQ (counts.locks, 1);
        EXPECT_EQ (counts.wakeUps, 1);
    }
}

//==============================================================================
namespace
{
    // What a program prints; empty when it could not run or failed.
    juce::String outputOf (const juce::StringArray& command)
    {
        juce::ChildProcess p;

        if (! p.start (command))
            return {};

        const auto out = p.readAllProcessOutput();
        return p.getExitCode() == 0 ? out : juce::String();
    }

    // "Name : value" from a program's report, the first of that name.
    juce::String fieldOf (const juce::String& report, const juce::String& name)
    {
        juce::StringArray lines;
        lines.addLines (report);

        for (auto& line : lines)
            if (line.upToFirstOccurrenceOf (":", false, false).trim() == name)
                return line.fromFirstOccurrenceOf (":", false, false).trim();

        return {};
    }
}

// The files of a take as programs that did not write them see them:
// libsndfile (sndfile-info) and mediainfo find the bext fields and the time
// reference, the iXML names and the cue points with their labels; sox reads
// the audio and libsndfile reads the same samples. Every file has the time
// of the take's first sample, pre-record and the device's latency included.
TEST_F (RecordingEngineTest, OutsideReadersSeeTheTakeTheTrackTheTimeAndTheMarkersOfEveryFile)
{
    ASSERT_TRUE (engine->setPreRecord ({ 0, 1 }, 48000.0, 1.0));
    Feeder feeder (2);
    feeder.feed (*engine, 2 * 48000);

    auto take = withLog (takeOf ({ 0, 1 }, 24));
    take.project = "Gig";
    take.takeNumber = 2;
    take.slotNames = { "Kick", "" };
    take.inputLatencyFrames = 480;

    const auto before = juce::Time::getCurrentTime();
    ASSERT_TRUE (engine->start (take).isEmpty());
    const auto after = juce::Time::getCurrentTime();
    feeder.feed (*engine, 48000, 100us);

    // Three markers, as the recorder hands them to the log: the last one at
    // the take's very end.
    auto log = take.log;
    log.markers = { { 1000, juce::Time::getCurrentTime(), "song 3 starts" },
                    { 48000 + 5000, juce::Time::getCurrentTime(), "singer's mic dropped" },
                    { 2 * 48000, juce::Time::getCurrentTime(), "Marker 3" } };
    log.ending = "Stop was pressed";
    engine->updateLog (log);
    finish();
    expectFiles (take, 2 * 48000, 48000);

    // A second of pre-record and 10 ms of latency before Record.
    const auto first = engine->getFirstSampleTime();
    EXPECT_GE (first.toMilliseconds(), before.toMilliseconds() - 1010 - 1);
    EXPECT_LE (first.toMilliseconds(), after.toMilliseconds() - 1010 + 1);

    bwf::Stamp stamp;
    stamp.firstSample = first;
    const auto reference = stamp.timeReference();

    for (size_t k = 0; k < take.files.size(); ++k)
    {
        const auto path = take.files[k].getFullPathName();
        SCOPED_TRACE (path);
        const juce::String description = k == 0 ? "Gig, take 2, input 1: Kick" : "Gig, take 2, input 2";

        const auto bext = outputOf ({ "sndfile-info", "--broadcast", path });
        EXPECT_EQ (fieldOf (bext, "Description"), description) << bext;
        EXPECT_EQ (fieldOf (bext, "Originator"), "Veltra Recorder");
        EXPECT_EQ (fieldOf (bext, "Origination date"), first.formatted ("%Y-%m-%d"));
        EXPECT_EQ (fieldOf (bext, "Origination time"), first.formatted ("%H:%M:%S"));
        EXPECT_EQ (fieldOf (bext, "Time ref").upToFirstOccurrenceOf (" ", false, false).getHexValue64(), reference) << bext;
        EXPECT_EQ (fieldOf (bext, "Coding history"), "A=PCM,F=48000,W=24,M=mono,T=Veltra Recorder");

        const auto info = outputOf ({ "sndfile-info", path });
        EXPECT_TRUE (info.contains ("Cue ID :  1  Pos :  1000 ")) << info;
        EXPECT_TRUE (info.contains ("Cue ID :  2  Pos : 53000 ")) << info;
        EXPECT_TRUE (info.contains ("Cue ID :  3  Pos : 96000 ")) << info;
        EXPECT_TRUE (info.contains ("labl : 1 : song 3 starts\n") && info.contains ("labl : 2 : singer's mic dropped\n")
                     && info.contains ("labl : 3 : Marker 3\n")) << info;
        EXPECT_EQ (fieldOf (info, "Frames"), "96000");

        const auto media = outputOf ({ "mediainfo", "-f", path });
        EXPECT_EQ (fieldOf (media, "Description"), description) << media;
        EXPECT_EQ (fieldOf (media, "Producer"), "Veltra Recorder");
        EXPECT_EQ (fieldOf (media, "Delay").getLargeIntValue(), reference / 48) << "milliseconds since midnight";
        EXPECT_EQ (fieldOf (media, "Delay, origin"), "Container (bext)");

        const auto details = outputOf ({ "mediainfo", "--Details=1", path });
        EXPECT_TRUE (details.contains (k == 0 ? "<NAME>Kick</NAME>" : "<NAME>Input 2</NAME>")) << details;
        EXPECT_TRUE (details.contains ("<PROJECT>Gig</PROJECT>") && details.contains ("<TAKE>2</TAKE>"));
        EXPECT_TRUE (details.contains ("<TIMESTAMP_SAMPLES_SINCE_MIDNIGHT_LO>" + juce::String (reference & 0xffffffff) + "<"));

        // sox's samples are the file's own, byte for byte; libsndfile reads
        // the same ones in both.
        const auto raw = folder.getChildFile ("sox.raw"), plain = folder.getChildFile ("sox.wav");
        ASSERT_TRUE (outputOf ({ "sox", path, "-t", "raw", raw.getFullPathName() }).isEmpty() && raw.existsAsFile());
        juce::MemoryBlock data, soxData;
        take.files[k].loadFileAsData (data);
        raw.loadFileAsData (soxData);
        const auto start = (size_t) WavFile::audioStart (take.files[k]);
        ASSERT_EQ (soxData.getSize(), (size_t) 96000 * 3);
        EXPECT_EQ (std::memcmp (soxData.getData(), static_cast<const char*> (data.getData()) + start, soxData.getSize()), 0);

        juce::ChildProcess convert, compare;
        ASSERT_TRUE (convert.start (juce::StringArray { "sox", path, plain.getFullPathName() }));
        convert.waitForProcessToFinish (10000);
        ASSERT_TRUE (compare.start (juce::StringArray { "sndfile-cmp", path, plain.getFullPathName() }));
        compare.readAllProcessOutput();
        EXPECT_EQ (compare.getExitCode(), 0u);
        raw.deleteFile();
        plain.deleteFile();
    }

    // The take's log says the markers too.
    const auto written = readLog();
    ASSERT_EQ (written.markers.size(), 3u);
    EXPECT_EQ (written.markers[1].label, "singer's mic dropped");
}

// On a real slowed file system: a pass-through that stalls every write for
// a set time, under a take that runs in real time with a 20 s buffer.
TEST_F (RecordingEngineTest, OnACardThatStallsTheTakeGoesOnAndOnlyAStallPastTheBufferLeavesAGap)
{
    SlowFs slow (folder);

    if (! slow.isMounted())
        GTEST_SKIP() << "no FUSE here";

    // In seconds of the full form: a 20 s buffer, as the recorder's.
    const double scale = realtime::scale(), bufferSeconds = 20.0 * scale;
    struct Case { const char* what; double before, stall, after; bool gap; };
    const Case cases[] = {
        { "a stall of half the buffer in a take of one and a half", 10.0 * scale, 10.0 * scale, 10.0 * scale, false },
        { "a stall of one and a half buffers",                      5.0 * scale,  30.0 * scale, 10.0 * scale, true },
    };

    for (auto& c : cases)
    {
        SCOPED_TRACE (c.what);
        const auto takeFolder = slow.mountPoint.getChildFile (juce::String (&c - cases));
        ASSERT_TRUE (takeFolder.createDirectory().wasOk());

        auto take = takeOf ({ 0, 1 }, 24);
        take.files = { takeFolder.getChildFile ("Take01.wav"), takeFolder.getChildFile ("Take02.wav") };
        take.logFile = std::make_shared<TakeLogFile>();
        take.log.sampleRate = 48000.0;
        take.log.bitsPerSample = 24;
        take.log.files = { { take.files[0], 0, true }, { take.files[1], 1, true } };
        ASSERT_TRUE (take.logFile->create (takeFolder.getChildFile (TakeLog::fileName), take.log.toText(), take.log.room()));
        take.bufferFrames = (juce::int64) (bufferSeconds * 48000.0);
        ASSERT_TRUE (engine->start (take).isEmpty());

        Feeder feeder (2);
        feeder.realTimeRate = 48000.0;
        const auto frames = (juce::int64) ((c.before + c.stall + c.after) * 48000.0);

        std::thread card ([&] { std::this_thread::sleep_for (std::chrono::duration<double> (c.before)); slow.stallFor (c.stall); });
        bool ranThrough = true;
        feeder.feed (*engine, frames, 0us, [&] { ranThrough = ranThrough && engine->isRecording(); return false; });
        card.join();

        EXPECT_TRUE (ranThrough) << "the take never stopped";
        EXPECT_TRUE (engine->isRecording());
        const auto gaps = engine->getGapCount();
        std::vector<TakeLog::Gap> expected;

        if (c.gap)
        {
            ASSERT_EQ (gaps, 1) << [&]
            {
                std::string found;

                for (int i = 0; i < gaps; ++i)
                    found += " at " + std::to_string (engine->getGap (i).position) + " for " + std::to_string (engine->getGap (i).length);

                return found;
            }();
            const auto gap = engine->getGap (0);

            // It begins when the buffer ran full, a buffer's time into the
            // stall, and lasts as long as the rest of it (the timing of a
            // loaded machine aside).
            const double slack = juce::jmax (1.5 * scale, 0.75);
            EXPECT_NEAR ((double) gap.position / 48000.0, c.before + bufferSeconds, slack);
            EXPECT_NEAR ((double) gap.length / 48000.0, c.stall - bufferSeconds, slack);
            expected.push_back (gap);
        }
        else
        {
            EXPECT_EQ (gaps, 0) << "within the buffer nothing is lost";
            EXPECT_GT (engine->getHighestBufferFill(), 0.4f) << "the stall showed in the gauge";
        }

        auto log = take.log;
        log.ending = "Stop was pressed";
        engine->updateLog (log);
        finish();

        EXPECT_EQ (engine->failure(), RecordingEngine::Failure::none);
        expectFilesWithGaps (take, frames, expected);

        TakeLog written;
        ASSERT_TRUE (TakeLog::fromText (takeFolder.getChildFile (TakeLog::fileName).loadFileAsString(), takeFolder, written));
        EXPECT_EQ (written.gaps, expected);
        EXPECT_EQ (written.gapCount, (int) expected.size());
        EXPECT_EQ (written.samples, frames);

        engine = std::make_unique<RecordingEngine>();
    }
}

// The card check on the same slowed file system: writes throttled to a set
// rate, and one stall while it runs.
TEST (CardCheck, MeasuresTheRateOfASlowedCardAndItsLongestStallAndLeavesNothing)
{
    const auto base = juce::File (testhome::home()).getChildFile ("cardcheck").getNonexistentSibling();
    ASSERT_TRUE (base.createDirectory().wasOk());
    SlowFs slow (base);

    if (! slow.isMounted())
        GTEST_SKIP() << "no FUSE here";

    constexpr juce::int64 rate = 4'000'000;
    slow.throttleTo (rate);

    CardCheck check;
    ASSERT_TRUE (check.start (slow.mountPoint));
    EXPECT_FALSE (check.start (slow.mountPoint)) << "one at a time";

    std::this_thread::sleep_for (1500ms);
    slow.stallFor (2.0);   // and the throttle as before

    while (! check.isFinished())
        std::this_thread::sleep_for (50ms);

    const auto r = check.getResult();
    EXPECT_TRUE (r.error.isEmpty()) << r.error;
    EXPECT_NEAR (r.bytesPerSecond, (double) rate, 0.2 * (double) rate);
    EXPECT_NEAR (r.longestStallSeconds, 2.0, 0.5);
    EXPECT_GT (r.bytesWritten, 4 * rate);
    EXPECT_FALSE (slow.mountPoint.getChildFile (CardCheck::fileName).exists()) << "the test file is deleted";
    EXPECT_FALSE (slow.backing.getChildFile (CardCheck::fileName).exists());
}

//==============================================================================
// A volume that cannot hold files of 4 GiB (FAT32, here an image mounted with
// fusefat): found before the take; each file goes on in a next one before
// the limit (lowered here, as a test build may), and the parts together hold
// every sample once.
TEST_F (RecordingEngineTest, OnFat32EachFileGoesOnInANextFileWithoutALostOrDoubledSample)
{
    const auto image = folder.getChildFile ("fat32.img");
    const auto mount = folder.getChildFile ("card");
    ASSERT_TRUE (mount.createDirectory().wasOk());

    const auto quoted = [] (const juce::File& f) { return "'" + f.getFullPathName().toStdString() + "'"; };

    if (std::system (("truncate -s 64M " + quoted (image) + " && mkfs.vfat -F 32 " + quoted (image) + " >/dev/null 2>&1 && fusefat -o rw+ "
                      + quoted (image) + " " + quoted (mount) + " >/dev/null 2>&1").c_str()) != 0
        || ! juce::File ("/proc/self/mounts").loadFileAsString().contains (" " + mount.getFullPathName() + " "))
        GTEST_SKIP() << "no mkfs.vfat and fusefat, or no FUSE here";

    struct Unmount { juce::File m; ~Unmount() { ::umount2 (m.getFullPathName().toRawUTF8(), 0); } } unmount { mount };

    EXPECT_EQ (RecordingEngine::fileSizeLimitFor (mount), (juce::int64) 0xffffffffLL) << "FAT32 is found before the take";
    EXPECT_EQ (RecordingEngine::fileSizeLimitFor (folder), 0) << "the test's own volume holds big files";

    constexpr juce::int64 partFrames = 100000, frames = 350017;
    auto take = takeOf ({ 0, 3 }, 24);
    take.files = { mount.getChildFile ("Take01.wav"), mount.getChildFile ("Take04.wav") };
    take.maxFileBytes = RecordingEngine::headerRoom + partFrames * 3;
    take.log.sampleRate = 48000.0;
    take.log.bitsPerSample = 24;
    take.log.files = { { take.files[0], 0, true }, { take.files[1], 3, true } };
    take.logFile = std::make_shared<TakeLogFile>();
    // The log beside the image: fusefat keeps only the first rewrite of a
    // file rewritten in place while others grow (the kernel's vfat does not).
    ASSERT_TRUE (take.logFile->create (logFile(), take.log.toText(), take.log.room()));
    ASSERT_TRUE (engine->start (take).isEmpty());

    Feeder feeder (4);
    feeder.feed (*engine, frames, 300us);
    auto log = take.log;
    log.ending = "Stop was pressed";
    engine->updateLog (log);
    finish();

    EXPECT_EQ (engine->failure(), RecordingEngine::Failure::none);
    EXPECT_EQ (engine->getParts(), 4);

    for (size_t k = 0; k < 2; ++k)
    {
        const int ch = take.slotChannels[k];
        SCOPED_TRACE ("channel " + std::to_string (ch));
        std::vector<float> all;

        for (int part = 1; part <= 4; ++part)
        {
            const auto file = RecordingEngine::partFile (take.files[k], part);
            EXPECT_EQ (file.getFileName(), "Take0" + juce::String (ch + 1) + (part > 1 ? "-" + juce::String (part) : juce::String()) + ".wav");
            const auto wav = WavFile::read (file);
            ASSERT_TRUE (wav.opened) << file.getFullPathName();
            EXPECT_EQ (wav.dataBytes, wav.dataBytesInFile);
            EXPECT_EQ ((juce::int64) wav.samples.size(), part < 4 ? partFrames : frames - 3 * partFrames);
            EXPECT_LE (file.getSize(), take.maxFileBytes);
            all.insert (all.end(), wav.samples.begin(), wav.samples.end());
        }

        ASSERT_EQ ((juce::int64) all.size(), frames);
        std::string why;
        long long phase = -1;
        EXPECT_EQ (testsignal::check (ch, all.data(), all.size(), testsignal::toleranceForBitDepth (24), &why, &phase), -1) << why;
        EXPECT_EQ (phase, 0);
    }

    const auto text = logFile().loadFileAsString();
    EXPECT_TRUE (text.contains ("  Take01.wav (input 1), overs: 0, continued in Take01-2.wav to Take01-4.wav\n")) << text;
    EXPECT_TRUE (text.contains ("Length: 00:00:07.2 (350017 samples)\n")) << text;

    TakeLog read;
    ASSERT_TRUE (TakeLog::fromText (text, mount, read));
    EXPECT_EQ (read.files[1].parts, 4);
}
