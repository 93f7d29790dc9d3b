// The recorder core with no window and its disk: a full disk, too little
// room, a stick that is not in, the take's log and its files as others read
// them, the card check, and files removed during a take. On the JACK test
// device of the test command's own server.

#include "RecorderCoreFixture.h"

#include "logic/ClockHealth.h"

//==============================================================================
namespace
{
    // A small tmpfs over a folder for the length of a test (needs root).
    struct SmallDisk
    {
        SmallDisk (const juce::File& where, const char* size) : folder (where)
        {
            folder.createDirectory();
            mounted = ::mount ("tmpfs", folder.getFullPathName().toRawUTF8(), "tmpfs", 0, (juce::String ("size=") + size).toRawUTF8()) == 0;
            error = mounted ? 0 : errno;
        }

        ~SmallDisk()
        {
            if (mounted)
                ::umount2 (folder.getFullPathName().toRawUTF8(), MNT_DETACH);
        }

        juce::File folder;
        bool mounted = false;
        int error = 0;
    };

    struct EventLog  : RecorderCore::Listener
    {
        void recorderEvent (const RecorderEvent& e) override   { kinds.push_back (e.kind); }
        std::vector<RecorderEvent::Kind> kinds;
    };
}

// A disk that fills during a take of several inputs, or while the take's
// files are closed after Stop: the take's log is whole and says that the disk
// was full, and every file holds the same frames, as many as the log says,
// each its own input's signal up to there (one file's last write cut short
// by the full disk does not leave the others longer).
TEST_F (RecorderCoreTest, AFullDiskLeavesTheTakeAWholeLog)
{
    struct Case { const char* when; bool fullAfterStop; };

    for (auto c : { Case { "while recording", false }, Case { "while closing the files after Stop", true } })
    {
        SCOPED_TRACE (c.when);
        core = std::make_unique<RecorderCore> (root.getChildFile ("settings"), recordings());
        EventLog events;
        core->addListener (&events);

        // Room for 30 s of four channels at 48 kHz and 24 bit when Record is
        // pressed; then something else takes all but 1 MiB of it, which
        // the take fills in under 2 s.
        const SmallDisk disk (root.getChildFile ("small-disk").getNonexistentSibling(), "20m");

        if (! disk.mounted)
            GTEST_SKIP() << "mounting a small tmpfs is not permitted here (needs root): " << std::strerror (disk.error);

        constexpr int channels = 4;
        openJackDevice ({ 0, 1, 2, 3 });
        ASSERT_TRUE (core->setFolder (disk.folder.getFullPathName()).accepted);
        ASSERT_TRUE (core->setBitsPerSample (24).accepted);
        ASSERT_TRUE (core->record (RecorderCore::WhenTaken::refuse).accepted);

        {
            juce::FileOutputStream filler (disk.folder.getChildFile ("filler"));
            filler.writeRepeatedByte (0, (size_t) juce::jmax ((juce::int64) 0, disk.folder.getBytesFreeOnVolume() - 1024 * 1024));
        }

        if (c.fullAfterStop)
        {
            // The disk thread writes nothing until Stop; then it writes 4 s.
            core->getEngine().holdDiskThread = true;
            ASSERT_TRUE (waitFor ([&] { return core->getEngine().getSamplesRecorded() >= 2 * 48000; }, 20000));
            ASSERT_TRUE (core->stop().accepted);
            core->getEngine().holdDiskThread = false;
        }

        ASSERT_TRUE (waitFor ([&] { return core->status().take == TakeState::idle; }, 20000));
        EXPECT_NE (std::find (events.kinds.begin(), events.kinds.end(), RecorderEvent::Kind::diskFull), events.kinds.end());

        const auto folder = disk.folder.getChildFile ("Track");
        const auto logFile = folder.getChildFile (TakeLog::fileName);
        const auto text = logFile.loadFileAsString();
        TakeLog log;
        ASSERT_TRUE (TakeLog::fromText (text, folder, log)) << text;
        EXPECT_EQ ((size_t) logFile.getSize(), text.getNumBytesAsUTF8()) << "nothing but the text";
        EXPECT_TRUE (text.contains ("\nDevice: " + jackTestDevice + "\nSample rate: 48000 Hz\nResolution: 24 bit\nClock: "
                                    + clockhealth::now().text() + "\nFiles:\n")) << text;
        EXPECT_TRUE (text.endsWith ("\nEnded: the disk was full\n")) << text;

        EXPECT_TRUE (text.contains ("\nLength: ")) << text;
        EXPECT_GT (log.samples, 48000 / 2) << text;
        ASSERT_EQ (log.files.size(), (size_t) channels) << text;

        for (int ch = 0; ch < channels; ++ch)
        {
            SCOPED_TRACE ("input " + std::to_string (ch + 1));
            const auto file = folder.getChildFile ("Track0" + juce::String (ch + 1) + ".wav");
            EXPECT_TRUE (holdsSignalOf (file, ch, 0.5));
            EXPECT_EQ ((juce::int64) WavFile::read (file).samples.size(), log.samples) << text;
            EXPECT_TRUE (log.files[(size_t) ch].opened);
            EXPECT_EQ (log.files[(size_t) ch].samples, -1) << "no file holds less than the take: " << text;
        }

        core->removeListener (&events);
        core.reset();
    }
}

