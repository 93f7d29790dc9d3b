#include "core/JackLibrary.h"
#include "core/PipeWireGraph.h"

#include <jack/jack.h>

#include <atomic>
#include <cerrno>
#include <cstdlib>
#include <cstring>
#include <mutex>

#include <dlfcn.h>
#include <fcntl.h>
#include <glob.h>
#include <gnu/libc-version.h>
#include <link.h>
#include <poll.h>
#include <signal.h>
#include <sys/socket.h>
#include <sys/stat.h>
#include <sys/un.h>
#include <sys/wait.h>
#include <unistd.h>

namespace jacklibrary
{
namespace
{
    // libjack's functions, opened with dlsym: the recorder links no libjack.
    using ClientOpen = jack_client_t* (*) (const char*, jack_options_t, jack_status_t*, ...);
    using ClientClose = int (*) (jack_client_t*);
    using GetPorts = const char** (*) (jack_client_t*, const char*, const char*, unsigned long);
    using FreeMemory = void (*) (void*);
    using Handler = void (*) (const char*);
    using SetHandler = void (*) (Handler);

    std::atomic<Choice> chosen { Choice::notChosen };
    std::once_flag choosing;

    constexpr const char* soname = "libjack.so.0";
    constexpr const char* pipeWireClientLibrary = "libpipewire-0.3.so.0";

    // The file a handle of dlopen() is, as the loader found it (a full path
    // for a library found by its soname).
    const char* fileOf (void* handle) noexcept
    {
        link_map* map = nullptr;

        if (handle == nullptr || ::dlinfo (handle, RTLD_DI_LINKMAP, &map) != 0 || map == nullptr)
            return nullptr;

        return map->l_name;
    }

    bool isPipeWirePath (const char* path) noexcept
    {
        return path != nullptr && std::strstr (path, "/pipewire-") != nullptr;
    }

    void quieten (void* jack) noexcept
    {
        for (auto* setter : { "jack_set_error_function", "jack_set_info_function" })
            if (auto* set = reinterpret_cast<SetHandler> (::dlsym (jack, setter)))
                set ([] (const char*) {});
    }

    //==============================================================================
    // What the child process found out about the libjack this process loads.
    struct Report
    {
        bool complete = false;        // the child answered in time
        bool library = false;         // a libjack.so.0 could be loaded
        bool pipeWire = false;        // it is PipeWire's
        bool serverAnswered = false;  // a JACK server took a client (JackNoStartServer)
    };

    // In the forked child: only the loader, libjack and plain C from here.
    Report checkInChild() noexcept
    {
        Report report;
        report.complete = true;

        const bool pipeWireBefore = ::dlopen (pipeWireClientLibrary, RTLD_LAZY | RTLD_NOLOAD) != nullptr;
        auto* jack = ::dlopen (soname, RTLD_LAZY);

        if (jack == nullptr)
            return report;

        report.library = true;

        // PipeWire's libjack, wherever it is installed, is a client of libpipewire.
        report.pipeWire = isPipeWirePath (fileOf (jack))
                          || (! pipeWireBefore && ::dlopen (pipeWireClientLibrary, RTLD_LAZY | RTLD_NOLOAD) != nullptr);

        if (report.pipeWire)
            return report;

        quieten (jack);

        // The server libjack chooses: JACK_DEFAULT_SERVER, else "default".
        auto open = reinterpret_cast<ClientOpen> (::dlsym (jack, "jack_client_open"));
        auto close = reinterpret_cast<ClientClose> (::dlsym (jack, "jack_client_close"));

        if (open != nullptr)
        {
            jack_status_t status {};

            if (auto* client = open ("VeltraJackCheck", JackNoStartServer, &status))
            {
                report.serverAnswered = true;

                if (close != nullptr)
                    close (client);
            }
        }

        return report;
    }

