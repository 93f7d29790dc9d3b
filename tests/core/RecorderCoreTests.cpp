// The recorder core with no window: its state machine, what a take refuses,
// takes that never mix, the status, and a device with more inputs than
// JUCE's player would carry. On the JACK test device of the test command's
// own server.

#include "RecorderCoreFixture.h"

//==============================================================================
// Every command in every state of a take: accepted, or refused at once with
// a reason, and what it did on disk.
TEST_F (RecorderCoreTest, EveryCommandIsAcceptedOrRefusedByTheStateOfTheTake)
{
    using Command = std::function<RecorderCore::Result (RecorderCore&)>;

    struct Row
    {
        const char* state;
        const char* command;
        Command run;
        bool accepted;
        const char* reason;   // a part of the reason when refused
    };

    const Command record    = [] (RecorderCore& c) { return c.record (RecorderCore::WhenTaken::refuse); };
    const Command stop      = [] (RecorderCore& c) { return c.stop(); };
    const Command prefix    = [] (RecorderCore& c) { return c.setPrefix ("Other"); };
    const Command tick      = [] (RecorderCore& c) { return c.setTicked (2, true); };
    const Command device    = [] (RecorderCore& c) { return c.openDevice (jackTestDevice); };
    const Command rate      = [] (RecorderCore& c) { return c.setSampleRate (44100.0); };
    const Command bits      = [] (RecorderCore& c) { return c.setBitsPerSample (24); };
    const Command preRecord = [] (RecorderCore& c) { return c.setPreRecordSeconds (2); };
    const Command folder    = [this] (RecorderCore& c) { return c.setFolder (root.getChildFile ("elsewhere").getFullPathName()); };

    const std::vector<Row> rows {
        { "no device",  "record",     record,    false, "No audio device is open" },
        { "no device",  "stop",       stop,      false, "No take is running" },
        { "no device",  "tick",       tick,      false, "no input 3" },
        { "nothing ticked", "record", record,    false, "No input is ticked" },
        { "idle",       "stop",       stop,      false, "No take is running" },
        { "idle",       "bits",       bits,      true,  "" },
        { "idle",       "prefix",     prefix,    true,  "" },
        { "recording",  "record",     record,    false, "A take is running" },
        { "recording",  "prefix",     prefix,    false, "A take is running" },
        { "recording",  "tick",       tick,      false, "A take is running" },
        { "recording",  "device",     device,    false, "A take is running" },
        { "recording",  "rate",       rate,      false, "A take is running" },
        { "recording",  "bits",       bits,      false, "A take is running" },
        { "recording",  "pre-record", preRecord, false, "A take is running" },
        { "recording",  "folder",     folder,    false, "A take is running" },
        { "recording",  "stop",       stop,      true,  "" },
        { "finalising", "record",     record,    false, "still being closed" },
        { "finalising", "stop",       stop,      false, "No take is running" },
        { "finalising", "device",     device,    false, "still being closed" },
        { "finalising", "tick",       tick,      true,  "" },
    };

    for (const auto& row : rows)
    {
        SCOPED_TRACE (juce::String (row.state) + " x " + row.command);
        core = std::make_unique<RecorderCore> (root.getChildFile ("settings"), recordings());
        recordings().deleteRecursively();
        const juce::String state (row.state);

        if (state != "no device")
        {
            ASSERT_TRUE (core->openDevice (jackTestDevice).accepted);

            if (state != "nothing ticked")
            {
                ASSERT_TRUE (core->setTickedInputs ({ 0, 1 }).accepted);
            }
        }

        if (state == "recording" || state == "finalising")
        {
            ASSERT_TRUE (core->record (RecorderCore::WhenTaken::refuse).accepted);
            pump (300);
        }

        // Until the core's timer sees the files closed, the take finalises.
        if (state == "finalising")
        {
            ASSERT_TRUE (core->stop().accepted);
        }

        const auto before = snapshot (recordings());
        const auto takeBefore = core->status().take;
        const auto result = row.run (*core);

        EXPECT_EQ (result.accepted, row.accepted) << result.reason;

        if (! row.accepted)
        {
            EXPECT_TRUE (result.reason.contains (row.reason)) << result.reason;
            EXPECT_EQ (core->status().take, takeBefore) << "a refused command changes nothing";

            // (While a take records or finalises, its own files grow.)
            if (state != "recording" && state != "finalising")
            {
                EXPECT_EQ (snapshot (recordings()), before) << "a refused command touches no file";
            }
        }

        if (core->status().take != TakeState::idle)
        {
            core->stop();
            ASSERT_TRUE (waitFor ([&] { return core->status().take == TakeState::idle; }));
        }
    }
}

