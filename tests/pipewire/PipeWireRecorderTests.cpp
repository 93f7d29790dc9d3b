// The recorder on a PipeWire daemon of the test's own, made as the program
// makes it (no pw-jack, no LD_LIBRARY_PATH): which libjack it talks to, what
// it lists under JACK, and a take from a JACK client of PipeWire's, sample
// by sample. And beside the test command's JACK server: a JACK server that
// answers keeps its own libjack.
//
// The libjack is chosen once per process, at its first recorder core: the
// daemon starts before any core of the process, and the comparisons with
// the JACK server run in child processes (veltra_pipewire_list_devices).

#include "core/JackLibrary.h"
#include "MessageLoop.h"
#include "PipeWireDaemon.h"
#include "core/RecorderCore.h"
#include "TestHome.h"
#include "TestPaths.h"
#include "TestSignal.h"
#include "WavFile.h"

#include <gtest/gtest.h>

namespace
{
    using messageloop::pump;
    using messageloop::waitFor;

    const char* const signalClient = "Counter";
    constexpr int signalChannels = 8;

    juce::String signalBinary()
    {
        return juce::String (testpaths::buildFolder) + "/tests/signal/veltra-test-signal";
    }

    // JACK port names as a JACK client of PipeWire's sees them.
    std::string pipeWireJackPorts()
    {
        return PipeWireDaemon::run ({ "pw-jack", "jack_lsp" });
    }
}

class PipeWireRecorderTest  : public ::testing::Test
{
protected:
    static void SetUpTestSuite()
    {
        if (! PipeWireDaemon::missing().empty())
            return;

        daemon = new PipeWireDaemon();

        if (daemon->start())
            daemon->startSignal (signalClient, signalChannels, signalBinary().toStdString());
    }

    static void TearDownTestSuite()
    {
        delete daemon;
        daemon = nullptr;
    }

    void SetUp() override
    {
        if (const auto why = PipeWireDaemon::whyNot(); ! why.empty())
            GTEST_SKIP() << why;

        ASSERT_NE (daemon, nullptr);
        ASSERT_TRUE (daemon->isRunning()) << "pipewire did not start (logs in " << daemon->logFolder() << ")";
        ASSERT_NE (pipeWireJackPorts().find (std::string (signalClient) + ":out_8"), std::string::npos)
            << "the test signal did not start under pw-jack (logs in " << daemon->logFolder() << ")";

        root = juce::File (testhome::home()).getChildFile ("pipewire").getNonexistentSibling();
        root.createDirectory();
    }

    std::unique_ptr<RecorderCore> makeCore()
    {
        return std::make_unique<RecorderCore> (root.getChildFile ("settings"), root.getChildFile ("recordings"));
    }

    // Runs veltra_pipewire_list_devices with these variables set (and the
    // rest of this process's environment): its output, line by line.
    juce::StringArray listInChildProcess (const juce::StringArray& variables) const
    {
        const auto folder = root.getChildFile ("child").getNonexistentSibling();
        folder.createDirectory();
        juce::StringArray args { "env" };
        args.addArray (variables);
        args.add (juce::String (testpaths::buildFolder) + "/tests/pipewire/veltra_pipewire_list_devices");
        args.add (folder.getFullPathName());
        return juce::StringArray::fromLines (juce::String (PipeWireDaemon::run (args, 30000)).trim());
    }

    static PipeWireDaemon* daemon;
    juce::File root;
};

PipeWireDaemon* PipeWireRecorderTest::daemon = nullptr;

