#pragma once

#include <juce_core/juce_core.h>

// How long a level meter holds what it showed, in the window and on the
// page alike: the highest level of the last peakMillis stays lit above the
// bar and then falls at peakFallPerSecond (bar heights per second); the clip
// mark stays clipMillis after the last over.
namespace meterhold
{
    inline constexpr juce::uint32 peakMillis = 2000;
    inline constexpr juce::uint32 clipMillis = 3000;
    inline constexpr float peakFallPerSecond = 0.5f;
}
