// ALSA's entries of the desktop's sound servers, with a PipeWire daemon of
// the test's own running: pipewire-alsa's "pipewire" and "default" PCMs and
// the PulseAudio plugin's "pulse" reach only the default source, most of
// their inputs silent, and resample. The recorder leaves them out of its
// list without opening them (canaries of each type tell whether anything
// did), and its list says why.

#include "core/AlsaInputs.h"
#include "AlsaSoundServers.h"
#include "MessageLoop.h"
#include "PipeWireDaemon.h"
#include "core/RecorderCore.h"
#include "TestHome.h"

#include <gtest/gtest.h>

#include <sys/stat.h>

class AlsaSoundServerTest  : public ::testing::Test
{
protected:
    static void SetUpTestSuite()
    {
        if (! PipeWireDaemon::missing().empty())
            return;

        daemon = new PipeWireDaemon();
        daemon->start();
    }

    static void TearDownTestSuite()
    {
        delete daemon;
        daemon = nullptr;
    }

    void SetUp() override
    {
        if (const auto why = PipeWireDaemon::whyNot (false); ! why.empty())
            GTEST_SKIP() << why;

        ASSERT_NE (daemon, nullptr);
        ASSERT_TRUE (daemon->isRunning()) << "pipewire did not start (logs in " << daemon->logFolder() << ")";

        runtime = std::getenv ("XDG_RUNTIME_DIR");
        ::mkdir ((runtime + "/pulse").c_str(), 0700);
        root = juce::File (testhome::home()).getChildFile ("alsa-sound-servers").getNonexistentSibling();
        root.createDirectory();
    }

    std::unique_ptr<RecorderCore> makeCore() const
    {
        auto core = std::make_unique<RecorderCore> (root.getChildFile ("settings"), root.getChildFile ("recordings"));
        EXPECT_TRUE (messageloop::waitFor ([&] { return core->alsaInputsProbed(); }, 10000));
        return core;
    }

    // The names JUCE's "ALSA" device type itself offers, before the list leaves any out.
    static juce::StringArray alsaTypeNames (RecorderCore& core)
    {
        for (auto* type : core.getDeviceManager().getAvailableDeviceTypes())
            if (type->getTypeName() == "ALSA")
                return type->getDeviceNames (true);

        return {};
    }

    static PipeWireDaemon* daemon;
    std::string runtime;
    juce::File root;
};

PipeWireDaemon* AlsaSoundServerTest::daemon = nullptr;

//==============================================================================
TEST_F (AlsaSoundServerTest, TheSoundServersEntriesAreLeftOutUnopenedAndTheListSaysWhy)
{
    // A PipeWire PCM whose daemon is a canary, and PulseAudio's socket is one:
    // the "pulse" PCM and the PulseAudio canary both go there.
    alsatest::SocketCanary pipeWireCanary (runtime + "/veltra-canary");
    alsatest::SocketCanary pulseCanary (runtime + "/pulse/native");
    ASSERT_TRUE (pipeWireCanary.listens() && pulseCanary.listens());

    const alsatest::ScopedFile asoundrc (testhome::home() + "/.asoundrc",
                                         alsatest::makeAsoundrc (testhome::home() + "/veltra-file3.raw")
                                             + alsatest::soundServerIncludes()
                                             + alsatest::canaries ("veltra-canary", runtime + "/pulse/native"));
    ASSERT_TRUE (asoundrc.ok);

    auto core = makeCore();
    const auto serverEntries = { alsatest::pipeWireDescription, alsatest::pipeWireDefaultDescription, alsatest::pulseDescription,
                                 alsatest::pipeWireCanaryDescription, alsatest::pulseCanaryDescription };

    // JUCE offers them; the list does not.
    const auto offered = alsaTypeNames (*core);

    for (auto* name : serverEntries)
    {
        EXPECT_TRUE (offered.contains (name)) << name << " is not among " << offered.joinIntoString (" | ");
        EXPECT_FALSE (core->getDeviceList().contains ("ALSA - " + juce::String (name))) << name;
    }

    // The rest of the list is as before: the probe opened the other PCMs and
    // ended (a canary would have held it until it gave up, leaving nothing out).
    const auto list = core->getDeviceList();

    for (auto* item : { "ALSA - Veltra Null 4", "ALSA - Veltra File 3", "ALSA - Veltra JACK 4", "ALSA - Veltra Broken" })
        EXPECT_TRUE (list.contains (item)) << item << " is not in " << list.joinIntoString (" | ");

    EXPECT_FALSE (list.contains ("ALSA - " + juce::String (alsatest::playbackOnlyDescription)));
    EXPECT_TRUE (alsainputs::namesWithoutInputs().contains (alsatest::playbackOnlyDescription));

    const auto found = alsainputs::soundServerEntries();
    EXPECT_TRUE (found.pipeWire && found.pulseAudio);
    EXPECT_EQ (found.names.size(), (int) serverEntries.size()) << found.names.joinIntoString (" | ");

    // What the list says, in the status every client reads.
    const auto note = core->status().deviceListNote;
    EXPECT_TRUE (note.startsWith ("ALSA's PipeWire and PulseAudio entries are not listed: they reach only the default source"))
        << note;
    EXPECT_TRUE (note.contains ("Record from PipeWire's own entries, whose names begin with \"JACK - \".")) << note;
    EXPECT_FALSE (note.contains ("No device")) << note;

    // A rescan finds them again from the configuration alone.
    ASSERT_TRUE (core->rescanDevices().accepted);
    EXPECT_TRUE (messageloop::waitFor ([&] { return core->alsaInputsProbed(); }, 10000));
    EXPECT_EQ (core->getDeviceList(), list);
    EXPECT_EQ (core->status().deviceListNote, note);

    // A device that does not open says what to check, PipeWire included.
    const auto failed = core->openDevice ("ALSA - Veltra Not There");
    EXPECT_FALSE (failed.accepted);
    EXPECT_TRUE (failed.reason.contains ("(for JACK: that jackd or PipeWire runs)")) << failed.reason;

    core.reset();
    EXPECT_FALSE (pipeWireCanary.wasConnected()) << "a PCM of PipeWire's type was opened";
    EXPECT_FALSE (pulseCanary.wasConnected()) << "a PCM of PulseAudio's type was opened";
}

// Without the sound servers' definitions the list has no note to make
// (PulseAudio's plugin is defined, but no server answers it).
TEST_F (AlsaSoundServerTest, WithoutTheirDefinitionsTheListSaysNothing)
{
    auto core = makeCore();
    EXPECT_TRUE (core->status().deviceListNote.isEmpty()) << core->status().deviceListNote;

    for (auto& item : core->getDeviceList())
        EXPECT_FALSE (item.contains ("PipeWire") || item.contains ("PulseAudio")) << item;
}