    // The check runs in a child process, so that neither the system's
    // libjack nor its threads stay in the recorder; a child that does not
    // answer within serverCheckMs (a JACK server that hangs) is killed.
    Report checkInChildProcess()
    {
        int fds[2];

        if (::pipe2 (fds, O_CLOEXEC) != 0)
            return {};

        const auto pid = ::fork();

        if (pid < 0)
        {
            ::close (fds[0]);
            ::close (fds[1]);
            return {};
        }

        if (pid == 0)
        {
            ::close (fds[0]);

            // libjack writes what it fails to reach to stderr.
            const int devNull = ::open ("/dev/null", O_WRONLY);

            if (devNull >= 0)
            {
                ::dup2 (devNull, STDOUT_FILENO);
                ::dup2 (devNull, STDERR_FILENO);
            }

            const auto report = checkInChild();
            [[maybe_unused]] const auto written = ::write (fds[1], &report, sizeof (report));
            ::_exit (0);
        }

        ::close (fds[1]);
        Report report;
        const auto deadline = juce::Time::getMillisecondCounter() + (juce::uint32) serverCheckMs;

        for (;;)
        {
            const auto now = juce::Time::getMillisecondCounter();
            pollfd readable { fds[0], POLLIN, 0 };
            const int ready = now < deadline ? ::poll (&readable, 1, (int) (deadline - now)) : 0;

            if (ready < 0 && errno == EINTR)
                continue;

            if (ready <= 0 || ::read (fds[0], &report, sizeof (report)) != (ssize_t) sizeof (report))
                report = {};

            break;
        }

        ::close (fds[0]);

        if (! report.complete)
            ::kill (pid, SIGKILL);

        while (::waitpid (pid, nullptr, 0) < 0 && errno == EINTR)
        {
        }

        // A child that hung or failed leaves no answer: most likely a JACK
        // server that did not answer.
        if (! report.complete)
            report.library = true;

        return report;
    }

