#pragma once

#include <juce_core/juce_core.h>

// What the recorder tells about its list of devices and about a device that
// does not open, where a desktop's sound server (PipeWire, PulseAudio) has a
// part in it: pure functions of what was found.
namespace devicetext
{
    // The sound servers of the machine, as far as they matter to the list.
    struct SoundServers
    {
        bool pipeWireRuns = false;            // its socket is there
        bool pipeWireJackInstalled = false;   // PipeWire's own JACK library (pipewire-jack)
        bool pulseAudioRuns = false;          // a PulseAudio server's socket is there (PipeWire's too)
    };

    // What the list says beside its items, or empty: why ALSA's entries of
    // the sound servers are not in it (those of PipeWire, those of
    // PulseAudio), and what to do when nothing can record.
    juce::String listNote (bool pipeWireEntriesLeftOut, bool pulseAudioEntriesLeftOut, bool listEmpty,
                           const SoundServers& servers);

    // Whether a device's error says that something else holds it: JUCE's
    // ALSA words for EBUSY, or ALSA's own ("Device or resource busy").
    bool saysBusy (const juce::String& error);

    // Whether an ALSA device that did not open is most likely held by
    // PipeWire: it is busy, and PipeWire runs.
    bool heldByPipeWire (const juce::String& item, const juce::String& error, const SoundServers& servers);

    // Why the device of list item `item` ("ALSA - ...", "JACK - ...") could
    // not be opened, with `error` as the device type gave it, and what to do.
    // pipeWireEntry: the list's item of the same card through PipeWire
    // ("JACK - ..."), empty when it is not known.
    juce::String openFailure (const juce::String& item, const juce::String& error, const SoundServers& servers,
                              const juce::String& pipeWireEntry);
}