// Too little room for 30 s of the take: Record is refused, with the reason,
// before any file is made (once it started, wrote empty files and counted
// "Space occupied" on a disk with nothing free).
TEST_F (RecorderCoreTest, RecordWithLessRoomThanThirtySecondsIsRefusedWithTheReasonAndMakesNothing)
{
    const SmallDisk disk (root.getChildFile ("small-disk").getNonexistentSibling(), "1m");

    if (! disk.mounted)
        GTEST_SKIP() << "mounting a small tmpfs is not permitted here (needs root): " << std::strerror (disk.error);

    openJackDevice ({ 0, 1 });
    ASSERT_TRUE (core->setFolder (disk.folder.getFullPathName()).accepted);
    ASSERT_TRUE (core->setBitsPerSample (24).accepted);

    const auto result = core->record (RecorderCore::WhenTaken::refuse);
    EXPECT_FALSE (result.accepted);
    EXPECT_TRUE (result.reason.startsWith ("Unable to write on disk.\nToo little room on the disk: 1.00 MB free, and 30 s of this take need 8.24 MB."))
        << result.reason;
    EXPECT_EQ (core->status().take, TakeState::idle);
    EXPECT_EQ (core->status().bytesRecorded, 0);
    EXPECT_EQ (juce::RangedDirectoryIterator (disk.folder, true, "*", juce::File::findFilesAndDirectories), juce::RangedDirectoryIterator())
        << "no folder, file or log was made";
}