// A second Record during a take (a controller pad sends on press and on
// release) is refused at once, and the take goes on to Stop, sample-exact.
TEST_F (RecorderCoreTest, ASecondRecordDuringATakeIsRefusedAndTheTakeGoesOn)
{
    openJackDevice ({ 0, 3 });
    ASSERT_TRUE (core->record (RecorderCore::WhenTaken::newTake).accepted);
    pump (500);

    for (auto when : { RecorderCore::WhenTaken::refuse, RecorderCore::WhenTaken::overwrite, RecorderCore::WhenTaken::newTake })
    {
        const auto again = core->record (when);
        EXPECT_FALSE (again.accepted);
        EXPECT_TRUE (again.reason.contains ("A take is running")) << again.reason;
    }

    pump (1000);
    EXPECT_EQ (core->status().take, TakeState::recording);
    ASSERT_TRUE (core->stop().accepted);
    ASSERT_TRUE (waitFor ([&] { return core->status().take == TakeState::idle; }));

    EXPECT_TRUE (holdsSignalOf (recordings().getChildFile ("Track/Track01.wav"), 0, 1.3));
    EXPECT_TRUE (holdsSignalOf (recordings().getChildFile ("Track/Track04.wav"), 3, 1.3));
    EXPECT_FALSE (recordings().getChildFile ("Track-2").exists()) << "no second take was started";
}

// The program ends without waiting on the message thread: closing ends a
// running take, refuses Record from any control from then on, and the
// `finalised` event says when the files are closed and the program may go.
TEST_F (RecorderCoreTest, ClosingEndsTheTakeRefusesRecordAndSaysWhenTheFilesAreClosed)
{
    struct Finalised  : RecorderCore::Listener
    {
        int count = 0;
        void recorderEvent (const RecorderEvent& e) override   { count += e.kind == RecorderEvent::Kind::finalised ? 1 : 0; }
    } finalised;

    core->addListener (&finalised);
    openJackDevice ({ 0 });
    ASSERT_TRUE (core->record (RecorderCore::WhenTaken::newTake).accepted);
    pump (1000);

    EXPECT_FALSE (core->closeForExit ("the recorder was ended")) << "the take's files are still open";
    EXPECT_EQ (core->status().take, TakeState::finalising);
    const auto again = core->record (RecorderCore::WhenTaken::newTake);
    EXPECT_FALSE (again.accepted);
    EXPECT_EQ (again.reason, "The recorder is closing.");

    ASSERT_TRUE (waitFor ([&] { return finalised.count == 1; }));
    EXPECT_EQ (core->status().take, TakeState::idle);
    EXPECT_TRUE (core->closeForExit ("the recorder was ended"));
    EXPECT_FALSE (core->record (RecorderCore::WhenTaken::newTake).accepted);
    EXPECT_TRUE (recordings().getChildFile ("Track/TakeLog.txt").loadFileAsString().contains ("Ended: the recorder was ended"));
    EXPECT_TRUE (holdsSignalOf (recordings().getChildFile ("Track/Track01.wav"), 0, 0.8));
    core->removeListener (&finalised);
}

