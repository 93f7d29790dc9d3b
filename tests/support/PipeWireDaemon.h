#pragma once

#include "core/PipeWireGraph.h"
#include "TestHome.h"

#include <juce_core/juce_core.h>

#include <fcntl.h>
#include <signal.h>
#include <stdlib.h>
#include <sys/prctl.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cerrno>
#include <functional>
#include <map>
#include <string>
#include <utility>
#include <vector>

//==============================================================================
// A PipeWire daemon of the test's own, as a Raspberry Pi desktop runs one:
// `pipewire` in a runtime folder of its own (mode 0700; no systemd, no
// D-Bus), the programs a test starts beside it (JACK clients through
// PipeWire's libjack with pw-jack, pw-cat, ...), and, where streams must be
// routed, WirePlumber on a session bus of its own. Everything it started is
// stopped with SIGTERM by stop() or its destructor, and with the test
// process if that dies first.
//
// While it runs, this process's environment points at it (XDG_RUNTIME_DIR;
// PIPEWIRE_REMOTE and PIPEWIRE_RUNTIME_DIR unset), and JACK_DEFAULT_SERVER
// names a server no one runs, so that a JACK client of the process reaches
// no JACK server of the test command (jackd's libjack reads that variable;
// PipeWire's ignores it). The recorder chooses its libjack once per
// process, at its first core: start the daemon before that.
//
// Threads: the test's own (the message thread), like every test fixture.
class PipeWireDaemon
{
public:
    PipeWireDaemon() = default;
    ~PipeWireDaemon()                                   { stop(); }

    PipeWireDaemon (const PipeWireDaemon&) = delete;
    PipeWireDaemon& operator= (const PipeWireDaemon&) = delete;

    // What the tests need of PipeWire that is not installed; empty: all is.
    static std::string missing()
    {
        std::string what;

        for (auto* program : { "pipewire", "pw-cli", "pw-dump", "pw-jack", "pw-cat", "pw-metadata", "wireplumber", "dbus-daemon" })
            if (! onPath (program))
                what += std::string (what.empty() ? "" : ", ") + program;

        if (jacklibraryFolder().empty())
            what += std::string (what.empty() ? "" : ", ") + "PipeWire's libjack (pipewire-jack)";

        return what.empty() ? what : what + " (scripts/install-deps.sh installs them)";
    }

    // Why a test of the recorder on PipeWire cannot run here (for its skip
    // message); empty: it can. `madeAsTheProgramIs`: the test needs the
    // recorder to choose its libjack itself, which pw-jack would do for it.
    static std::string whyNot (bool madeAsTheProgramIs = true)
    {
        if (const auto what = missing(); ! what.empty())
            return "PipeWire is not installed: " + what;

        if (madeAsTheProgramIs && juce::String (std::getenv ("LD_LIBRARY_PATH")).contains ("pipewire"))
            return "these tests run without pw-jack: LD_LIBRARY_PATH names PipeWire's libjack";

        return {};
    }

    //==============================================================================
    // Starts the daemon and waits until it answers (`pw-cli info 0`).
    bool start()
    {
        if (isRunning())
            return true;

        char folderTemplate[] = "/tmp/veltra-pipewire-XXXXXX";

        if (::mkdtemp (folderTemplate) == nullptr)
            return false;

        runtime = folderTemplate;
        ::chmod (runtime.c_str(), 0700);

        const auto logRoot = juce::String (std::getenv ("VELTRA_SERVICES_LOG_DIR"));
        logs = logRoot.isNotEmpty() ? (logRoot + "/pipewire-" + juce::String (::getpid())).toStdString() : runtime + "/logs";
        juce::File (logs).createDirectory();

        for (auto* name : { "XDG_RUNTIME_DIR", "PIPEWIRE_REMOTE", "PIPEWIRE_RUNTIME_DIR", "JACK_DEFAULT_SERVER", "DBUS_SESSION_BUS_ADDRESS" })
            if (auto* value = std::getenv (name))
                before[name] = value;

        ::setenv ("XDG_RUNTIME_DIR", runtime.c_str(), 1);
        ::unsetenv ("PIPEWIRE_REMOTE");
        ::unsetenv ("PIPEWIRE_RUNTIME_DIR");
        ::setenv ("JACK_DEFAULT_SERVER", ("veltra-no-server-" + std::to_string (::getpid())).c_str(), 1);
        environmentSet = true;

        if (startProgram ({ "pipewire" }, "pipewire") <= 0
            || ! waitFor ([this] { return answers ({ "pw-cli", "info", "0" }); }, 10000))
        {
            stop();
            return false;
        }

        daemonRunning = true;
        return true;
    }

    bool isRunning() const                              { return daemonRunning; }

