// The recording engine on its own: real files in a temporary folder, fed by a
// test thread that plays the audio thread, checked sample by sample.

#include "AudioThreadCheck.h"
#include "RecordingEngine.h"
#include "TestHome.h"
#include "TestSignal.h"
#include "WavFile.h"

#include <gtest/gtest.h>

#include <sys/resource.h>

#include <chrono>
#include <condition_variable>
#include <mutex>
#include <csignal>
#include <algorithm>
#include <functional>
#include <limits>
#include <iostream>
#include <numeric>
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

                for (juce::int64 done = 0; done < frames;)
                {
                    const int n = (int) juce::jmin ((juce::int64) blockSize, frames - done);

                    for (int ch = 0; ch < buffer.getNumChannels(); ++ch)
                        for (int i = 0; i < n; ++i)
                            buffer.setSample (ch, i, testsignal::value (ch, (uint64_t) (position + i)));

                    engine.process (buffer.getArrayOfReadPointers(), buffer.getNumChannels(), 0, n);
                    position += n;
                    done += n;

                    if (until && until())
                        break;

                    if (pause > 0us)
                        std::this_thread::sleep_for (pause);
                }

                audiothread::markThisThread (false); // the thread's own ending frees memory
            });

            audio.join();
        }

        juce::int64 position = 0;   // frames fed so far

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
    expectFiles ({ { take.files[0], take.files[2] }, { 0, 2 }, 48000.0, 16, {} }, 10000);
}

TEST_F (RecordingEngineTest, AFifoWithNoRoomStopsTheTakeAndKeepsEverythingBefore)
{
    const auto take = takeOf ({ 0, 3 }, 24);
    ASSERT_TRUE (engine->start (take).isEmpty());
    engine->holdDiskThread = true;   // the disk falls behind

    Feeder feeder (4);
    feeder.feed (*engine, 10 * 48000, 0us, [&] { return ! engine->isRecording(); });

    EXPECT_FALSE (engine->isRecording());
    EXPECT_EQ (engine->failure(), RecordingEngine::Failure::fellBehind);

    const auto kept = engine->getSamplesRecorded();
    EXPECT_GE (kept, (juce::int64) RecordingEngine::fifoSeconds * 48000 - blockSize);
    EXPECT_LE (kept, (juce::int64) RecordingEngine::fifoSeconds * 48000);

    finish();
    expectFiles (take, kept);
}

TEST_F (RecordingEngineTest, AFailedWriteIsReportedAndTheFilesStayValid)
{
    // The process may not write past this size (as on a full disk); the
    // signal that says so is ignored, so the write fails instead.
    struct FileSizeLimit
    {
        explicit FileSizeLimit (rlim_t bytes)
        {
            getrlimit (RLIMIT_FSIZE, &before);
            previousHandler = std::signal (SIGXFSZ, SIG_IGN);
            rlimit limit { bytes, before.rlim_max };
            setrlimit (RLIMIT_FSIZE, &limit);
        }

        ~FileSizeLimit()
        {
            setrlimit (RLIMIT_FSIZE, &before);
            std::signal (SIGXFSZ, previousHandler);
        }

        rlimit before {};
        void (*previousHandler) (int) = nullptr;
    };

    struct Case { const char* when; bool holdUntilStop; };
    for (auto c : { Case { "while recording", false }, Case { "while finalising after Stop", true } })
    {
        SCOPED_TRACE (c.when);
        const auto take = takeOf ({ 0, 1 }, 16);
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

            finish();
        }

        EXPECT_EQ (engine->failure(), RecordingEngine::Failure::writeFailed);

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

    expectFiles ({ { take.files[0] }, { 0 }, 48000.0, 16, {} }, 24000 + 10000, 24000);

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
// What the audio thread does in process(): copies and counts, nothing else.
TEST_F (RecordingEngineTest, TheAudioThreadPathAllocatesLocksAndWakesNothing)
{
    const auto take = takeOf ({ 0, 1, 2, 3, 5, 7 }, 24);
    ASSERT_TRUE (engine->setPreRecord ({ 0, 1, 2, 3, 5, 7 }, 48000.0, 2.0));

    Feeder feeder (8);
    audiothread::start();
    feeder.feed (*engine, 3 * 48000);              // idle with pre-record on: the ring wraps
    ASSERT_TRUE (engine->start (take).isEmpty());
    feeder.feed (*engine, 48000, 100us);          // recording
    engine->holdDiskThread = true;
    feeder.feed (*engine, 10 * 48000, 0us, [&] { return ! engine->isRecording(); }); // the FIFO runs full
    feeder.feed (*engine, 4096);                   // after the take stopped taking audio
    engine->stop();
    engine->waitUntilFinalised();
    feeder.feed (*engine, 48000);                  // idle again: the ring fills anew
    const auto counts = audiothread::stop();
    EXPECT_EQ (engine->getKeptFrames(), 48000);

    EXPECT_EQ (engine->failure(), RecordingEngine::Failure::fellBehind);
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
