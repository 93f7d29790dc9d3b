#pragma once

#include <juce_audio_basics/juce_audio_basics.h>

// A block of one channel into a ring's two free stretches (the ring's end,
// then its start): `size1` samples at `start1`, then `size2` at `start2`;
// silence where the channel has no samples (src null).
inline void copyIntoRing (float* dest, int start1, int size1, int start2, int size2, const float* src) noexcept
{
    if (src != nullptr)
    {
        juce::FloatVectorOperations::copy (dest + start1, src, size1);

        if (size2 > 0)
            juce::FloatVectorOperations::copy (dest + start2, src + size1, size2);
    }
    else
    {
        juce::FloatVectorOperations::clear (dest + start1, size1);

        if (size2 > 0)
            juce::FloatVectorOperations::clear (dest + start2, size2);
    }
}
