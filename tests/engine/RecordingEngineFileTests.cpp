// The recording engine on its own, as others see its takes: the log's
// counts, the audio thread's path, outside readers of the files, a card that
// stalls, the card check, and FAT32's file size limit.

#include "RecordingEngineFixture.h"

using namespace enginetests;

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

//==============================================================================
// A take begun at a given frame of the device (a group's, at one instant on
// every board) holds the device's frames from that one on: out of the ring
// where it is past, from a coming block (its middle too) where it is not in
// yet, and from the ring's oldest frame where the ring no longer holds it.
// Its time reference is the instant's, to the sample, later by what the
// ring lacked. A take Record starts takes no more of the ring than asked.
TEST_F (RecordingEngineTest, ATakeBegunAtAFrameHoldsTheDevicesFramesFromThatOne)
{
    constexpr juce::int64 fedBefore = 256 * 500, ring = 48000;
    struct Case { const char* what; juce::int64 firstFrame, expectedFirst, maxPreRecord; };
    const Case cases[] = {
        { "in the ring", fedBefore - 20000 - 37, fedBefore - 20000 - 37, -1 },
        { "the next block's first", fedBefore, fedBefore, -1 },
        { "in the middle of a coming block", fedBefore + 256 * 3 + 100, fedBefore + 256 * 3 + 100, -1 },
        { "before the ring's oldest", fedBefore - ring - 1000, fedBefore - ring, -1 },
        { "Record, with half a second of the ring asked for", -1, fedBefore - 24000, 24000 },
    };

    // 21:30:00.123456 today, on the wall clock.
    const auto midnight = juce::Time (2027, 0, 2, 0, 0, 0, 0, true);
    const juce::int64 instantMicros = (midnight.toMilliseconds() + (21 * 3600 + 30 * 60) * 1000) * 1000 + 123456;

    for (auto& c : cases)
    {
        SCOPED_TRACE (c.what);
        engine = std::make_unique<RecordingEngine>();
        ASSERT_TRUE (engine->setPreRecord ({ 0, 1 }, 48000.0, (double) ring / 48000.0));

        Feeder feeder (2);
        feeder.countsFrames = true;
        feeder.feed (*engine, fedBefore);

        auto take = takeOf ({ 0, 1 }, 24);
        take.firstFrame = c.firstFrame;
        take.firstSampleMicros = c.firstFrame >= 0 ? instantMicros : -1;
        take.maxPreRecordFrames = c.maxPreRecord;
        ASSERT_TRUE (engine->start (take).isEmpty());
        feeder.feed (*engine, 48000);
        finish();

        const auto late = juce::jmax ((juce::int64) 0, c.expectedFirst - c.firstFrame);
        EXPECT_EQ (engine->getFramesLate(), c.firstFrame >= 0 ? late : 0);

        for (int ch : { 0, 1 })
        {
            const auto wav = WavFile::read (take.files[(size_t) ch]);
            ASSERT_TRUE (wav.opened);
            ASSERT_EQ ((juce::int64) wav.samples.size(), fedBefore + 48000 - c.expectedFirst);

            for (size_t i = 0; i < wav.samples.size(); ++i)
                ASSERT_NEAR (wav.samples[i], testsignal::value (ch, (uint64_t) c.expectedFirst + i), 1.0e-6)
                    << "channel " << ch << ", sample " << i;

            if (c.firstFrame < 0)
                continue;

            std::unique_ptr<juce::AudioFormatReader> reader (juce::WavAudioFormat().createReaderFor (take.files[(size_t) ch].createInputStream().release(), true));
            ASSERT_NE (reader, nullptr);
            const auto micros = instantMicros + late * 1000000 / 48000;
            const auto expected = (juce::int64) std::llround ((double) (micros - midnight.toMilliseconds() * 1000) * 48000.0 / 1.0e6);
            EXPECT_EQ (reader->metadataValues[juce::WavAudioFormat::bwavTimeReference], juce::String (expected));
        }
    }
}

