#pragma once

#include "logic/DeviceText.h"

#include <juce_core/juce_core.h>

// What the ALSA configuration offers for recording. JUCE lists every PCM the
// configuration names as an input unless its hint says "Output", without
// opening it: plugin devices that cannot capture (an "asym" with only a
// playback side, a "dmix", ...) then show up and fail with no channels.
namespace alsainputs
{
    // The PCMs of the desktop's sound servers among those listed: the
    // plugins of type "pipewire" (pipewire-alsa) and "pulse"
    // (libasound2-plugins), the "default" too when it is one of them. They
    // reach only the server's default source, most of their inputs silent,
    // and resample; opening one takes seconds. Found from the configuration
    // alone: none is opened.
    struct SoundServerEntries
    {
        juce::StringArray names;          // as JUCE's "ALSA" device type names them
        bool pipeWire = false, pulseAudio = false;
    };

    SoundServerEntries soundServerEntries();

    // Whether PipeWire and PulseAudio run (their sockets), and PipeWire's
    // own JACK library is installed.
    devicetext::SoundServers soundServers();

    // The item of `list` ("JACK - ...") that records, through PipeWire, from
    // the card behind a listed PCM named `name` as JUCE's "ALSA" device type
    // shows it ("USB Audio CODEC, USB Audio; Direct hardware device..."); empty
    // when there is none or it is not sure which. Reads PipeWire's graph
    // (pw-dump, a few milliseconds).
    juce::String pipeWireEntryOf (const juce::String& name, const juce::StringArray& list);

    // The descriptions (as JUCE's "ALSA" device type names them) of the
    // listed PCMs that offer no capture channel. A PCM that is busy, or
    // whose card is not there now, is not among them: it may record later.
    // The sound servers' PCMs are not opened, nor among them.
    juce::StringArray namesWithoutInputs();

    // The same in two steps. The probe runs in a child process (opening a
    // PCM loads the plugins it uses, with their threads and libraries); it
    // is made on the calling thread, where no other use of ALSA is half
    // done, and its answer can be waited for on another thread: a few
    // seconds at most, a PCM that hangs is given up.
    struct Probe
    {
        int child = -1, fd = -1;
    };

    Probe startProbe();
    juce::StringArray finishProbe (Probe);
}