// A folder chosen on a stick, the stick not in at the next start: the path
// is then an empty folder of the board's own card (or is not there at all).
// Record is refused with the reason and writes nothing there, nor makes the
// folder; with the stick in again, the take goes onto the stick.
TEST_F (RecorderCoreTest, AFolderOnAStickThatIsNotInRefusesRecordAndWritesNothingBelowIt)
{
    const auto stickPath = root.getChildFile ("media").getChildFile ("stick");
    auto stick = std::make_unique<SmallDisk> (stickPath, "32m");

    if (! stick->mounted)
        GTEST_SKIP() << "mounting a small tmpfs is not permitted here (needs root): " << std::strerror (stick->error);

    openJackDevice ({ 0, 1 });
    ASSERT_TRUE (core->setFolder (stickPath.getFullPathName()).accepted);
    ASSERT_TRUE (core->saveSettings().accepted);
    const auto saved = settings::readFile (core->getSettingsFile());
    EXPECT_NE (std::find (saved.begin(), saved.end(), settings::Pairs::value_type { "recordingFolderVolume", stickPath.getFullPathName() }),
               saved.end());

    const auto reason = "The recording folder " + stickPath.getFullPathName() + " is not on its disk: is the stick in?";

    // Pulled out: the mount point is left, an empty folder of the card below;
    // then not even that is there.
    for (const bool mountPointLeft : { true, false })
    {
        SCOPED_TRACE (mountPointLeft ? "an empty folder where the stick was" : "no folder at all");
        core.reset();
        stick.reset();

        if (! mountPointLeft)
        {
            ASSERT_TRUE (stickPath.deleteRecursively());
        }

        core = std::make_unique<RecorderCore> (root.getChildFile ("settings"), recordings());
        core->loadSettings();
        ASSERT_TRUE (core->status().deviceOpen);

        const auto result = core->record (RecorderCore::WhenTaken::newTake);
        EXPECT_FALSE (result.accepted);
        EXPECT_EQ (result.reason, reason);
        EXPECT_EQ (core->status().take, TakeState::idle);
        EXPECT_TRUE (core->status().folderAway);
        EXPECT_EQ (core->status().folderProblem, reason) << "said before Record too";
        EXPECT_EQ (stickPath.isDirectory(), mountPointLeft) << "Record never makes the folder the user chose";

        if (mountPointLeft)
        {
            EXPECT_EQ (juce::RangedDirectoryIterator (stickPath, true, "*", juce::File::findFilesAndDirectories), juce::RangedDirectoryIterator())
                << "nothing was written onto the card below";
        }

        stick = std::make_unique<SmallDisk> (stickPath, "32m");
        ASSERT_TRUE (stick->mounted);
    }

    // In again: found without a new start, and the take goes onto it.
    ASSERT_TRUE (waitFor ([&] { return ! core->status().folderAway; }, 5000));
    ASSERT_TRUE (core->record (RecorderCore::WhenTaken::newTake).accepted);
    ASSERT_TRUE (waitFor ([&] { return core->getEngine().getSamplesRecorded() >= 48000; }, 10000));
    ASSERT_TRUE (core->stop().accepted);
    ASSERT_TRUE (waitFor ([&] { return core->status().take == TakeState::idle; }, 20000));

    for (int ch = 0; ch < 2; ++ch)
        EXPECT_TRUE (holdsSignalOf (stickPath.getChildFile ("Track/Track0" + juce::String (ch + 1) + ".wav"), ch, 0.5));

    // The default folder may be made by Record; a folder the user chose is
    // not, even on the system's own volume.
    core.reset();
    stick.reset();
    core = std::make_unique<RecorderCore> (root.getChildFile ("settings2"), recordings());
    openJackDevice ({ 0 });
    const auto gone = root.getChildFile ("chosen-then-removed");
    ASSERT_TRUE (core->setFolder (gone.getFullPathName()).accepted);
    ASSERT_TRUE (gone.deleteRecursively());
    const auto refused = core->record (RecorderCore::WhenTaken::newTake);
    EXPECT_FALSE (refused.accepted);
    EXPECT_EQ (refused.reason, "The recording folder " + gone.getFullPathName()
                                   + " is not there: make it, or choose another with \"Change folder\".");
    EXPECT_FALSE (gone.exists());

    ASSERT_TRUE (recordings().deleteRecursively());
    ASSERT_TRUE (core->setFolder (recordings().getFullPathName()).accepted);
    ASSERT_TRUE (recordings().deleteRecursively());
    EXPECT_TRUE (core->record (RecorderCore::WhenTaken::newTake).accepted) << "the default folder is made";
    EXPECT_TRUE (recordings().getChildFile ("Track").isDirectory());
    ASSERT_TRUE (core->stop().accepted);
    ASSERT_TRUE (waitFor ([&] { return core->status().take == TakeState::idle; }, 20000));
}

