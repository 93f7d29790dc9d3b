#pragma once

#include <juce_core/juce_core.h>

// What the ALSA configuration offers for recording. JUCE lists every PCM the
// configuration names as an input unless its hint says "Output", without
// opening it: plugin devices that cannot capture (an "asym" with only a
// playback side, a "dmix", ...) then show up and fail with no channels.
namespace alsainputs
{
    // The descriptions (as JUCE's "ALSA" device type names them) of the
    // listed PCMs that offer no capture channel. A PCM that is busy, or
    // whose card is not there now, is not among them: it may record later.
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