    // The process of a program it started, by its log's name ("pipewire"
    // for the daemon); -1: none.
    pid_t pidOf (const std::string& logName) const
    {
        for (auto& [pid, name] : programs)
            if (name == logName)
                return pid;

        return -1;
    }

    // Stops everything it started, the daemon last, and puts the
    // environment back as it was.
    void stop()
    {
        for (auto it = programs.rbegin(); it != programs.rend(); ++it)
            stopProcess (it->first);

        programs.clear();
        daemonRunning = false;
        sessionManagerRunning = false;

        if (environmentSet)
        {
            for (auto* name : { "XDG_RUNTIME_DIR", "PIPEWIRE_REMOTE", "PIPEWIRE_RUNTIME_DIR", "JACK_DEFAULT_SERVER", "DBUS_SESSION_BUS_ADDRESS" })
            {
                const auto old = before.find (name);

                if (old != before.end())
                    ::setenv (name, old->second.c_str(), 1);
                else
                    ::unsetenv (name);
            }

            environmentSet = false;
        }

        if (! runtime.empty())
            juce::File (runtime).deleteRecursively();

        runtime.clear();
    }

    //==============================================================================
    // The test-signal client (tests/signal/veltra-test-signal) as a JACK
    // client of PipeWire's (pw-jack), playing on `channels` ports; waits
    // until its ports play. VELTRA_TEST_SIGNAL_BIN names it, else
    // `signalBinary`.
    bool startSignal (const std::string& name, int channels, const std::string& signalBinary = {})
    {
        const char* fromEnvironment = std::getenv ("VELTRA_TEST_SIGNAL_BIN");
        const auto binary = fromEnvironment != nullptr ? std::string (fromEnvironment) : signalBinary;
        const auto ready = runtime + "/signal-" + name + ".ready";

        if (binary.empty())
            return false;

        const auto pid = startProgram ({ "pw-jack", binary, "--name", name, "--channels", std::to_string (channels), "--ready-file", ready },
                                       "signal-" + name);
        return pid > 0 && waitFor ([&] { return juce::File (ready).exists() || ! isAlive (pid); }, 10000)
               && juce::File (ready).exists();
    }

    // WirePlumber (which gives streams their ports and routes them) on a
    // session bus of its own, with none of the machine's devices (its ALSA,
    // Bluetooth and camera monitors off); waits until it has made the
    // default nodes' metadata.
    bool startSessionManager()
    {
        if (sessionManagerRunning)
            return true;

        const auto bus = runtime + "/bus";

        if (startProgram ({ "dbus-daemon", "--session", "--nofork", "--nopidfile", "--address=unix:path=" + bus }, "dbus") <= 0
            || ! waitFor ([&] { return juce::File (bus).exists(); }, 10000))
            return false;

        ::setenv ("DBUS_SESSION_BUS_ADDRESS", ("unix:path=" + bus).c_str(), 1);

        const auto config = juce::File (testhome::configHome()).getChildFile ("wireplumber");
        config.getChildFile ("main.lua.d").createDirectory();
        config.getChildFile ("bluetooth.lua.d").createDirectory();
        config.getChildFile ("main.lua.d/51-veltra-tests.lua")
              .replaceWithText ("alsa_monitor.enabled = false\nv4l2_monitor.enabled = false\nlibcamera_monitor.enabled = false\n");
        config.getChildFile ("bluetooth.lua.d/51-veltra-tests.lua").replaceWithText ("bluez_monitor.enabled = false\n");

        if (startProgram ({ "wireplumber" }, "wireplumber") <= 0
            || ! waitFor ([this] { return run ({ "pw-metadata", "-n", "default" }).find ("default.") != std::string::npos
                                          || run ({ "pw-cli", "ls", "Client" }).find ("WirePlumber") != std::string::npos; }, 10000))
            return false;

        sessionManagerRunning = true;
        return true;
    }

    //==============================================================================
    // Any program, in this process's environment (the daemon's), its output
    // into LOGNAME.log of the log folder. Stopped by stop() or stopProgram().
    pid_t startProgram (const std::vector<std::string>& args, const std::string& logName)
    {
        const auto log = logs + "/" + logName + ".log";
        std::vector<char*> argv;

        for (auto& a : args)
            argv.push_back (const_cast<char*> (a.c_str()));

        argv.push_back (nullptr);
        const auto parent = ::getpid();
        const auto pid = ::fork();

        if (pid == 0)
        {
            // It goes with the test process, whatever ends that.
            ::prctl (PR_SET_PDEATHSIG, SIGTERM);

            if (::getppid() != parent)
                ::_exit (127);

            const int out = ::open (log.c_str(), O_WRONLY | O_CREAT | O_APPEND | O_CLOEXEC, 0644);
            const int in = ::open ("/dev/null", O_RDONLY | O_CLOEXEC);

            if (out >= 0)
            {
                ::dup2 (out, STDOUT_FILENO);
                ::dup2 (out, STDERR_FILENO);
            }

            if (in >= 0)
                ::dup2 (in, STDIN_FILENO);

            ::execvp (argv[0], argv.data());
            ::_exit (127);
        }

        if (pid > 0)
            programs.emplace_back (pid, logName);

        return pid;
    }