//==============================================================================
// No JACK server answers, PipeWire runs: the recorder loads PipeWire's
// libjack itself, lists the JACK client of PipeWire's, and records its 8
// inputs, every file the test signal sample by sample.
TEST_F (PipeWireRecorderTest, WithNoJackServerTheRecorderRecordsFromPipeWireThroughItsLibjack)
{
    auto core = makeCore();

    EXPECT_EQ (jacklibrary::getChoice(), jacklibrary::Choice::pipeWire) << jacklibrary::describe();
    EXPECT_TRUE (jacklibrary::usesPipeWire());
    EXPECT_TRUE (jacklibrary::loadedLibraryPath().endsWith ("/pipewire-0.3/jack/libjack.so.0")) << jacklibrary::loadedLibraryPath();
    EXPECT_EQ (jacklibrary::describe(), "JACK: PipeWire's (no JACK server was running)");

    const auto item = juce::String ("JACK - ") + signalClient;
    ASSERT_TRUE (core->getDeviceList().contains (item)) << core->getDeviceList().joinIntoString (", ");

    ASSERT_TRUE (core->openDevice (item).accepted);
    ASSERT_EQ (core->status().inputNames.size(), signalChannels);
    juce::Array<int> all;

    for (int i = 0; i < signalChannels; ++i)
        all.add (i);

    ASSERT_TRUE (core->setTickedInputs (all).accepted);
    ASSERT_TRUE (core->record (RecorderCore::WhenTaken::refuse).accepted);
    pump (4000);
    ASSERT_TRUE (core->stop().accepted);
    ASSERT_TRUE (waitFor ([&] { return core->status().take == TakeState::idle; }));

    const auto quantum = PipeWireDaemon::graph().quantum;
    EXPECT_GT (quantum, 0);

    for (int ch = 0; ch < signalChannels; ++ch)
    {
        const auto file = root.getChildFile ("recordings/Track").getChildFile ("Track0" + juce::String (ch + 1) + ".wav");
        const auto wav = WavFile::read (file);
        ASSERT_TRUE (wav.opened && wav.dataBytes == wav.dataBytesInFile) << file.getFullPathName() << " is not a whole WAV file";
        EXPECT_EQ (wav.sampleRate, 48000.0);
        EXPECT_GE ((double) wav.samples.size(), 3.5 * 48000.0) << file.getFileName();

        // No xrun is excused: the graph runs on its timer with nothing else to do.
        std::string why;
        const auto bad = testsignal::checkAcrossXruns (ch, wav.samples.data(), wav.samples.size(),
                                                       testsignal::toleranceForBitDepth (wav.bitsPerSample),
                                                       quantum, 0, nullptr, &why);
        EXPECT_LT (bad, 0) << file.getFileName() << " sample " << bad << ": " << why;
    }
}

//==============================================================================
// Another program's playback stream (pw-cat, which WirePlumber gives ports
// to and routes to a null sink) and a MIDI-only JACK client (jack_midiseq)
// are JACK clients with output ports under PipeWire, and JUCE lists both:
// the recorder does not. The source and the null sink's monitor stay.
TEST_F (PipeWireRecorderTest, NeitherPlaybackStreamsNorMidiOnlyClientsAreListed)
{
    ASSERT_TRUE (daemon->startSessionManager()) << "WirePlumber did not start (logs in " << daemon->logFolder() << ")";

    ASSERT_TRUE (PipeWireDaemon::answers ({ "pw-cli", "create-node", "adapter",
                                            "{ factory.name=support.null-audio-sink node.name=VeltraSink node.description=\"Veltra Sink\" "
                                            "media.class=Audio/Sink audio.position=[FL FR] object.linger=true }" }));
    daemon->startProgram ({ "pw-jack", "jack_midiseq", "MidiOnly", "24000", "0", "60", "8000" }, "midi-only");

    const auto tone = root.getChildFile ("tone.wav").getFullPathName();
    ASSERT_TRUE (PipeWireDaemon::answers ({ "sox", "-n", "-r", "48000", "-c", "2", tone, "synth", "120", "sine", "440", "gain", "-20" }, 20000));
    daemon->startProgram ({ "pw-cat", "--playback", tone.toStdString() }, "playback");

    ASSERT_TRUE (PipeWireDaemon::waitFor ([] { return pipeWireJackPorts().find ("MidiOnly:out") != std::string::npos; }, 10000))
        << pipeWireJackPorts();
    const bool streamHasPorts = PipeWireDaemon::waitFor ([] { return pipeWireJackPorts().find ("pw-cat:output_") != std::string::npos
                                                                  && pipeWireJackPorts().find ("Veltra Sink:monitor_") != std::string::npos; }, 10000);

    auto core = makeCore();
    ASSERT_TRUE (jacklibrary::usesPipeWire()) << jacklibrary::describe();
    ASSERT_TRUE (core->rescanDevices().accepted);
    const auto list = core->getDeviceList();

    // What JUCE itself lists under JACK, for the comparison.
    juce::StringArray listedByJuce;

    for (auto* type : core->getDeviceManager().getAvailableDeviceTypes())
        if (type->getTypeName() == "JACK")
            listedByJuce = type->getDeviceNames (true);

    EXPECT_TRUE (listedByJuce.contains ("MidiOnly")) << listedByJuce.joinIntoString (", ");
    EXPECT_FALSE (list.contains ("JACK - MidiOnly")) << list.joinIntoString (", ");
    EXPECT_TRUE (list.contains (juce::String ("JACK - ") + signalClient)) << list.joinIntoString (", ");

    if (! streamHasPorts)
        GTEST_SKIP() << "pw-cat's stream got no ports from WirePlumber:\n" << pipeWireJackPorts();

    EXPECT_TRUE (listedByJuce.contains ("pw-cat")) << listedByJuce.joinIntoString (", ");
    EXPECT_FALSE (list.contains ("JACK - pw-cat")) << list.joinIntoString (", ");
    EXPECT_TRUE (list.contains ("JACK - Veltra Sink")) << "a null sink's monitor is a source: " << list.joinIntoString (", ");
}

