#pragma once

#include <juce_core/juce_core.h>

// Bringing a WAV header in line with the audio that is really in the file.
namespace wavrepair
{
    // After a write failure (a full disk) a header can claim more sample data
    // than reached the disk: the data chunk keeps the whole frames that are
    // really there. True when the file is consistent afterwards (nothing to
    // do, or mended).
    bool trimToFileLength (const juce::File& wavFile);

    // After a crash or a power cut a header can declare less than the file
    // holds (it is brought up to date once a second): the data chunk takes
    // every whole frame up to the end of the file, a partial frame at the end
    // goes. Past 4 GiB the file becomes RF64 (JUCE's WAV files keep room for
    // that in their header). Returns the number of frames the file now
    // declares, or -1 when it is not a WAV file this can mend.
    juce::int64 fitToFileLength (const juce::File& wavFile);

    // Cuts a file whose header declares what it holds (see trimToFileLength)
    // to its first `frames` frames, when it holds more. Returns the frames it
    // declares then, or -1 when it is not a WAV file this can cut.
    juce::int64 cutToFrames (const juce::File& wavFile, juce::int64 frames);

    // The frames a WAV file's header declares, or -1 when it cannot be read.
    juce::int64 framesDeclared (const juce::File& wavFile);

    // True when the file begins as this program's take files do: RIFF or
    // RF64, WAVE, a JUNK (or ds64) chunk first that keeps room for the 64-bit
    // sizes, a PCM "fmt " of one channel, and the data chunk, with at most
    // the metadata chunks a recorder writes (bext, iXML, LIST, cue) between.
    // The recovery touches no other file.
    bool hasRecorderLayout (const juce::File& wavFile);
}