// The overs a take's log gives each file are the 50 ms spans of that file
// that hold a sample at or above -0.1 dBFS, the pre-recorded seconds
// included.
TEST_F (RecorderCoreTest, TheLogCountsTheOversOfEachFilePreRecordedSecondsIncluded)
{
    const auto ready = root.getChildFile ("overs.ready");
    const char* signalBin = std::getenv ("VELTRA_TEST_SIGNAL_BIN");
    ASSERT_NE (signalBin, nullptr) << "VELTRA_TEST_SIGNAL_BIN is not set: run these tests through scripts/test.sh";

    // The test signal with one sample at +1.0 a second.
    juce::ChildProcess signal;
    ASSERT_TRUE (signal.start (juce::StringArray { signalBin, "--name", "VeltraTestOvers", "--channels", "2", "--overs",
                                                   "--ready-file", ready.getFullPathName() },
                               0));
    ASSERT_TRUE (waitFor ([&] { return ready.exists(); }));

    ASSERT_TRUE (core->rescanDevices().accepted);
    ASSERT_TRUE (core->openDevice ("JACK - VeltraTestOvers").accepted);
    ASSERT_TRUE (core->setTickedInputs ({ 0, 1 }).accepted);
    ASSERT_TRUE (core->setPreRecordSeconds (2).accepted);
    ASSERT_TRUE (waitFor ([&] { return core->getEngine().getKeptFrames() >= 2 * 48000; }));

    ASSERT_TRUE (core->record (RecorderCore::WhenTaken::refuse).accepted);
    const auto preRecorded = core->getEngine().getPreRecordedFrames();
    ASSERT_TRUE (waitFor ([&] { return core->getEngine().getSamplesRecorded() >= preRecorded + 2 * 48000; }));
    ASSERT_TRUE (core->stop().accepted);
    ASSERT_TRUE (waitFor ([&] { return core->status().take == TakeState::idle; }));

    const auto folder = recordings().getChildFile ("Track");
    const auto text = folder.getChildFile (TakeLog::fileName).loadFileAsString();
    EXPECT_TRUE (text.contains ("Pre-recorded: the first 00:00:02.0 (" + juce::String (preRecorded) + " samples)")) << text;

    for (int ch = 0; ch < 2; ++ch)
    {
        SCOPED_TRACE ("channel " + std::to_string (ch));
        const auto wav = WavFile::read (folder.getChildFile ("Track0" + juce::String (ch + 1) + ".wav"));
        ASSERT_TRUE (wav.opened);

        // Sample by sample: the spans with an over, and those of the pre-recorded part.
        constexpr size_t span = 2400;
        int overs = 0, preRecordedOvers = 0;

        for (size_t first = 0; first < wav.samples.size(); first += span)
        {
            const bool over = std::any_of (wav.samples.begin() + (long) first,
                                           wav.samples.begin() + (long) std::min (first + span, wav.samples.size()),
                                           [] (float x) { return std::abs (x) >= RecorderCore::overThreshold; });
            overs += over ? 1 : 0;
            preRecordedOvers += over && (juce::int64) first < preRecorded ? 1 : 0;
        }

        EXPECT_GE (preRecordedOvers, 1);
        EXPECT_GE (overs, 3);
        EXPECT_TRUE (text.contains ("  Track0" + juce::String (ch + 1) + ".wav (input " + juce::String (ch + 1)
                                    + "), overs: " + juce::String (overs) + "\n")) << text;
        EXPECT_EQ (core->getTakeLog().files[(size_t) ch].overs, overs);
    }

    core.reset();
    signal.kill();
}