//==============================================================================
// Which JACK a recorder started in each environment talks to, and what it
// lists: the test command's JACK server, when it answers, comes first (and
// no MIDI-only client of it is listed); with no server answering, PipeWire;
// a libjack that is PipeWire's already (pw-jack's LD_LIBRARY_PATH) stays,
// server or not; with neither, the system's libjack waits for a server.
TEST_F (PipeWireRecorderTest, ARunningJackServerComesFirstElsePipeWire)
{
    const juce::String jackServer (daemon->environmentBefore ("JACK_DEFAULT_SERVER"));

    if (jackServer.isEmpty())
        GTEST_SKIP() << "needs the JACK test server started by scripts/test.sh";

    // A MIDI-only client of the JACK server, beside its test-signal clients.
    const auto onJackServer = "JACK_DEFAULT_SERVER=" + jackServer;
    const auto onNoServer = juce::String ("JACK_DEFAULT_SERVER=veltra-no-server-here");
    daemon->startProgram ({ "env", onJackServer.toStdString(), "jack_midiseq", "VeltraMidiOnly", "24000", "0", "60", "8000" }, "jackd-midi-only");
    ASSERT_TRUE (PipeWireDaemon::waitFor ([&] { return PipeWireDaemon::run ({ "env", onJackServer, "jack_lsp" }).find ("VeltraMidiOnly:out")
                                                       != std::string::npos; }, 10000));

    const auto pipeWireFirst = "LD_LIBRARY_PATH=" + juce::String (PipeWireDaemon::jacklibraryFolder());
    const auto pipeWireClient = juce::String ("JACK - ") + signalClient;

    struct Row
    {
        juce::StringArray environment;
        juce::String says;            // the first line: what jacklibrary::describe() says
        bool pipeWireLibrary;
        juce::StringArray listed, notListed;
    };

    const Row rows[] {
        { { onJackServer }, "# JACK: the JACK server \"" + jackServer + "\" (it was running when the recorder started)", false,
          { "JACK - VeltraTestSignal" }, { pipeWireClient, "JACK - VeltraMidiOnly" } },
        { { onNoServer }, "# JACK: PipeWire's (no JACK server was running)", true,
          { pipeWireClient }, { "JACK - VeltraTestSignal" } },
        { { onJackServer, pipeWireFirst }, "# JACK: PipeWire's (its JACK library is the one this program loads)", true,
          { pipeWireClient }, { "JACK - VeltraTestSignal" } },
        { { onNoServer, "XDG_RUNTIME_DIR=/nonexistent" },
          "# JACK: a JACK server once one runs (none was running when the recorder started, nor PipeWire)", false,
          {}, { pipeWireClient, "JACK - VeltraTestSignal" } },
    };

    for (const auto& row : rows)
    {
        const auto lines = listInChildProcess (row.environment);
        const auto shown = row.environment.joinIntoString (" ") + ":\n" + lines.joinIntoString ("\n");
        ASSERT_GE (lines.size(), 2) << shown;
        EXPECT_EQ (lines[0], row.says) << shown;
        EXPECT_EQ (lines[1].contains ("/pipewire-0.3/jack/"), row.pipeWireLibrary) << shown;

        for (const auto& item : row.listed)
            EXPECT_TRUE (lines.contains (item)) << item << " in " << shown;

        for (const auto& item : row.notListed)
            EXPECT_FALSE (lines.contains (item)) << item << " in " << shown;
    }
}