// A take that could write nothing does not start, and says which files and why.
TEST_F (RecorderCoreTest, ATakeThatCannotWriteIsRefusedWithItsFiles)
{
    openJackDevice ({ 1 });

    // A folder (not empty) where the only ticked input's file should go.
    const auto blocked = recordings().getChildFile ("Track/Track02.wav");
    ASSERT_TRUE (blocked.getChildFile ("keep").create().wasOk());
    const auto before = snapshot (recordings());

    const auto result = core->record (RecorderCore::WhenTaken::newTake);

    EXPECT_FALSE (result.accepted);
    EXPECT_TRUE (result.reason.contains ("None of the take's files could be written")) << result.reason;
    EXPECT_EQ (core->status().take, TakeState::idle);
    EXPECT_FALSE (core->getEngine().hasOpenFiles());
    pump (200);
    EXPECT_EQ (snapshot (recordings()), before) << "nothing was left behind";
}

// A folder that holds a take counts as taken whatever inputs are ticked now:
// Record asks, and neither take's files nor its log are ever replaced by
// the other's.
TEST_F (RecorderCoreTest, TakesOfOtherInputsWithTheSamePrefixNeverMix)
{
    openJackDevice ({ 0, 1 });
    ASSERT_TRUE (core->record (RecorderCore::WhenTaken::refuse).accepted);
    pump (800);
    core->stop();
    ASSERT_TRUE (waitFor ([&] { return core->status().take == TakeState::idle; }));

    const auto first = recordings().getChildFile ("Track");
    const auto firstLog = first.getChildFile ("TakeLog.txt").loadFileAsString();
    ASSERT_TRUE (firstLog.contains ("Track01.wav (input 1)")) << firstLog;

    ASSERT_TRUE (core->setTickedInputs ({ 2 }).accepted);
    const auto asked = core->record (RecorderCore::WhenTaken::refuse);
    EXPECT_FALSE (asked.accepted);
    juce::StringArray expected;
    expected.add (first.getChildFile ("TakeLog.txt").getFullPathName());
    expected.add (first.getChildFile ("Track01.wav").getFullPathName());
    expected.add (first.getChildFile ("Track02.wav").getFullPathName());
    EXPECT_EQ (asked.existingFiles, expected);

    ASSERT_TRUE (core->record (RecorderCore::WhenTaken::newTake).accepted);
    pump (800);
    core->stop();
    ASSERT_TRUE (waitFor ([&] { return core->status().take == TakeState::idle; }));

    EXPECT_EQ (first.getChildFile ("TakeLog.txt").loadFileAsString(), firstLog) << "the first take's log is untouched";
    EXPECT_FALSE (first.getChildFile ("Track03.wav").exists());
    EXPECT_TRUE (holdsSignalOf (first.getChildFile ("Track02.wav"), 1, 0.6));

    const auto second = recordings().getChildFile ("Track-2");
    EXPECT_TRUE (holdsSignalOf (second.getChildFile ("Track-2_03.wav"), 2, 0.6)) << "named after its folder";
    EXPECT_TRUE (second.getChildFile ("TakeLog.txt").loadFileAsString().contains ("Track-2_03.wav (input 3)"));
}

