#include "core/AlsaInputs.h"
#include "core/JackLibrary.h"
#include "core/PipeWireGraph.h"

#include <alsa/asoundlib.h>

#include <cerrno>
#include <csignal>
#include <cstdlib>
#include <string>
#include <tuple>
#include <utility>
#include <vector>

#include <fcntl.h>
#include <poll.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

namespace
{
    constexpr int probeTimeoutMs = 3000;

    std::string hintOf (const void* hint, const char* what)
    {
        char* text = snd_device_name_get_hint (hint, what);
        std::string s (text != nullptr ? text : "");
        ::free (text);
        return s;
    }

    void quiet (const char*, int, const char*, int, const char*, ...) {}

    // The plugin type of a PCM as the configuration defines it ("hw",
    // "asym", "jack", ...), or empty.
    std::string typeOf (const std::string& id)
    {
        snd_config_t* definition = nullptr;
        std::string type;

        if (snd_config_update() < 0 || snd_config == nullptr
            || snd_config_search_definition (snd_config, "pcm", id.c_str(), &definition) < 0)
            return type;

        snd_config_t* node = nullptr;
        const char* text = nullptr;

        if (snd_config_search (definition, "type", &node) >= 0 && snd_config_get_string (node, &text) >= 0 && text != nullptr)
            type = text;

        snd_config_delete (definition);
        return type;
    }

    bool isSoundServer (const std::string& type)
    {
        return type == "pipewire" || type == "pulse";
    }

    // The PCMs JUCE's "ALSA" device type lists as inputs, without opening
    // them: each one's name (id) and its description as JUCE shows it.
    std::vector<std::pair<std::string, std::string>> listedInputs()
    {
        std::vector<std::pair<std::string, std::string>> pcms;
        void** hints = nullptr;

        if (snd_device_name_hint (-1, "pcm", &hints) != 0)
            return pcms;

        for (auto** h = hints; *h != nullptr; ++h)
        {
            const auto id = hintOf (*h, "NAME");
            const auto ioid = hintOf (*h, "IOID");

            // As JUCE's enumerateAlsaPCMDevices() leaves them out.
            if (id.empty() || id.rfind ("default:", 0) == 0 || id.rfind ("sysdefault:", 0) == 0
                || id.rfind ("plughw:", 0) == 0 || id == "null" || ioid == "Output" || id.rfind ("dmix", 0) == 0)
                continue;

            auto name = hintOf (*h, "DESC");

            for (auto pos = name.find ('\n'); pos != std::string::npos; pos = name.find ('\n', pos))
                name.replace (pos, 1, "; ");

            pcms.emplace_back (id, name.empty() ? id : name);
        }

        snd_device_name_free_hint (hints);
        return pcms;
    }

    bool isSocket (const std::string& path)
    {
        struct stat st {};
        return ! path.empty() && ::stat (path.c_str(), &st) == 0 && S_ISSOCK (st.st_mode);
    }

    std::string environment (const char* name)
    {
        const char* value = std::getenv (name);
        return value != nullptr ? value : "";
    }

    // Where PulseAudio's clients find it (PipeWire's own PulseAudio server too).
    std::string pulseAudioSocket()
    {
        const auto server = environment ("PULSE_SERVER");

        if (server.rfind ("unix:", 0) == 0)
            return server.substr (5);

        if (const auto folder = environment ("PULSE_RUNTIME_PATH"); ! folder.empty())
            return folder + "/native";

        const auto runtime = environment ("XDG_RUNTIME_DIR");
        return runtime.empty() ? std::string() : runtime + "/pulse/native";
    }

    // False only when the PCM opens for capture and has no channel, or
    // cannot capture at all; a busy or absent device is given the benefit.
    bool canCapture (const std::string& id)
    {
        snd_pcm_t* pcm = nullptr;
        const int opened = snd_pcm_open (&pcm, id.c_str(), SND_PCM_STREAM_CAPTURE, SND_PCM_NONBLOCK);

        if (opened < 0)
            return opened == -EBUSY || opened == -EAGAIN || opened == -ENOENT || opened == -ENODEV || opened == -ENXIO;

        snd_pcm_hw_params_t* params = nullptr;
        unsigned int channels = 0;

        if (snd_pcm_hw_params_malloc (&params) == 0)
        {
            if (snd_pcm_hw_params_any (pcm, params) >= 0)
                snd_pcm_hw_params_get_channels_max (params, &channels);

            snd_pcm_hw_params_free (params);
        }

        snd_pcm_close (pcm);
        return channels > 0;
    }

    // One line per listed PCM: '+' or '-' (records or not), then its name as
    // JUCE's "ALSA" type shows it.
    std::string probeAll()
    {
        std::string lines;

        // ALSA prints why a PCM cannot open; here that is the expected answer.
        snd_lib_error_set_handler (quiet);

        for (const auto& [id, name] : listedInputs())
        {
            const auto type = typeOf (id);

            // A sound server's PCM is not opened: it is left out of the list
            // by its type alone (see soundServerEntries()).
            if (isSoundServer (type))
                continue;

            // The JACK plugin is not opened: in a copy of the recorder's
            // process it would reach the JACK server through the recorder's
            // own connection. It records whenever a JACK server runs.
            const bool records = type == "jack" || canCapture (id);
            lines += (records ? "+" : "-") + name + "\n";
        }

        return lines;
    }
}

