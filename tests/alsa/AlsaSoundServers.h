/*
 * The desktop's sound servers as ALSA shows them, for tests: the test
 * asoundrc (AlsaTestDevice.h) with pipewire-alsa's PCMs ("pipewire", and the
 * "default" that goes to PipeWire) and the PulseAudio plugin's ("pulse"), as
 * a Raspberry Pi desktop has them. pipewire-alsa is installed on the test
 * machines without its /etc/alsa/conf.d links, so only a test that writes
 * such an asoundrc sees them.
 *
 * Also "canaries": a PCM of each server's type whose server is a socket the
 * test listens on, so that it sees whether anything opened one.
 *
 * An asoundrc is swapped in by renaming a new file over the old one (ALSA
 * reads its configuration again when the file's inode changes, also within
 * the second), and put back the same way.
 */
#pragma once

#include "AlsaTestDevice.h"

#include <cstdio>
#include <cstdlib>
#include <fstream>
#include <sstream>
#include <string>
#include <utility>

#include <poll.h>
#include <sys/socket.h>
#include <sys/un.h>
#include <unistd.h>

namespace alsatest
{
    constexpr const char* pipeWireDescription = "PipeWire Sound Server";
    constexpr const char* pipeWireDefaultDescription = "Default ALSA Output (currently PipeWire Media Server)";
    constexpr const char* pulseDescription = "PulseAudio Sound Server";
    constexpr const char* pipeWireCanaryDescription = "Veltra PipeWire Canary";
    constexpr const char* pulseCanaryDescription = "Veltra PulseAudio Canary";

    /** pipewire-alsa's and the PulseAudio plugin's definitions, as the
        desktop's /etc/alsa/conf.d links would bring them. */
    inline std::string soundServerIncludes()
    {
        return "\n# The desktop's sound servers, as pipewire-alsa and libasound2-plugins define them.\n"
               "<confdir:alsa.conf.d/50-pipewire.conf>\n"
               "<confdir:alsa.conf.d/99-pipewire-default.conf>\n"
               "<confdir:alsa.conf.d/50-pulseaudio.conf>\n";
    }

    /** A PCM of PipeWire's type whose daemon is the socket `pipeWireName`
        (in the runtime folder), and one of PulseAudio's whose server is the
        socket at `pulsePath`. */
    inline std::string canaries (const std::string& pipeWireName, const std::string& pulsePath)
    {
        return "\npcm.veltra_pipewire_canary {\n"
               "    type pipewire\n"
               "    server \"" + pipeWireName + "\"\n"
               "    hint { show on description \"" + pipeWireCanaryDescription + "\" }\n"
               "}\n"
               "pcm.veltra_pulse_canary {\n"
               "    type pulse\n"
               "    server \"unix:" + pulsePath + "\"\n"
               "    hint { show on description \"" + pulseCanaryDescription + "\" }\n"
               "}\n";
    }

    inline bool replaceFile (const std::string& path, const std::string& text)
    {
        const auto fresh = path + ".new";
        std::FILE* f = std::fopen (fresh.c_str(), "w");

        if (f == nullptr)
            return false;

        const bool written = std::fwrite (text.data(), 1, text.size(), f) == text.size();
        return std::fclose (f) == 0 && written && std::rename (fresh.c_str(), path.c_str()) == 0;
    }

    /** A file's text swapped in for as long as it lives, then the old one back. */
    class ScopedFile
    {
    public:
        ScopedFile (std::string filePath, const std::string& text) : path (std::move (filePath))
        {
            std::ifstream in (path);
            existed = in.is_open();

            if (existed)
            {
                std::stringstream old;
                old << in.rdbuf();
                before = old.str();
            }

            ok = replaceFile (path, text);
        }

        ~ScopedFile()
        {
            if (existed)
                replaceFile (path, before);
            else
                ::unlink (path.c_str());
        }

        ScopedFile (const ScopedFile&) = delete;
        ScopedFile& operator= (const ScopedFile&) = delete;

        bool ok = false;

    private:
        std::string path, before;
        bool existed = false;
    };

    /** A socket that listens and never answers: whether anything connected. */
    class SocketCanary
    {
    public:
        explicit SocketCanary (std::string socketPath) : path (std::move (socketPath))
        {
            ::unlink (path.c_str());
            sockaddr_un address {};
            address.sun_family = AF_UNIX;

            if (path.size() >= sizeof (address.sun_path))
                return;

            path.copy (address.sun_path, path.size());
            fd = ::socket (AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC, 0);

            if (fd >= 0 && (::bind (fd, reinterpret_cast<const sockaddr*> (&address), sizeof (address)) != 0 || ::listen (fd, 8) != 0))
            {
                ::close (fd);
                fd = -1;
            }
        }

        ~SocketCanary()
        {
            if (fd >= 0)
                ::close (fd);

            ::unlink (path.c_str());
        }

        SocketCanary (const SocketCanary&) = delete;
        SocketCanary& operator= (const SocketCanary&) = delete;

        bool listens() const   { return fd >= 0; }

        /** A connection waits to be accepted: something opened the PCM. */
        bool wasConnected() const
        {
            pollfd p { fd, POLLIN, 0 };
            return fd >= 0 && ::poll (&p, 1, 0) > 0;
        }

    private:
        std::string path;
        int fd = -1;
    };
}