// Every file of a take says when its first sample came in: the wall clock at
// the press, less the pre-recorded seconds, to within a period and the
// device's latency; one time reference for all the files of the take. The
// names of the inputs go into the files and their names, and the markers
// pressed into every file and the log, each where the take was at the press.
TEST_F (RecorderCoreTest, FilesSayWhenTheirFirstSampleCameInAndCarryTheNamesAndMarkers)
{
    openJackDevice ({ 0, 2 });
    auto* device = core->getDeviceManager().getCurrentAudioDevice();
    ASSERT_NE (device, nullptr);
    const auto period = device->getCurrentBufferSizeSamples();
    const auto latency = device->getInputLatencyInSamples();

    ASSERT_TRUE (core->setInputName (0, "  Kick\tin ").accepted);
    ASSERT_TRUE (core->setInputName (2, "Vox 1/Lead").accepted);
    ASSERT_TRUE (core->setNamesInFileNames (true).accepted);
    ASSERT_TRUE (core->setPreRecordSeconds (5).accepted);
    ASSERT_TRUE (waitFor ([&] { return core->getEngine().getKeptFrames() >= 5 * 48000; }, 15000));
    EXPECT_FALSE (core->addMarker().accepted) << "no take runs";

    const auto pressed = juce::Time::getCurrentTime();
    ASSERT_TRUE (core->record (RecorderCore::WhenTaken::refuse).accepted);
    const auto accepted = juce::Time::getCurrentTime();
    EXPECT_EQ (core->getEngine().getPreRecordedFrames(), 5 * 48000);
    EXPECT_FALSE (core->setInputName (0, "Snare").accepted) << "the files already say the names";

    // Three markers, each at the take's position at its press.
    std::vector<std::pair<juce::int64, juce::int64>> around;

    for (auto* label : { "", "song 3 starts", "singer's mic dropped\nagain" })
    {
        pump (300);
        const auto before = core->getEngine().getSamplesRecorded();
        ASSERT_TRUE (core->addMarker (label).accepted);
        around.emplace_back (before, core->getEngine().getSamplesRecorded());
    }

    pump (300);
    ASSERT_TRUE (core->stop().accepted);
    ASSERT_TRUE (waitFor ([&] { return core->status().take == TakeState::idle; }));

    const auto folder = recordings().getChildFile ("Track");
    const auto files = std::vector<juce::File> { folder.getChildFile ("Track01 Kick in.wav"), folder.getChildFile ("Track03 Vox 1 Lead.wav") };
    const auto allowed = (juce::int64) (period + latency) * 1000 / 48000 + 1;   // in ms
    const auto expectedFirst = pressed.toMilliseconds() - 5000;
    juce::int64 firstReference = -1;

    for (size_t k = 0; k < files.size(); ++k)
    {
        SCOPED_TRACE (files[k].getFileName().toStdString());
        ASSERT_TRUE (files[k].existsAsFile());
        EXPECT_TRUE (holdsSignalOf (files[k], k == 0 ? 0 : 2, 5.5));

        juce::WavAudioFormat wav;
        std::unique_ptr<juce::AudioFormatReader> reader (wav.createReaderFor (new juce::FileInputStream (files[k]), true));
        ASSERT_NE (reader, nullptr);
        const auto reference = reader->metadataValues[juce::WavAudioFormat::bwavTimeReference].getLargeIntValue();
        EXPECT_EQ (reader->metadataValues[juce::WavAudioFormat::bwavDescription],
                   k == 0 ? "Track, take 1, input 1: Kick in" : "Track, take 1, input 3: Vox 1/Lead");

        if (firstReference < 0)
            firstReference = reference;

        EXPECT_EQ (reference, firstReference) << "one time for the take";

        // The time of day of the first sample, against the press less 5 s.
        bwf::Stamp pressStamp;
        pressStamp.firstSample = juce::Time (expectedFirst);
        const auto referenceMs = reference * 1000 / 48000;
        const auto pressMs = pressStamp.timeReference() * 1000 / 48000;
        EXPECT_GE (referenceMs, pressMs - allowed) << "period " << period << ", latency " << latency;
        EXPECT_LE (referenceMs, pressMs + (accepted - pressed).inMilliseconds() + 1);

        const auto markers = bwf::readMarkers (files[k]);
        ASSERT_EQ (markers.size(), 3u);
        EXPECT_EQ (markers[0].label, "Marker 1");
        EXPECT_EQ (markers[1].label, "song 3 starts");
        EXPECT_EQ (markers[2].label, "singer's mic dropped again");

        for (size_t i = 0; i < markers.size(); ++i)
        {
            EXPECT_GE (markers[i].position, around[i].first);
            EXPECT_LE (markers[i].position, around[i].second);
        }
    }

    TakeLog log;
    ASSERT_TRUE (TakeLog::fromText (folder.getChildFile (TakeLog::fileName).loadFileAsString(), folder, log));
    ASSERT_EQ (log.markers.size(), 3u);
    EXPECT_EQ (log.markers[1].label, "song 3 starts");
    EXPECT_EQ (log.files[0].name, "Kick in");
    EXPECT_EQ (log.files[1].name, "Vox 1/Lead");
    EXPECT_EQ (log.markers[2].position, bwf::readMarkers (files[0])[2].position);

    // The names and the option are kept with the settings.
    ASSERT_TRUE (core->saveSettings().accepted);
    const auto saved = settings::readFile (core->getSettingsFile());
    const auto has = [&] (const char* key, const char* value)
    {
        return std::find (saved.begin(), saved.end(), std::pair<juce::String, juce::String> (key, value)) != saved.end();
    };
    EXPECT_TRUE (has ("inputName1", "Kick in") && has ("inputName3", "Vox 1/Lead") && has ("inputNamesInFileNames", "1"));
    EXPECT_FALSE (has ("inputName2", ""));

    ASSERT_TRUE (core->setInputName (0, {}).accepted);
    ASSERT_TRUE (core->setNamesInFileNames (false).accepted);
    core->loadSettings();
    EXPECT_EQ (core->status().labelOf (0), "Kick in");
    EXPECT_EQ (core->status().labelOf (2), "Vox 1/Lead");
    EXPECT_TRUE (core->status().namesInFileNames);
}

