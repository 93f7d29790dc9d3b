#include "AlsaInputs.h"

#include <alsa/asoundlib.h>

#include <cerrno>

namespace
{
    juce::String hintOf (const void* hint, const char* what)
    {
        char* text = snd_device_name_get_hint (hint, what);
        const auto s = juce::String::fromUTF8 (text != nullptr ? text : "");
        ::free (text);
        return s;
    }

    void quiet (const char*, int, const char*, int, const char*, ...) {}

    // False only when the PCM opens for capture and has no channel, or
    // cannot capture at all; a busy or absent device is given the benefit.
    bool canCapture (const juce::String& id)
    {
        snd_pcm_t* pcm = nullptr;
        const int opened = snd_pcm_open (&pcm, id.toRawUTF8(), SND_PCM_STREAM_CAPTURE, SND_PCM_NONBLOCK);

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
}

namespace alsainputs
{
    juce::StringArray namesWithoutInputs()
    {
        juce::StringArray names, capturing;
        void** hints = nullptr;

        if (snd_device_name_hint (-1, "pcm", &hints) != 0)
            return names;

        // ALSA prints why a PCM cannot open; here that is the expected answer.
        snd_lib_error_set_handler (quiet);

        for (auto** h = hints; *h != nullptr; ++h)
        {
            const auto id = hintOf (*h, "NAME");
            const auto ioid = hintOf (*h, "IOID");

            // As JUCE lists them: what it leaves out needs no probe.
            if (id.isEmpty() || id.startsWith ("default:") || id.startsWith ("sysdefault:")
                || id.startsWith ("plughw:") || id == "null" || ioid == "Output" || id.startsWith ("dmix"))
                continue;

            auto name = hintOf (*h, "DESC").replace ("\n", "; ");

            if (name.isEmpty())
                name = id;

            (canCapture (id) ? capturing : names).addIfNotAlreadyThere (name);
        }

        // A name that one of its PCMs can record from stays.
        for (auto& name : capturing)
            names.removeString (name);

        snd_lib_error_set_handler (nullptr);
        snd_device_name_free_hint (hints);
        return names;
    }
}
