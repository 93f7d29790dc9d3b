// The recorder on PipeWire when its audio goes missing: a source that
// stalls (PipeWire's graph runs on its timer and passes silence on, and no
// JACK client hears of an xrun), the daemon that stops during a take and
// comes back, and a source that goes and comes back while no take runs.
// Every file is checked sample by sample.

#include "AlsaSoundServers.h"
#include "core/JackLibrary.h"
#include "MessageLoop.h"
#include "PipeWireDaemon.h"
#include "core/RecorderCore.h"
#include "engine/TakeLog.h"
#include "TestHome.h"
#include "TestPaths.h"
#include "TestSignal.h"
#include "WavFile.h"

#include <gtest/gtest.h>

#include <signal.h>

#include <thread>

namespace
{
    using messageloop::pump;
    using messageloop::waitFor;

    const char* const source = "Counter";
    const juce::String sourceItem = "JACK - Counter";
    constexpr int sourceChannels = 4;

    // The events a core tells, as a client hears them.
    struct Events  : public RecorderCore::Listener
    {
        void recorderEvent (const RecorderEvent& e) override   { kinds.push_back (e.kind); texts.add (e.title + ": " + e.text); }

        int count (RecorderEvent::Kind k) const                { return (int) std::count (kinds.begin(), kinds.end(), k); }

        std::vector<RecorderEvent::Kind> kinds;
        juce::StringArray texts;
    };
}

class PipeWireLossTest  : public ::testing::Test
{
protected:
    void SetUp() override
    {
        if (const auto why = PipeWireDaemon::whyNot(); ! why.empty())
            GTEST_SKIP() << why;

        root = juce::File (testhome::home()).getChildFile ("pipewire-loss").getNonexistentSibling();
        root.createDirectory();
        ASSERT_TRUE (startPipeWire()) << "PipeWire or its source did not start (logs in " << daemon.logFolder() << ")";

        // ALSA's entries as a desktop with PipeWire has them (ALSA reads an
        // asoundrc that was not there at its first look never after).
        asoundrc = std::make_unique<alsatest::ScopedFile> (testhome::home() + "/.asoundrc",
                                                           alsatest::makeAsoundrc (testhome::home() + "/veltra-file3.raw")
                                                               + alsatest::soundServerIncludes());
        ASSERT_TRUE (asoundrc->ok);

        // The first core of the process: it chooses PipeWire's libjack.
        core = std::make_unique<RecorderCore> (root.getChildFile ("settings"), root.getChildFile ("recordings"));
        core->addListener (&events);
        ASSERT_TRUE (jacklibrary::usesPipeWire()) << jacklibrary::describe();
    }

    void TearDown() override
    {
        if (core != nullptr)
            core->removeListener (&events);

        core.reset();
        daemon.stop();
        asoundrc.reset();
    }

    bool startPipeWire()
    {
        return daemon.start() && startSource();
    }

    // The test signal on `sourceChannels` ports, as a JACK client of PipeWire's.
    bool startSource()
    {
        const auto ready = juce::File (daemon.runtimeFolder()).getChildFile ("source.ready").getNonexistentSibling();
        sourcePid = daemon.startProgram ({ "pw-jack", juce::String (testpaths::buildFolder).toStdString() + "/tests/signal/veltra-test-signal",
                                           "--name", source, "--channels", std::to_string (sourceChannels),
                                           "--ready-file", ready.getFullPathName().toStdString() },
                                         "source");
        return sourcePid > 0 && PipeWireDaemon::waitFor ([&] { return ready.exists(); }, 10000);
    }

    void openSource()
    {
        ASSERT_TRUE (waitFor ([&] { core->rescanDevices(); return core->getDeviceList().contains (sourceItem); }, 10000))
            << core->getDeviceList().joinIntoString (", ");
        ASSERT_TRUE (core->openDevice (sourceItem).accepted);
        ASSERT_TRUE (core->setTickedInputs ({ 0, 1, 2, 3 }).accepted);
    }

    juce::File takeFile (const juce::String& take, int input) const
    {
        // Track01.wav in Track, Track-2_01.wav in Track-2.
        const auto name = take + (take.containsChar ('-') ? "_0" : "0") + juce::String (input + 1) + ".wav";
        return root.getChildFile ("recordings").getChildFile (take).getChildFile (name);
    }

    TakeLog logOf (const juce::String& take) const
    {
        TakeLog log;
        const auto folder = root.getChildFile ("recordings").getChildFile (take);
        TakeLog::fromText (folder.getChildFile (TakeLog::fileName).loadFileAsString(), folder, log);
        return log;
    }