    // SIGTERM, and a wait for it to end (SIGKILL after a few seconds).
    void stopProgram (pid_t pid)
    {
        stopProcess (pid);

        for (auto it = programs.begin(); it != programs.end(); ++it)
            if (it->first == pid)
            {
                programs.erase (it);
                break;
            }
    }

    static bool isAlive (pid_t pid)
    {
        int status = 0;
        return pid > 0 && ::waitpid (pid, &status, WNOHANG) == 0;
    }

    // Runs a program to its end (at most timeoutMs) and gives its standard output.
    static std::string run (const juce::StringArray& args, int timeoutMs = 10000)
    {
        juce::ChildProcess process;

        if (! process.start (args, juce::ChildProcess::wantStdOut))
            return {};

        std::string output;
        const auto end = juce::Time::getMillisecondCounter() + (juce::uint32) timeoutMs;
        char buffer[4096];

        while (juce::Time::getMillisecondCounter() < end)
        {
            const auto n = process.readProcessOutput (buffer, sizeof (buffer));

            if (n <= 0)
                break;

            output.append (buffer, (size_t) n);
        }

        process.waitForProcessToFinish (juce::jmax (0, (int) (end - juce::Time::getMillisecondCounter())));
        return output;
    }

    static bool answers (const juce::StringArray& args, int timeoutMs = 5000)
    {
        juce::ChildProcess process;
        return process.start (args, 0) && process.waitForProcessToFinish (timeoutMs) && process.getExitCode() == 0;
    }

    //==============================================================================
    // The graph as pw-dump prints it.
    static PipeWireGraph graph()                        { return PipeWireGraph::read (5000); }

    // The graph's buffer size, in frames (clock.force-quantum): waits until
    // the graph runs with it.
    bool setQuantum (int frames)
    {
        run ({ "pw-metadata", "-n", "settings", "0", "clock.force-quantum", juce::String (frames) });
        return waitFor ([frames] { return graph().quantum == frames; }, 5000);
    }

    static bool waitFor (const std::function<bool()>& condition, int timeoutMs)
    {
        const auto end = juce::Time::getMillisecondCounter() + (juce::uint32) timeoutMs;

        while (! condition())
        {
            if (juce::Time::getMillisecondCounter() > end)
                return false;

            juce::Thread::sleep (20);
        }

        return true;
    }

    const std::string& runtimeFolder() const            { return runtime; }
    const std::string& logFolder() const                { return logs; }

    // A variable of the environment as it was before start(): e.g.
    // JACK_DEFAULT_SERVER, the test command's JACK server. Empty: unset.
    std::string environmentBefore (const std::string& name) const
    {
        const auto it = before.find (name);
        return it != before.end() ? it->second : std::string();
    }

    // The folder of PipeWire's libjack that pw-jack puts first; empty: none.
    static std::string jacklibraryFolder()
    {
        for (auto* folder : { "/usr/lib/x86_64-linux-gnu", "/usr/lib/aarch64-linux-gnu", "/usr/lib/arm-linux-gnueabihf", "/usr/lib64", "/usr/lib" })
        {
            const auto candidate = std::string (folder) + "/pipewire-0.3/jack";

            if (juce::File (candidate + "/libjack.so.0").existsAsFile())
                return candidate;
        }

        return {};
    }

private:
    static bool onPath (const char* program)
    {
        const juce::String path (std::getenv ("PATH"));

        for (const auto& folder : juce::StringArray::fromTokens (path, ":", ""))
            if (folder.isNotEmpty() && juce::File (folder).getChildFile (program).existsAsFile())
                return true;

        return false;
    }

    static void stopProcess (pid_t pid)
    {
        if (pid <= 0 || ::kill (pid, SIGTERM) != 0)
            return;

        for (int i = 0; i < 250; ++i)
        {
            int status = 0;
            const auto done = ::waitpid (pid, &status, WNOHANG);

            if (done == pid || (done < 0 && errno == ECHILD))
                return;

            juce::Thread::sleep (20);
        }

        ::kill (pid, SIGKILL);
        ::waitpid (pid, nullptr, 0);
    }

    std::string runtime, logs;
    std::map<std::string, std::string> before;
    std::vector<std::pair<pid_t, std::string>> programs;
    bool environmentSet = false, daemonRunning = false, sessionManagerRunning = false;
};