//==============================================================================
// Audio that went missing where the device said nothing: a stretch of whole
// blocks in which every recorded input is exactly zero, with audio before
// and after it, is a suspected dropout at its first frame, as long as it
// lasted (a sound server passes silence on for a source that was late);
// silence at a take's start or end, or zeros that do not fill a block, are
// none. A dropout found by the clock (noteFoundDropout) is listed by its
// place with its length, among the device's own.
TEST_F (RecordingEngineTest, StretchesOfExactZerosBetweenAudioAreSuspectedDropoutsWithTheirLength)
{
    constexpr juce::int64 second = 48000;
    constexpr juce::int64 at = 256 * 200;   // a block's start, a second in

    struct Case
    {
        const char* name;
        juce::int64 zerosFrom, zerosTo;          // frames fed (the take's own), every input
        std::set<juce::int64> dropoutsAt;        // the device's own, at block starts
        std::vector<TakeLog::DropoutDetail> expected;
    };

    const Case cases[] = {
        { "zeros between audio", at, at + 2048, {}, { { at, 2048, true } } },
        { "zeros at the start", 0, 4096, {}, {} },
        { "zeros to the end", 2 * second, 3 * second, {}, {} },
        { "zeros in part of a block", at + 10, at + 200, {}, {} },
        { "beside a reported one", at, at + 1024, { 256 * 10, 256 * 400 },
          { { 256 * 10, -1, false }, { at, 1024, true }, { 256 * 400, -1, false } } },
    };

    for (auto& c : cases)
    {
        SCOPED_TRACE (c.name);
        engine = std::make_unique<RecordingEngine>();
        logFile().deleteFile();

        Feeder feeder (2);
        feeder.dropoutsAt = c.dropoutsAt;

        for (auto f = c.zerosFrom; f < c.zerosTo; ++f)
            feeder.replaced[f] = 0.0f;

        const auto take = withLog (takeOf ({ 0, 1 }, 24));
        ASSERT_TRUE (engine->start (take).isEmpty());
        feeder.feed (*engine, 3 * second);
        finish (take, "Stop was pressed");

        const auto log = readLog();
        const auto text = logFile().loadFileAsString();
        ASSERT_EQ (log.dropouts.size(), c.expected.size()) << text;

        for (size_t i = 0; i < c.expected.size(); ++i)
        {
            EXPECT_EQ (log.dropouts[i], c.expected[i].position) << text;
            const auto detail = i < log.dropoutDetails.size() ? log.dropoutDetails[i] : TakeLog::DropoutDetail { log.dropouts[i] };
            EXPECT_EQ (detail.missing, c.expected[i].missing) << text;
            EXPECT_EQ (detail.suspected, c.expected[i].suspected) << text;
        }

        if (c.expected.empty())
        {
            EXPECT_TRUE (text.contains ("\nDropouts: none\n")) << text;
        }

        if (std::any_of (c.expected.begin(), c.expected.end(), [] (auto& d) { return d.suspected; }))
        {
            EXPECT_TRUE (text.contains ("Dropouts: " + juce::String ((int) c.expected.size()) + ", 1 of them suspected\n")) << text;
            EXPECT_TRUE (text.contains ("  at sample " + juce::String (c.zerosFrom) +  " (00:00:01.0), "
                                        + juce::String (c.zerosTo - c.zerosFrom) + " samples of zeros (suspected)\n")) << text;
        }
    }

    // Found by the clock, while the take runs: listed by place, with its length.
    engine = std::make_unique<RecordingEngine>();
    logFile().deleteFile();
    Feeder feeder (2);
    feeder.dropoutsAt = { 2 * second };
    const auto take = withLog (takeOf ({ 0, 1 }, 16));
    ASSERT_TRUE (engine->start (take).isEmpty());
    feeder.feed (*engine, 3 * second);
    engine->noteFoundDropout (second + 512, 2048);
    finish (take, "Stop was pressed");

    const auto log = readLog();
    const auto text = logFile().loadFileAsString();
    EXPECT_EQ (log.dropouts, (std::vector<juce::int64> { second + 512, 2 * second })) << text;
    EXPECT_TRUE (text.contains ("\nDropouts: 2\n  at sample 48512 (00:00:01.0), 2048 samples missing\n"
                                "  at sample 96000 (00:00:02.0)\n  (missing: fewer samples came than time passed")) << text;
}

//==============================================================================
// A take that ends at a given sample (a group's Stop for an instant) ends
// there in every file and its log, whether that sample was still in the
// FIFO or already on the disk when the end came; a marker past it is no cue
// of the files.
TEST_F (RecordingEngineTest, ATakeEndedAtASampleEndsThereInEveryFileAlsoWhenTheFilesHoldMore)
{
    for (const juce::int64 end : { (juce::int64) 1000, (juce::int64) 48000 + 123, (juce::int64) 2 * 48000 - 1 })
    {
        SCOPED_TRACE (end);
        engine = std::make_unique<RecordingEngine>();
        logFile().deleteFile();
        auto take = withLog (takeOf ({ 0, 1 }, 24));
        take.log.markers.push_back ({ 500, juce::Time::getCurrentTime(), "before" });
        take.log.markers.push_back ({ 2 * 48000 - 100, juce::Time::getCurrentTime(), "past the end" });
        ASSERT_TRUE (engine->start (take).isEmpty());
        engine->updateLog (take.log);

        Feeder feeder (2);
        feeder.feed (*engine, 2 * 48000);
        std::this_thread::sleep_for (1500ms);   // most of it on the disk by now
        engine->endAt (end);
        finish (take, "Stop was pressed on foh");

        for (size_t k = 0; k < take.files.size(); ++k)
        {
            const auto wav = WavFile::read (take.files[k]);
            ASSERT_TRUE (wav.opened && wav.dataBytes == wav.dataBytesInFile);
            ASSERT_EQ ((juce::int64) wav.samples.size(), end);

            for (juce::int64 i = 0; i < end; ++i)
                ASSERT_NEAR (wav.samples[(size_t) i], testsignal::value ((int) k, (uint64_t) i), testsignal::toleranceForBitDepth (24)) << i;

            const auto cues = bwf::readMarkers (take.files[k]);
            ASSERT_EQ (cues.size(), (size_t) (end >= 500 ? 1 : 0) + (end >= 2 * 48000 - 100 ? 1 : 0));
        }

        EXPECT_EQ (readLog().samples, end);
    }
}