// The status goes out when something in it changed, not on every tick: a
// recorder with nothing happening publishes (next to) nothing, while each
// over is news even when it looks like the last one.
TEST_F (RecorderCoreTest, TheStatusIsPublishedWhenItChangesAndEveryOverIsNews)
{
    struct Counter  : RecorderCore::Listener
    {
        std::vector<float> peaksOfInput1;
        void recorderStatusChanged (const RecorderStatus& s) override
        {
            peaksOfInput1.push_back (s.inputs.size() > 1 ? s.inputs[1].peak : -1.0f);
        }
    } published;

    constexpr int blockSize = 256;
    juce::AudioBuffer<float> in (2, blockSize), out (2, blockSize);
    auto feed = [&] (float input1)
    {
        in.clear();
        in.getWritePointer (1)[blockSize / 2] = input1;
        core->getDeviceCallback().audioDeviceIOCallbackWithContext (in.getArrayOfReadPointers(), 2, out.getArrayOfWritePointers(),
                                                                    2, blockSize, {});
    };

    core->setUpInputsWithoutDevice (2, 48000.0);
    feed (0.0f);
    pump (300);
    core->addListener (&published);

    // Silence for a second, with the status asked for as often as the
    // window does: at most a disk figure that moved (the machine is shared)
    // where every tick would publish 25.
    for (int i = 0; i < 25; ++i)
    {
        feed (0.0f);
        core->refreshStatus();
        pump (40);
    }

    EXPECT_LE (published.peaksOfInput1.size(), 2u);

    // Two overs, one per tick, and the same again: each is published.
    for (int over = 0; over < 2; ++over)
    {
        published.peaksOfInput1.clear();
        feed (-1.0f);
        ASSERT_TRUE (waitFor ([&] { return ! published.peaksOfInput1.empty(); }, 2000)) << "over " << over << " was not published";
        EXPECT_GE (std::abs (published.peaksOfInput1.front()), RecorderCore::overThreshold) << "over " << over;
    }

    // A command publishes at once, whatever else changed.
    published.peaksOfInput1.clear();
    ASSERT_TRUE (core->setPrefix ("Other").accepted);
    EXPECT_EQ (published.peaksOfInput1.size(), 1u);
    core->removeListener (&published);
}

// With no window, the levels cost nothing while nobody asks for them, and
// follow the inputs again as soon as a client does.
TEST_F (RecorderCoreTest, LevelsOnDemandAreFollowedOnlyWhileAsked)
{
    constexpr int blockSize = 256;
    juce::AudioBuffer<float> in (1, blockSize), out (1, blockSize);
    in.clear();
    in.getWritePointer (0)[10] = 0.5f;
    auto feed = [&]
    {
        core->getDeviceCallback().audioDeviceIOCallbackWithContext (in.getArrayOfReadPointers(), 1, out.getArrayOfWritePointers(),
                                                                    1, blockSize, {});
    };

    core->setUpInputsWithoutDevice (1, 48000.0);
    core->setLevelsOnDemand (true);
    pump ((int) RecorderCore::levelsKeptMs + 3 * RecorderCore::watchIntervalMs);
    feed();
    EXPECT_EQ (core->getLevel (0), 0.0f) << "followed with nobody asking";

    core->refreshStatus();
    feed();
    EXPECT_GT (core->getLevel (0), 0.0f) << "not followed once asked";
}

// JUCE's audio source player carries 128 inputs at most; the core takes the
// device's own pointers, so the 130th input is recorded sample-exact.
TEST_F (RecorderCoreTest, TheLastOfMoreThan128InputsIsRecorded)
{
    constexpr int channels = 130;
    const auto ready = root.getChildFile ("signal130.ready");
    const char* signalBin = std::getenv ("VELTRA_TEST_SIGNAL_BIN");
    ASSERT_NE (signalBin, nullptr) << "VELTRA_TEST_SIGNAL_BIN is not set: run these tests through scripts/test.sh";

    juce::ChildProcess signal;
    ASSERT_TRUE (signal.start (juce::StringArray { signalBin, "--name", "VeltraTestSignal130", "--channels", juce::String (channels),
                                                   "--ready-file", ready.getFullPathName() },
                               0));
    ASSERT_TRUE (waitFor ([&] { return ready.exists(); }));

    ASSERT_TRUE (core->rescanDevices().accepted);
    ASSERT_TRUE (core->openDevice ("JACK - VeltraTestSignal130").accepted);
    ASSERT_EQ (core->getNumInputs(), channels);
    ASSERT_TRUE (core->setTickedInputs ({ channels - 1 }).accepted);
    ASSERT_TRUE (core->record (RecorderCore::WhenTaken::refuse).accepted);
    pump (1200);
    core->stop();
    ASSERT_TRUE (waitFor ([&] { return core->status().take == TakeState::idle; }));

    EXPECT_TRUE (holdsSignalOf (recordings().getChildFile ("Track/Track130.wav"), channels - 1, 1.0));
    core.reset();
    signal.kill();
}
