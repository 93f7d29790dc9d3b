#pragma once

#include <juce_core/juce_core.h>

#include <vector>

//==============================================================================
// The chunks of a RIFF or RF64 WAVE file, in order, as their headers declare
// them: the one walk over a file's chunks that the Broadcast WAV code and the
// repair share. The walk goes on to the end of what it is given (a whole file,
// or only its head) or to the first chunk that does not fit in it; that chunk
// is listed too, so that a file cut short still shows where its audio begins.
struct WavChunks
{
    struct Chunk
    {
        juce::String id;
        juce::int64 position = 0;   // of its header
        juce::int64 size = 0;       // of its body; a data chunk's in RF64 from ds64

        juce::int64 body() const noexcept   { return position + 8; }

        // Where the next chunk begins: a body of odd size has a pad byte.
        juce::int64 next() const noexcept   { return position + 8 + size + (size & 1); }
    };

    bool rf64 = false;
    juce::int64 length = 0;                 // the bytes walked: the file's size, or its head's
    juce::int64 ds64 = -1;                  // position of the ds64 chunk's header (first after WAVE), -1: none
    juce::int64 ds64DataSize = -1;          // the data size ds64 declares, -1: no ds64
    std::vector<Chunk> chunks;
    bool wholeChain = false;                // the last chunk (with its pad byte) ends exactly at `length`

    // The first chunk with the id, or null.
    const Chunk* find (const juce::String& id) const;

    // True when the chunk's body lies within what was walked.
    bool holds (const Chunk& c) const noexcept      { return c.position + 8 + c.size <= length; }

    // Walks the WAVE file in `in`, `size` bytes of it. False when it is no
    // RIFF or RF64 WAVE (or could not be read).
    static bool read (juce::InputStream& in, juce::int64 size, WavChunks& result);
    static bool read (const juce::File& file, WavChunks& result);

    // The chunks from `from` up to `end` of `in` (a RIFF list's body, such
    // as LIST adtl's labl chunks), walked as the file's own.
    static std::vector<Chunk> list (juce::InputStream& in, juce::int64 from, juce::int64 end, bool* wholeChain = nullptr);
};
