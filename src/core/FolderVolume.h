#pragma once

#include <juce_core/juce_core.h>

// Which volume a recording folder is on. A folder chosen on a stick, a card
// or a disk of its own is remembered with the place that volume was mounted
// at; when the stick is not in, the same path is an empty folder of the
// board's own card (or is not there at all), and a take must not go there.
namespace foldervolume
{
    // Where the volume holding `folder` (or the nearest folder of its path
    // that exists) is mounted: "/", "/media/stick", ...
    juce::String mountPointOf (const juce::File& folder);

    // What to remember of a folder chosen now: the mount point of its
    // volume, or empty when it is on the volume that holds the system.
    juce::String volumeToRemember (const juce::File& folder);

    // Why a take cannot go into `folder` now, in the user's words, or empty.
    // `volume` is what was remembered when it was chosen.
    juce::String awayReason (const juce::File& folder, const juce::String& volume);
}
