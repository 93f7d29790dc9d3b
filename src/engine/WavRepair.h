#pragma once

#include <juce_core/juce_core.h>

// After a write failure (a full disk) a WAV header can claim more sample data
// than reached the disk. This brings the header back in line with the file:
// the data chunk keeps the whole frames that are really there.
namespace wavrepair
{
    // True when the file is consistent afterwards (nothing to do, or mended).
    bool trimToFileLength (const juce::File& wavFile);
}