    Choice decide()
    {
        // A libjack loaded already stays the one JUCE gets.
        if (auto* loaded = ::dlopen (soname, RTLD_LAZY | RTLD_NOLOAD))
        {
            const bool pipeWire = isPipeWirePath (fileOf (loaded));
            ::dlclose (loaded);

            if (pipeWire)
                return Choice::pipeWireAlready;

            return checkInChildProcess().serverAnswered ? Choice::jackServer : Choice::noServer;
        }

        const auto report = checkInChildProcess();

        if (report.pipeWire)
            return Choice::pipeWireAlready;

        if (report.serverAnswered)
            return Choice::jackServer;

        if (! pipeWireRuns())
            return report.library ? Choice::noServer : Choice::noLibrary;

        // Loaded for good, with its symbols global, as JUCE would load it.
        for (const auto& candidate : pipeWireLibraryCandidates())
            if (juce::File (candidate).existsAsFile() && ::dlopen (candidate.toRawUTF8(), RTLD_LAZY | RTLD_GLOBAL) != nullptr)
                return Choice::pipeWire;

        return Choice::pipeWireWithoutJack;
    }
}

//==============================================================================
Choice choose()
{
    std::call_once (choosing, [] { chosen = decide(); });
    return chosen;
}

Choice getChoice()
{
    return chosen;
}

bool usesPipeWire()
{
    const auto choice = getChoice();
    return choice == Choice::pipeWire || choice == Choice::pipeWireAlready || isPipeWireLibrary (loadedLibraryPath());
}

juce::String describe()
{
    return describe (getChoice());
}

juce::String describe (Choice choice)
{
    switch (choice)
    {
        case Choice::jackServer:
        {
            const juce::String server (std::getenv ("JACK_DEFAULT_SERVER"));
            return "JACK: the JACK server" + (server.isNotEmpty() && server != "default" ? " \"" + server + "\"" : juce::String())
                   + " (it was running when the recorder started)";
        }
        case Choice::pipeWire:            return "JACK: PipeWire's (no JACK server was running)";
        case Choice::pipeWireAlready:     return "JACK: PipeWire's (its JACK library is the one this program loads)";
        case Choice::noServer:            return "JACK: a JACK server once one runs (none was running when the recorder started, nor PipeWire)";
        case Choice::pipeWireWithoutJack: return "JACK: none (no JACK server was running, and PipeWire's JACK library is not installed: package pipewire-jack)";
        case Choice::noLibrary:           return "JACK: none (no JACK library is installed)";
        case Choice::notChosen:           break;
    }

    return "JACK: not chosen yet";
}

//==============================================================================
juce::String loadedLibraryPath()
{
    auto* loaded = ::dlopen (soname, RTLD_LAZY | RTLD_NOLOAD);

    if (loaded == nullptr)
        return {};

    const juce::String path (juce::CharPointer_UTF8 (fileOf (loaded)));
    ::dlclose (loaded);
    return path;
}

bool isPipeWireLibrary (const juce::String& path)
{
    return isPipeWirePath (path.toRawUTF8());
}

// Debian puts it in the multiarch folder of the system's libraries: the
// folder of the C library loaded (which may be /lib/<triplet>, the same
// folder as /usr/lib/<triplet>), then every multiarch folder (a foreign
// architecture's library does not load), then the folders other systems use.
juce::StringArray pipeWireLibraryCandidates()
{
    juce::StringArray candidates;
    const juce::String relative ("pipewire-0.3/jack/libjack.so.0");
    Dl_info info {};

    if (::dladdr (reinterpret_cast<void*> (&::gnu_get_libc_version), &info) != 0 && info.dli_fname != nullptr)
    {
        const auto folder = juce::File (juce::CharPointer_UTF8 (info.dli_fname)).getParentDirectory().getFullPathName();
        candidates.add (folder + "/" + relative);

        if (folder.startsWith ("/lib"))
            candidates.addIfNotAlreadyThere ("/usr" + folder + "/" + relative);
    }

    glob_t found {};

    if (::glob (("/usr/lib/*/" + relative).toRawUTF8(), 0, nullptr, &found) == 0)
        for (size_t i = 0; i < found.gl_pathc; ++i)
            candidates.addIfNotAlreadyThere (juce::CharPointer_UTF8 (found.gl_pathv[i]));

    ::globfree (&found);

    for (auto* folder : { "/usr/lib64/", "/usr/lib/" })
        candidates.addIfNotAlreadyThere (folder + relative);

    return candidates;
}

juce::String findPipeWireLibrary()
{
    for (const auto& candidate : pipeWireLibraryCandidates())
        if (juce::File (candidate).existsAsFile())
            return candidate;

    return {};
}

// As PipeWire's clients find their daemon: PIPEWIRE_REMOTE names the socket
// (a full path, or a name in the runtime folder), else "pipewire-0"; the
// runtime folder is PIPEWIRE_RUNTIME_DIR, else XDG_RUNTIME_DIR.
juce::String pipeWireSocket()
{
    const juce::String remote (std::getenv ("PIPEWIRE_REMOTE"));
    const auto name = remote.isNotEmpty() ? remote : juce::String ("pipewire-0");

    if (name.startsWithChar ('/'))
        return name;

    for (auto* variable : { "PIPEWIRE_RUNTIME_DIR", "XDG_RUNTIME_DIR" })
    {
        const juce::String folder (std::getenv (variable));

        if (folder.isNotEmpty())
            return folder + "/" + name;
    }

    return {};
}

// A socket left behind by a daemon that ended refuses the connection.
bool pipeWireRuns()
{
    const auto path = pipeWireSocket();
    struct stat info {};

    if (path.isEmpty() || ::stat (path.toRawUTF8(), &info) != 0 || ! S_ISSOCK (info.st_mode))
        return false;

    sockaddr_un address {};
    address.sun_family = AF_UNIX;

    if ((size_t) path.getNumBytesAsUTF8() >= sizeof (address.sun_path))
        return false;

    std::strcpy (address.sun_path, path.toRawUTF8());
    const int fd = ::socket (AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC, 0);

    if (fd < 0)
        return false;

    const bool connected = ::connect (fd, reinterpret_cast<const sockaddr*> (&address), sizeof (address)) == 0;
    ::close (fd);
    return connected;
}

//==============================================================================
bool clientsWithAudioOutputs (juce::StringArray& clients)
{
    clients.clear();
    auto* jack = ::dlopen (soname, RTLD_LAZY | RTLD_NOLOAD);

    if (jack == nullptr)
        return false;

    auto open = reinterpret_cast<ClientOpen> (::dlsym (jack, "jack_client_open"));
    auto close = reinterpret_cast<ClientClose> (::dlsym (jack, "jack_client_close"));
    auto getPorts = reinterpret_cast<GetPorts> (::dlsym (jack, "jack_get_ports"));
    auto freeMemory = reinterpret_cast<FreeMemory> (::dlsym (jack, "jack_free"));
    jack_client_t* client = nullptr;

    if (open != nullptr && close != nullptr && getPorts != nullptr)
    {
        jack_status_t status {};
        client = open ("VeltraJackScan", JackNoStartServer, &status);
    }

    if (client != nullptr)
    {
        if (auto** ports = getPorts (client, nullptr, JACK_DEFAULT_AUDIO_TYPE, JackPortIsOutput))
        {
            // A client's name is its ports' names up to the first ':', as JUCE reads it.
            for (auto** port = ports; *port != nullptr; ++port)
                clients.addIfNotAlreadyThere (juce::String (juce::CharPointer_UTF8 (*port)).upToFirstOccurrenceOf (":", false, false));

            if (freeMemory != nullptr)
                freeMemory (ports);
            else
                std::free (ports);
        }

        close (client);
    }

    ::dlclose (jack);
    return client != nullptr;
}

juce::StringArray recordableClients (const juce::StringArray& listed)
{
    juce::StringArray withAudio;

    // No client of our own could be opened: JUCE's list as it is.
    if (listed.isEmpty() || ! clientsWithAudioOutputs (withAudio))
        return listed;

    juce::StringArray kept;

    for (const auto& client : listed)
        if (withAudio.contains (client))
            kept.add (client);

    if (! kept.isEmpty() && usesPipeWire())
        if (const auto graph = PipeWireGraph::read(); graph.isRead)
            kept = graph.withoutPlaybackStreams (kept);

    return kept;
}
}