    // Every sample of the file is input ch's test signal, with at most
    // `breaksAllowed` periods broken.
    ::testing::AssertionResult holdsTheSignal (const juce::File& file, int ch, double minSeconds, int breaksAllowed = 0) const
    {
        const auto wav = WavFile::read (file);

        if (! wav.opened || wav.dataBytes != wav.dataBytesInFile)
            return ::testing::AssertionFailure() << file.getFullPathName() << " is not a whole WAV file";

        if (wav.sampleRate != 48000.0 || (double) wav.samples.size() < minSeconds * wav.sampleRate)
            return ::testing::AssertionFailure() << file.getFileName() << ": " << wav.samples.size() << " samples at " << wav.sampleRate;

        std::string why;
        const auto bad = testsignal::checkAcrossXruns (ch, wav.samples.data(), wav.samples.size(),
                                                       testsignal::toleranceForBitDepth (wav.bitsPerSample), 1024, breaksAllowed, nullptr, &why);
        if (bad >= 0)
            return ::testing::AssertionFailure() << file.getFileName() << " sample " << bad << " of " << wav.samples.size() << ": " << why;

        return ::testing::AssertionSuccess();
    }

    // The graph's buffer size, as a JACK client sees it.
    bool setBufferSize (int frames)
    {
        PipeWireDaemon::run ({ "pw-metadata", "-n", "settings", "0", "clock.force-quantum", juce::String (frames) });
        return waitFor ([&] { return juce::String (PipeWireDaemon::run ({ "pw-jack", "jack_bufsize" })).contains (juce::String (frames)); }, 5000);
    }

    bool waitForState (TakeState s, int ms = 10000)
    {
        return waitFor ([&] { return core->status().take == s; }, ms);
    }

    PipeWireDaemon daemon;
    std::unique_ptr<alsatest::ScopedFile> asoundrc;
    pid_t sourcePid = -1;
    juce::File root;
    std::unique_ptr<RecorderCore> core;
    Events events;
};

//==============================================================================
// The source stalls three times for 60 ms, and PipeWire says nothing of it
// to its JACK clients. Each stall is a dropout in the status and the log,
// with its length: where the graph passed silence on, the files hold that
// silence at its place on every input (a suspected dropout); where the
// graph waited for the source, the recorder's frames came later than time
// passed, and the files hold the source's signal whole. A change of the
// graph's buffer size is no dropout.
TEST_F (PipeWireLossTest, EveryStallOfTheSourceIsADropoutAndAChangedBufferSizeIsNone)
{
    openSource();
    pump (1000);
    ASSERT_TRUE (core->record (RecorderCore::WhenTaken::refuse).accepted);
    pump (1500);

    for (int i = 0; i < 3; ++i)
    {
        ::kill (sourcePid, SIGSTOP);
        std::this_thread::sleep_for (std::chrono::milliseconds (60));
        ::kill (sourcePid, SIGCONT);
        pump (1200);
    }

    ASSERT_TRUE (setBufferSize (256));
    pump (1500);
    ASSERT_TRUE (setBufferSize (1024));
    pump (1500);
    EXPECT_EQ (core->status().dropouts, 3);
    ASSERT_TRUE (core->stop().accepted);
    ASSERT_TRUE (waitForState (TakeState::idle));

    const auto log = logOf ("Track");
    const auto text = log.toText();
    ASSERT_EQ (log.dropouts.size(), 3u) << text;
    ASSERT_EQ (log.dropoutDetails.size(), 3u) << text;

    for (int ch = 0; ch < sourceChannels; ++ch)
    {
        const auto wav = WavFile::read (takeFile ("Track", ch));
        ASSERT_TRUE (wav.opened);
        std::vector<juce::int64> silences;

        for (size_t k = 0; k < 3; ++k)
        {
            const auto& d = log.dropoutDetails[k];
            EXPECT_NEAR ((double) d.position, 48000.0 * (1.5 + 1.2 * (double) k), 0.5 * 48000.0) << text;
            EXPECT_NEAR ((double) d.missing, 0.06 * 48000.0, 1024.0 + 0.05 * 48000.0) << text;

            if (! d.suspected)
                continue;

            ASSERT_LE ((size_t) (d.position + d.missing), wav.samples.size());

            for (auto i = d.position; i < d.position + d.missing; ++i)
                ASSERT_EQ (wav.samples[(size_t) i], 0.0f) << "input " << ch + 1 << " sample " << i << "\n" << text;

            EXPECT_NE (wav.samples[(size_t) d.position - 1], 0.0f);
            EXPECT_NE (wav.samples[(size_t) (d.position + d.missing)], 0.0f);
            silences.push_back (d.position);
        }

        // Where no silence stands in for it, the source's signal is whole
        // but where the source itself lost its frames (one break a stall).
        if (silences.empty())
        {
            EXPECT_TRUE (holdsTheSignal (takeFile ("Track", ch), ch, 6.0, 3));
        }
    }

    const int suspected = log.suspectedDropouts();
    EXPECT_TRUE (text.contains (suspected > 0 ? "Dropouts: 3, " + juce::String (suspected) + " of them suspected\n" : juce::String ("Dropouts: 3\n"))) << text;
}

