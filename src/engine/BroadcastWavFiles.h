#pragma once

#include "engine/BroadcastWavText.h"

//==============================================================================
// A take's finished Broadcast WAV files on disk: markers appended after the
// audio, and what a file holds read back.
namespace bwf
{
    // Puts `markers` after the audio of a finished file as cue and labl
    // chunks (replacing any there), and brings the RIFF (or RF64) size up to
    // date; synced. True when done; nothing to do for no markers.
    bool appendMarkers (const juce::File& wavFile, const std::vector<Marker>& markers);

    // True when the file's header declares its audio and only whole chunks
    // follow it up to the end of the file (markers appended): the file was
    // finished, its header needs no mending.
    bool isComplete (const juce::File& wavFile);

    // Cuts off markers whose appending a crash cut short (a cue or LIST chunk
    // right after the declared audio that does not reach its end), so that
    // they are not taken for audio. True when it cut something.
    bool dropUnfinishedMarkers (const juce::File& wavFile);

    // A chunk's body from the file ("bext", "iXML", "cue ", ...); empty when
    // there is none.
    juce::MemoryBlock readChunk (const juce::File& wavFile, const char* id);

    // The markers in a file's cue and labl chunks.
    std::vector<Marker> readMarkers (const juce::File& wavFile);
}
