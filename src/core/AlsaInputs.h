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
}