//==============================================================================
// PipeWire stops during a take and starts again: the take ends with the
// last frame that came (every file the signal to its end, no silence added,
// the rate measured over real frames), the wait says so once, and the take
// goes on, once the source is back, in a new take of real audio at 48000 Hz.
TEST_F (PipeWireLossTest, TheDaemonStoppedMidTakeEndsTheTakeWhereItsAudioEndsAndTheNextTakeIsRealAudio)
{
    core->setKeepDeviceOpen (true);
    core->setKeepRecordingForRun (true);
    openSource();
    pump (500);
    ASSERT_TRUE (core->record (RecorderCore::WhenTaken::refuse).accepted);
    pump (3000);

    // The daemon goes first, as when its service is stopped; its clients after it.
    const auto pipewire = daemon.pidOf ("pipewire");
    ASSERT_GT (pipewire, 0);
    ::kill (pipewire, SIGTERM);
    ASSERT_TRUE (waitFor ([&] { return core->status().take == TakeState::idle && events.count (RecorderEvent::Kind::finalised) == 1; }, 10000));
    daemon.stop();
    pump (6000);   // looked for again three times meanwhile
    EXPECT_EQ (events.count (RecorderEvent::Kind::deviceStopped), 1) << events.texts.joinIntoString ("\n");
    EXPECT_LE (events.count (RecorderEvent::Kind::deviceCannotOpen), 1) << events.texts.joinIntoString ("\n");

    ASSERT_TRUE (startPipeWire());
    ASSERT_TRUE (waitFor ([&] { return core->status().take == TakeState::recording; }, 15000)) << events.texts.joinIntoString ("\n");
    pump (3000);
    ASSERT_TRUE (core->stop().accepted);
    ASSERT_TRUE (waitForState (TakeState::idle));

    const auto first = logOf ("Track");
    EXPECT_TRUE (first.ending.startsWith ("the audio device stopped")) << first.toText();
    EXPECT_GE (first.samples, 2 * 48000);
    EXPECT_LE (first.samples, 4 * 48000) << "silence added after the last frame: " << first.toText();

    if (first.measuredRate.isNotEmpty())
    {
        EXPECT_TRUE (first.measuredRate.startsWith ("4799") || first.measuredRate.startsWith ("4800")) << first.measuredRate;
    }

    const auto second = logOf ("Track-2");
    EXPECT_EQ (second.sampleRate, 48000.0);

    for (int ch = 0; ch < sourceChannels; ++ch)
    {
        EXPECT_TRUE (holdsTheSignal (takeFile ("Track", ch), ch, 2.0));
        EXPECT_TRUE (holdsTheSignal (takeFile ("Track-2", ch), ch, 2.0));
    }
}

//==============================================================================
// The source goes while no take runs, and comes back: the recorder notices
// within a few seconds (the device is let go, its meters with it), opens it
// again by itself with its ticks, and Record records it; meanwhile Record
// is refused with the reason rather than make an empty take.
TEST_F (PipeWireLossTest, ASourceThatGoesAndComesBackWhileIdleIsOpenedAgainAndRecorded)
{
    core->setKeepDeviceOpen (true);
    openSource();
    ASSERT_TRUE (waitFor ([&] { return core->getLevel (0) > 0.0f; }, 5000));

    daemon.stopProgram (sourcePid);
    ASSERT_TRUE (waitFor ([&] { return events.count (RecorderEvent::Kind::deviceStopped) == 1; }, 5000)) << events.texts.joinIntoString ("\n");
    EXPECT_TRUE (core->status().inputNames.isEmpty());
    EXPECT_FALSE (core->record (RecorderCore::WhenTaken::refuse).accepted);
    EXPECT_FALSE (root.getChildFile ("recordings/Track").exists());

    ASSERT_TRUE (startSource());
    ASSERT_TRUE (waitFor ([&] { return events.count (RecorderEvent::Kind::deviceReopened) == 1; }, 10000)) << events.texts.joinIntoString ("\n");
    EXPECT_EQ (core->getTickedInputs(), juce::Array<int> ({ 0, 1, 2, 3 }));
    ASSERT_TRUE (waitFor ([&] { return core->getLevel (0) > 0.0f; }, 5000));

    ASSERT_TRUE (core->record (RecorderCore::WhenTaken::refuse).accepted);
    pump (2500);
    ASSERT_TRUE (core->stop().accepted);
    ASSERT_TRUE (waitForState (TakeState::idle));

    for (int ch = 0; ch < sourceChannels; ++ch)
        EXPECT_TRUE (holdsTheSignal (takeFile ("Track", ch), ch, 2.0));
}