// How far a take's clocks can be trusted, in its log and in the iXML of each
// file: the system clock's state at the start, as the kernel gives it on this
// machine, and the device's rate measured against that clock over the take.
// The JACK test server keeps its nominal rate on its own clock, which may run
// apart from the system's by as much as a time source slews it (0.05 %).
TEST_F (RecorderCoreTest, TheLogAndTheFilesSayHowFarTheClocksCanBeTrusted)
{
    openJackDevice ({ 0, 1 });
    const auto clock = clockhealth::now().text();

    // An xrun of the test server drops its periods, and the device then
    // really delivers fewer frames a second: a take that had one is tried
    // again (three times at most) for the rate; the texts hold either way.
    for (int attempt = 1;; ++attempt)
    {
        SCOPED_TRACE ("take " + std::to_string (attempt));
        const auto xrunsBefore = xruns.sinceStart();
        ASSERT_TRUE (core->record (RecorderCore::WhenTaken::newTake).accepted);
        const auto folder = core->status().takeFolder;
        ASSERT_TRUE (waitFor ([&] { return core->getEngine().getSamplesRecorded() >= 4 * 48000; }, 20000));
        ASSERT_TRUE (core->stop().accepted);
        ASSERT_TRUE (waitFor ([&] { return core->status().take == TakeState::idle; }));
        const bool hadXruns = xruns.sinceStart() != xrunsBefore;

        TakeLog log;
        ASSERT_TRUE (TakeLog::fromText (folder.getChildFile (TakeLog::fileName).loadFileAsString(), folder, log));
        EXPECT_EQ (log.clock, clock);

        // "48000.02 Hz, +0.4 ppm (against the system clock, over 4 s)"
        EXPECT_TRUE (log.measuredRate.matchesWildcard ("4????.?? Hz, ?*.? ppm (against the system clock, over ? s)", false))
            << log.measuredRate;

        for (int ch : { 0, 1 })
        {
            const auto file = folder.getChildFile (folder.getFileName() + (attempt == 1 ? "0" : "_0") + juce::String (ch + 1) + ".wav");
            SCOPED_TRACE (file.getFileName());
            EXPECT_TRUE (holdsSignalOf (file, ch, 4.0));
            auto xml = juce::parseXML (bwf::readChunk (file, "iXML").toString());
            ASSERT_NE (xml, nullptr);
            EXPECT_EQ (xml->getChildElementAllSubText ("USER", {}),
                       "Clock at the first sample: " + clock + "\nSample rate measured: " + log.measuredRate);
        }

        const auto rate = log.measuredRate.upToFirstOccurrenceOf (" Hz, ", false, false).getDoubleValue();

        if (! hadXruns)
        {
            EXPECT_NEAR (rate, 48000.0, 48000.0 * 0.001) << log.measuredRate;
            break;
        }

        std::cout << "note: the test server had xruns during take " << attempt << " (" << log.measuredRate << ")\n";

        if (attempt == 3)
            GTEST_SKIP() << "the test server had xruns in every take: its rate could not be checked";
    }
}

// "Check card" on a 20 MB volume (it filled such a volume and then said it
// could not write) and on a roomy one: the status says in words whether the
// card keeps up with the ticked inputs, or that there is too little room to
// judge it; never a write error, and no file is left.
TEST_F (RecorderCoreTest, TheCardCheckJudgesTheSpeedOrSaysThereIsTooLittleRoomNeverAWriteError)
{
    struct Case { const char* size; const char* begins; const char* ends; bool keepsUp; };
    const Case cases[] = {
        { "20m", "Too little free room to judge the card's speed: 21.0 MB free, and the check needs 41.9 MB free",
          "Free some space, or choose another folder.", false },
        { "1g", "Writes ", "2 inputs at 48 kHz / 24 bit need 0.3 MB/s. OK.", true },
    };

    EventLog events;
    core->addListener (&events);
    openJackDevice ({ 0, 1 });
    ASSERT_TRUE (core->setBitsPerSample (24).accepted);

    for (auto& c : cases)
    {
        SCOPED_TRACE (juce::String (c.size) + " volume");
        const SmallDisk disk (root.getChildFile ("card").getNonexistentSibling(), c.size);

        if (! disk.mounted)
            GTEST_SKIP() << "mounting a small tmpfs is not permitted here (needs root): " << std::strerror (disk.error);

        ASSERT_TRUE (core->setFolder (disk.folder.getFullPathName()).accepted);
        const auto checked = [&] { return (int) std::count (events.kinds.begin(), events.kinds.end(), RecorderEvent::Kind::cardChecked); };
        const auto before = checked();
        ASSERT_TRUE (core->checkCard().accepted);
        ASSERT_TRUE (waitFor ([&] { return checked() > before; }, 90000)) << "the card check never ended";

        const auto s = core->status();
        EXPECT_FALSE (s.cardCheckRunning);
        EXPECT_TRUE (s.cardCheck.startsWith (c.begins)) << s.cardCheck;
        EXPECT_TRUE (s.cardCheck.endsWith (c.ends)) << s.cardCheck;
        EXPECT_FALSE (s.cardCheck.contains ("could not write")) << s.cardCheck;
        EXPECT_EQ (s.cardKeepsUp, c.keepsUp);
        EXPECT_FALSE (disk.folder.getChildFile (CardCheck::fileName).exists()) << "the test file is deleted";
    }

    core->removeListener (&events);
}

