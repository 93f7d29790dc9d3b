// The recording engine on its own: real files in a temporary folder, fed by a
// test thread that plays the audio thread, checked sample by sample. Here:
// takes, stalls, resolution, failed writes and removed files, pre-record.

#include "RecordingEngineFixture.h"

using namespace enginetests;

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