//==============================================================================
// The same through ALSA's PipeWire entry, which the list leaves out but a
// saved setting may still name: when PipeWire stops, JUCE's ALSA device
// hands over a stream of blocks it could not read. The take ends with the
// last block that came, none of them added, its rate measured over the
// real ones.
TEST_F (PipeWireLossTest, TheDaemonStoppedUnderItsAlsaEntryEndsTheTakeWhereItsAudioEnds)
{
    // A source the desktop's default would be (WirePlumber links ALSA's
    // capture to it), fed with the test signal.
    ASSERT_TRUE (daemon.startSessionManager()) << "WirePlumber did not start (logs in " << daemon.logFolder() << ")";
    ASSERT_TRUE (PipeWireDaemon::answers ({ "pw-cli", "create-node", "adapter",
                                            "{ factory.name=support.null-audio-sink node.name=VeltraSource node.description=\"Veltra Source\" "
                                            "media.class=Audio/Source/Virtual audio.position=[FL FR] object.linger=true }" }));
    ASSERT_TRUE (waitFor ([] { return juce::String (PipeWireDaemon::run ({ "pw-jack", "jack_lsp" })).contains ("Veltra Source:input_FR"); }, 10000));
    ASSERT_TRUE (PipeWireDaemon::answers ({ "pw-jack", "jack_connect", "Counter:out_1", "Veltra Source:input_FL" }));
    ASSERT_TRUE (PipeWireDaemon::answers ({ "pw-jack", "jack_connect", "Counter:out_2", "Veltra Source:input_FR" }));

    ASSERT_TRUE (core->rescanDevices().accepted);

    const auto item = juce::String ("ALSA - ") + alsatest::pipeWireDescription;
    const auto opened = core->openDevice (item, 48000.0);
    ASSERT_TRUE (opened.accepted) << opened.reason;
    ASSERT_TRUE (core->setTickedInputs ({ 0, 1 }).accepted);
    ASSERT_TRUE (waitFor ([&] { return core->getLevel (0) > 0.0f; }, 10000)) << "no audio came through ALSA's PipeWire entry";
    ASSERT_TRUE (core->record (RecorderCore::WhenTaken::refuse).accepted);
    pump (3000);

    const auto pipewire = daemon.pidOf ("pipewire");
    ASSERT_GT (pipewire, 0);
    ::kill (pipewire, SIGTERM);
    ASSERT_TRUE (waitFor ([&] { return core->status().take == TakeState::idle && events.count (RecorderEvent::Kind::finalised) == 1; }, 15000))
        << events.texts.joinIntoString ("\n");

    const auto log = logOf ("Track");
    EXPECT_TRUE (log.ending.startsWith ("the audio device stopped")) << log.toText();
    EXPECT_GE (log.samples, 2 * 48000) << log.toText();
    EXPECT_LE (log.samples, 4 * 48000) << "blocks that carried no audio were added: " << log.toText();

    if (log.measuredRate.isNotEmpty())
    {
        EXPECT_TRUE (log.measuredRate.startsWith ("4799") || log.measuredRate.startsWith ("4800")) << log.measuredRate;
    }

    // The files end with audio, not with the stand-ins' zeros.
    for (int ch = 0; ch < 2; ++ch)
    {
        const auto wav = WavFile::read (takeFile ("Track", ch));
        ASSERT_TRUE (wav.opened && wav.samples.size() > 4096);
        const auto tail = std::vector<float> (wav.samples.end() - 1024, wav.samples.end());
        EXPECT_TRUE (std::any_of (tail.begin(), tail.end(), [] (float x) { return x != 0.0f; })) << "input " << ch + 1 << " ends in silence";
    }
}
