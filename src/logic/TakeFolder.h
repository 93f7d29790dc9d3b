#pragma once

#include <juce_core/juce_core.h>

// Where a take's files go: the sub-folder <prefix> of the recording folder,
// or, when a take must not replace files that are there, the first of
// <prefix>-2, <prefix>-3, ... that does not exist yet. The files keep their
// usual names inside it.
namespace takefolder
{
    // What a prefix may hold, as the window's prefix editor allows it:
    // nothing that could leave the recording folder.
    constexpr int maxPrefixLength = 20;
    inline const char* const prefixCharacters = "ABCDEFGHIJKLMNOPQRSTUVWXYZabcdefghijklmnopqrstuvwxyz0123456789-_";

    juce::File firstFree (const juce::File& recordingFolder, const juce::String& prefix);
}