namespace alsainputs
{
    SoundServerEntries soundServerEntries()
    {
        SoundServerEntries entries;
        bool defaultListed = false, pulseListed = false;

        auto add = [&entries] (const std::string& type, const std::string& name)
        {
            entries.names.addIfNotAlreadyThere (juce::String::fromUTF8 (name.c_str()));
            (type == "pipewire" ? entries.pipeWire : entries.pulseAudio) = true;
        };

        for (const auto& [id, name] : listedInputs())
        {
            defaultListed = defaultListed || id == "default";
            pulseListed = pulseListed || id == "pulse";

            if (const auto type = typeOf (id); isSoundServer (type))
                add (type, name);
        }

        // JUCE lists these two by names of its own when no hint shows them.
        for (const auto& [id, listed, juceName] : { std::make_tuple ("default", defaultListed, "Default ALSA Input"),
                                                    std::make_tuple ("pulse", pulseListed, "Pulseaudio input") })
            if (! listed)
                if (const auto type = typeOf (id); isSoundServer (type))
                    add (type, juceName);

        return entries;
    }

    devicetext::SoundServers soundServers()
    {
        devicetext::SoundServers servers;
        servers.pipeWireRuns = jacklibrary::pipeWireRuns();
        servers.pulseAudioRuns = isSocket (pulseAudioSocket());
        servers.pipeWireJackInstalled = jacklibrary::findPipeWireLibrary().isNotEmpty();
        return servers;
    }

    // PipeWire names a card's nodes after the card (its nick is the card's
    // name, its description begins with it: "USB Audio CODEC Analog Stereo").
    juce::String pipeWireEntryOf (const juce::String& name, const juce::StringArray& list)
    {
        juce::String cardName;

        for (const auto& [id, description] : listedInputs())
        {
            if (juce::String::fromUTF8 (description.c_str()) != name)
                continue;

            // "hw:CARD=PCH,DEV=0", "front:CARD=PCH,DEV=0", "hw:1,0"
            const juce::String pcm (id);
            auto card = pcm.fromFirstOccurrenceOf ("CARD=", false, false);

            if (card.isEmpty() && pcm.startsWith ("hw:"))
                card = pcm.fromFirstOccurrenceOf ("hw:", false, false);

            card = card.upToFirstOccurrenceOf (",", false, false);
            char* text = nullptr;
            const int index = card.isNotEmpty() ? snd_card_get_index (card.toRawUTF8()) : -1;

            if (index >= 0 && snd_card_get_name (index, &text) == 0 && text != nullptr)
                cardName = juce::String::fromUTF8 (text);

            ::free (text);
            break;
        }

        bool anyJack = false;

        for (const auto& item : list)
            anyJack = anyJack || item.startsWith ("JACK - ");

        if (cardName.isEmpty() || ! anyJack)
            return {};

        juce::StringArray entries;

        for (const auto& node : PipeWireGraph::read().nodes)
        {
            if (node.mediaClass != "Audio/Source" || (node.nick != cardName && ! node.description.startsWith (cardName)))
                continue;

            for (const auto& client : PipeWireGraph::jackClientNamesOf (node))
                if (list.contains ("JACK - " + client))
                    entries.addIfNotAlreadyThere ("JACK - " + client);
        }

        // Only an answer that is sure: one of the card's sources.
        return entries.size() == 1 ? entries[0] : juce::String();
    }

    // The probe opens every PCM, which loads the plugins they use (a sound
    // server's client library, with its own threads and libraries): it runs
    // in a child process of its own, so that none of it stays in the recorder.
    Probe startProbe()
    {
        int fds[2];

        if (::pipe2 (fds, O_CLOEXEC) != 0)
            return {};

        const pid_t child = ::fork();

        if (child == 0)
        {
            ::close (fds[0]);
            const auto lines = probeAll();
            size_t done = 0;

            while (done < lines.size())
            {
                const auto n = ::write (fds[1], lines.data() + done, lines.size() - done);

                if (n <= 0 && errno != EINTR)
                    break;

                done += n > 0 ? (size_t) n : 0;
            }

            ::_exit (0);
        }

        ::close (fds[1]);

        if (child < 0)
        {
            ::close (fds[0]);
            return {};
        }

        return { child, fds[0] };
    }

    juce::StringArray finishProbe (Probe probe)
    {
        juce::StringArray names, capturing;

        if (probe.child < 0)
            return names;

        const auto child = probe.child;
        std::string text;
        const auto giveUp = juce::Time::getMillisecondCounter() + (juce::uint32) probeTimeoutMs;

        for (;;)
        {
            const auto now = juce::Time::getMillisecondCounter();

            if (now >= giveUp)
            {
                ::kill (child, SIGKILL);   // a PCM that hangs: nothing is left out
                text.clear();
                break;
            }

            pollfd p { probe.fd, POLLIN, 0 };
            const auto ready = ::poll (&p, 1, (int) (giveUp - now));

            if (ready < 0 && errno != EINTR)
                break;

            // Nothing to read yet: never a read that waits past the time given.
            if (ready <= 0)
                continue;

            char buffer[4096];
            const auto n = ::read (probe.fd, buffer, sizeof (buffer));

            if (n > 0)
                text.append (buffer, (size_t) n);
            else if (n == 0 || errno != EAGAIN)
                break;
        }

        ::close (probe.fd);

        while (::waitpid (child, nullptr, 0) < 0 && errno == EINTR) {}

        for (auto& line : juce::StringArray::fromLines (juce::String::fromUTF8 (text.data(), (int) text.size())))
        {
            const auto name = line.substring (1).replace ("\t", "; ");

            if (line.startsWith ("+"))
                capturing.addIfNotAlreadyThere (name);
            else if (line.startsWith ("-"))
                names.addIfNotAlreadyThere (name);
        }

        // A name that one of its PCMs can record from stays.
        for (auto& name : capturing)
            names.removeString (name);

        return names;
    }

    juce::StringArray namesWithoutInputs()
    {
        return finishProbe (startProbe());
    }
}
