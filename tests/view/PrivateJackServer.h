#pragma once

#include "TestHome.h"

#include <juce_core/juce_core.h>
#include <jack/jack.h>

#include <csignal>
#include <cstdlib>

// A JACK server of the test's own (dummy driver, 1024 frames, 48 kHz unless
// asked otherwise) with the test-signal client "VeltraTestSignal" (4
// channels unless asked otherwise), which the test may shut down. While it
// lives, the process's JACK clients (the view's JACK device and the ALSA
// jack plugin) use it.
class PrivateJackServer
{
public:
    explicit PrivateJackServer (int sampleRate = 48000, int channels = 4)
        : name (serverName()),
          folder (juce::File (testhome::home()).getChildFile ("private-jack").getNonexistentSibling()),
          rate (sampleRate), channelCount (channels)
    {
        folder.createDirectory();

        if (auto* previous = std::getenv ("JACK_DEFAULT_SERVER"))
            previousServer = previous;

        setenv ("JACK_DEFAULT_SERVER", name.toRawUTF8(), 1);
        start();
    }

    // The server and its test-signal client again, under the same name,
    // after shutDown() (as a JACK server that is started again).
    bool start()
    {
        // jackd through a shell that leaves its process id, so that it
        // can be stopped with SIGTERM (a server killed outright stays in
        // JACK's registry).
        const auto pidFile = folder.getChildFile ("jackd.pid");
        pidFile.deleteFile();
        server.start (juce::StringArray { "sh", "-c",
                                          "echo $$ > '" + pidFile.getFullPathName() + "'; exec jackd --no-realtime -n "
                                              + name + " -d dummy -r " + juce::String (rate) + " -p 1024 -C 2 -P 2 >> '"
                                              + folder.getFullPathName() + "/jackd.log' 2>&1" },
                      0);

        for (int i = 0; i < 300 && ! isUp(); ++i)
            juce::Thread::sleep (50);

        serverPid = pidFile.loadFileAsString().trim().getIntValue();

        const auto ready = folder.getChildFile ("signal.ready");
        ready.deleteFile();
        signal.kill();
        const char* signalBin = std::getenv ("VELTRA_TEST_SIGNAL_BIN");
        signal.start (juce::StringArray { signalBin != nullptr ? signalBin : "veltra-test-signal",
                                          "--name", "VeltraTestSignal", "--channels", juce::String (channelCount),
                                          "--ready-file", ready.getFullPathName() },
                      0);

        for (int i = 0; i < 300 && ! ready.exists(); ++i)
            juce::Thread::sleep (50);

        running = isUp() && ready.exists();
        return running;
    }

    ~PrivateJackServer()
    {
        shutDown();
        signal.kill();

        if (previousServer.isNotEmpty())
            setenv ("JACK_DEFAULT_SERVER", previousServer.toRawUTF8(), 1);

        folder.deleteRecursively();
    }

    // As a crashed or stopped JACK server does: every client is told to go.
    void shutDown()
    {
        if (serverPid > 0)
        {
            ::kill (serverPid, SIGTERM);
            server.waitForProcessToFinish (20000);
            serverPid = 0;
        }
    }

    // The server's log, where it reports its xruns.
    std::string logFile() const   { return folder.getChildFile ("jackd.log").getFullPathName().toStdString(); }

    bool running = false;

private:
    // One name per test run's JACK slot, the same every time: jackd keeps
    // at most 8 servers in its registry, and the entry of a server that did
    // not shut down cleanly is reclaimed only by one starting with its name.
    // A new name per process would fill the registry over a few runs.
    static juce::String serverName()
    {
        const char* slot = std::getenv ("JACK_DEFAULT_SERVER");
        return juce::String (slot != nullptr ? slot : "veltra-test") + "-private";
    }

    bool isUp() const
    {
        jack_status_t status {};
        auto* client = jack_client_open ("VeltraProbe", (jack_options_t) (JackNoStartServer | JackServerName),
                                         &status, name.toRawUTF8());

        if (client == nullptr)
            return false;

        jack_client_close (client);
        return true;
    }

    juce::String name, previousServer;
    juce::File folder;
    int rate = 48000, channelCount = 4;
    juce::ChildProcess server, signal;
    int serverPid = 0;
};