//==============================================================================
namespace
{
    // The events a core raises, with what they say and when they came.
    struct Events  : RecorderCore::Listener
    {
        struct Event
        {
            RecorderEvent::Kind kind;
            juce::String title, text;
            juce::uint32 millis;
        };

        void recorderEvent (const RecorderEvent& e) override
        {
            all.push_back ({ e.kind, e.title, e.text, juce::Time::getMillisecondCounter() });
        }

        const Event* find (RecorderEvent::Kind kind) const
        {
            for (auto& e : all)
                if (e.kind == kind)
                    return &e;

            return nullptr;
        }

        int count (RecorderEvent::Kind kind) const
        {
            return (int) std::count_if (all.begin(), all.end(), [kind] (const Event& e) { return e.kind == kind; });
        }

        std::vector<Event> all;
    };
}

// The take's files taken away while it records (its folder removed, or one
// file): the core says so within 2 s, with the folder and the files, and ends
// the take; "Last take" counts only the files that are left, and a command
// refused after it says why. With "Keep recording" the recording goes on in
// <prefix>-2, whose files hold the signal, unless the recording folder itself
// is gone: that is never made again.
TEST_F (RecorderCoreTest, ATakeWhoseFilesAreRemovedSaysSoAtOnceAndEndsOrGoesOnInANewTake)
{
    enum class Removed { takeFolder, oneFile, recordingFolder };

    struct Case
    {
        const char* name;
        Removed removed;
        bool keepRecording;
    };

    for (auto c : { Case { "the take's folder", Removed::takeFolder, false },
                    Case { "one file", Removed::oneFile, false },
                    Case { "the take's folder, keep recording", Removed::takeFolder, true },
                    Case { "the recording folder, keep recording", Removed::recordingFolder, true } })
    {
        SCOPED_TRACE (c.name);
        const auto base = root.getChildFile ("removed").getNonexistentSibling();
        const auto recordingFolder = base.getChildFile ("recordings");
        core = std::make_unique<RecorderCore> (base.getChildFile ("settings"), recordingFolder);
        Events events;
        core->addListener (&events);

        openJackDevice ({ 0, 1 });
        core->setKeepRecording (c.keepRecording);
        ASSERT_TRUE (core->record (RecorderCore::WhenTaken::refuse).accepted);
        ASSERT_TRUE (waitFor ([&] { return core->getEngine().getSamplesRecorded() >= 48000 * 3 / 2; }));

        const auto folder = recordingFolder.getChildFile ("Track");
        const auto kept = folder.getChildFile ("Track01.wav");
        const auto removedAt = juce::Time::getMillisecondCounter();

        if (c.removed == Removed::oneFile)
            ASSERT_TRUE (folder.getChildFile ("Track02.wav").deleteFile());
        else
            ASSERT_TRUE ((c.removed == Removed::takeFolder ? folder : recordingFolder).deleteRecursively());

        // Said at once, in one event, with the reason.
        ASSERT_TRUE (waitFor ([&] { return events.find (RecorderEvent::Kind::filesRemoved) != nullptr; }, 20000));
        const auto said = *events.find (RecorderEvent::Kind::filesRemoved);
        EXPECT_LE (said.millis - removedAt, 2000u);
        EXPECT_EQ (said.title, "Files removed");
        const auto reason = c.removed == Removed::oneFile
                                ? "The take's files were removed from " + folder.getFullPathName() + ": Track02.wav."
                                : "The take's folder " + folder.getFullPathName() + " was removed with its files.";
        EXPECT_TRUE (said.text.startsWith (reason + "\nThe recording was stopped after ")) << said.text;

        if (c.keepRecording && c.removed == Removed::takeFolder)
        {
            EXPECT_TRUE (said.text.endsWith (" and goes on in a new take.")) << said.text;

            // The next take, in Track-2, from the folder it makes again.
            const auto next = recordingFolder.getChildFile ("Track-2");
            ASSERT_TRUE (waitFor ([&] { return core->status().take == TakeState::recording && core->status().takeFolder == next; }, 20000));
            EXPECT_EQ (core->status().takeProblem, reason) << "kept while the take that goes on records";
            pump (2000);
            ASSERT_TRUE (core->stop().accepted);
            ASSERT_TRUE (waitFor ([&] { return core->status().take == TakeState::idle; }, 20000));

            EXPECT_TRUE (holdsSignalOf (next.getChildFile ("Track-2_01.wav"), 0, 1.8));
            EXPECT_TRUE (holdsSignalOf (next.getChildFile ("Track-2_02.wav"), 1, 1.8));
            EXPECT_TRUE (next.getChildFile (TakeLog::fileName).loadFileAsString().contains ("\nFollows: Track, which the removal of its files ended at "))
                << next.getChildFile (TakeLog::fileName).loadFileAsString();
            EXPECT_FALSE (folder.exists()) << "the removed take's folder is not made again";
            EXPECT_EQ (events.count (RecorderEvent::Kind::filesRemoved), 1);
        }
        else
        {
            ASSERT_TRUE (waitFor ([&] { return core->status().take == TakeState::idle; }, 20000));
            pump (300);
            const auto s = core->status();
            const int left = c.removed == Removed::oneFile ? 1 : 0;
            EXPECT_EQ (s.takeFiles.size(), left);
            EXPECT_EQ (s.takeFilesRemoved, 2 - left);
            EXPECT_EQ (status::takeWhereText (false, "Track", s.takeFiles.size(), s.elapsedText(), s.takeFilesRemoved),
                       left == 1 ? "Last take: Track/ (1 file, 1 removed, " + s.elapsedText() + ")"
                                 : "Last take: Track/ (2 files removed, " + s.elapsedText() + ")");
            EXPECT_EQ (s.takeProblem, reason);

            // A command refused now says why the take ended (OSC and the page show the reason).
            const auto stopped = core->stop();
            EXPECT_FALSE (stopped.accepted);
            EXPECT_EQ (stopped.reason, "No take is running. " + reason);

            if (c.removed == Removed::oneFile)
            {
                // The file that is left holds the signal up to the end, the
                // log says how the take ended and which file went.
                EXPECT_TRUE (holdsSignalOf (kept, 0, 1.4));
                const auto text = folder.getChildFile (TakeLog::fileName).loadFileAsString();
                TakeLog log;
                ASSERT_TRUE (TakeLog::fromText (text, folder, log)) << text;
                EXPECT_TRUE (text.contains ("\n  Track02.wav (input 2), removed during the take\n")) << text;
                EXPECT_TRUE (text.endsWith ("\nEnded: the take's files were removed from " + folder.getFullPathName() + ": Track02.wav\n")) << text;
                EXPECT_EQ (log.samples, (juce::int64) WavFile::read (kept).samples.size()) << text;
                EXPECT_EQ (log.files[0].samples, -1) << text;
            }
            else
            {
                EXPECT_FALSE (folder.exists());
            }

            if (c.removed == Removed::recordingFolder)
            {
                const auto* error = events.find (RecorderEvent::Kind::filesRemoved);
                EXPECT_TRUE (std::any_of (events.all.begin(), events.all.end(), [&] (auto& e)
                                          { return &e != error && e.kind == RecorderEvent::Kind::filesRemoved
                                                && e.text == "The take did not go on: The recording folder "
                                                                 + recordingFolder.getFullPathName() + " is not there any more."; }));
                EXPECT_FALSE (recordingFolder.exists()) << "the recording folder is never made for the next take";
            }

            // Record by hand starts afresh: the problem is no longer shown.
            if (c.removed != Removed::recordingFolder)
            {
                ASSERT_TRUE (core->record (RecorderCore::WhenTaken::newTake).accepted);
                EXPECT_EQ (core->status().takeProblem, "");
                ASSERT_TRUE (core->stop().accepted);
                ASSERT_TRUE (waitFor ([&] { return core->status().take == TakeState::idle; }, 20000));
            }
        }

        core->removeListener (&events);
        core.reset();
    }
}
