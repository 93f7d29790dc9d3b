/*
 * Adds cue points and labels to a WAV file whose audio is already written, cuts off ones left
 * half-written, and reads chunks and markers back. No state is held between calls: the chunk
 * layout is parsed from the file again, and the edits work from the offsets found there. Appending
 * writes the chunks first and the size in the header last; the completeness test and the cutting
 * go by whether the chain of chunks is whole.
 */
#include "engine/BroadcastWavFiles.h"
#include "engine/WavChunks.h"

#include <cstring>

namespace bwf
{
bool appendMarkers (const juce::File& wavFile, const std::vector<Marker>& markers)
{
    if (markers.empty())
        return true;

    WavChunks layout;

    if (! WavChunks::read (wavFile, layout))
        return false;

    const auto* data = layout.find ("data");

    if (data == nullptr || (layout.rf64 && layout.ds64 < 0))
        return false;

    const auto dataEnd = data->next();

    if (dataEnd > layout.length)
        return false;

    // Only the markers within the audio the file holds.
    std::vector<Marker> within;

    // The bytes per frame are at offset 12 of the fmt body, hence the 14 bytes needed. With 3
    // bytes a frame and 300 bytes of audio, a marker at 100, the very end, is kept and one at 101
    // is left out.
    if (const auto fmt = readChunk (wavFile, "fmt "); fmt.getSize() >= 14)
    {
        const auto blockAlign = (juce::int64) juce::ByteOrder::littleEndianShort (static_cast<const char*> (fmt.getData()) + 12);

        for (auto& m : markers)
            if (blockAlign > 0 && m.position * blockAlign <= data->size)
                within.push_back (m);
    }

    // The file is left untouched here, with whatever markers it already has.
    if (within.empty())
        return true;

    const auto chunks = markerChunks (within);
    const auto newSize = dataEnd + (juce::int64) chunks.getSize();

    // A plain RIFF size has 32 bits. Checked before the file is opened for writing, so a refusal
    // changes nothing.
    if (! layout.rf64 && newSize - 8 > (juce::int64) 0xffffffffLL)
        return false;

    juce::FileOutputStream out (wavFile);

    if (! out.openedOk())
        return false;

    out.setPosition (dataEnd);
    out.write (chunks.getData(), chunks.getSize());
    out.flush();

    // Cuts at the write position, just past the new chunks, so no tail of longer, older chunks
    // stays behind.
    if (! out.truncate().wasOk())
        return false;

    if (layout.rf64)
    {
        // The 64-bit size comes first in the ds64 body, after the 8 bytes of chunk header. It
        // leaves out the file's first 8 bytes: a file of 1144 bytes stores 1136.
        out.setPosition (layout.ds64 + 8);
        out.writeInt64 (newSize - 8);
    }
    else
    {
        out.setPosition (4);
        out.writeInt ((int) (juce::uint32) (newSize - 8));
    }

    out.flush();
    return out.getStatus().wasOk();
}

bool isComplete (const juce::File& wavFile)
{
    WavChunks layout;

    if (! WavChunks::read (wavFile, layout) || ! layout.wholeChain)
        return false;

    bool afterData = false;

    for (auto& c : layout.chunks)
    {
        // Only a cue chunk after the audio counts: one before it, or a whole file with no cue
        // chunk, gives false.
        if (afterData && c.id == "cue ")
            return true;

        afterData = afterData || c.id == "data";
    }

    return false;
}

bool dropUnfinishedMarkers (const juce::File& wavFile)
{
    WavChunks layout;

    if (! WavChunks::read (wavFile, layout) || layout.wholeChain)
        return false;

    for (size_t i = 0; i + 1 < layout.chunks.size(); ++i)
    {
        if (layout.chunks[i].id != "data")
            continue;

        // Only the chunk right after the audio is looked at. When a whole cue chunk is followed by
        // a cut-off LIST, the cut is made at the cue chunk and both go.
        const auto& next = layout.chunks[i + 1];

        if (next.id != "cue " && next.id != "LIST")
            return false;

        juce::FileOutputStream out (wavFile);

        if (! out.openedOk() || ! out.setPosition (next.position))
            return false;

        out.flush();
        return out.truncate().wasOk();
    }

    return false;
}

juce::MemoryBlock readChunk (const juce::File& wavFile, const char* id)
{
    WavChunks layout;
    juce::MemoryBlock body;

    if (! WavChunks::read (wavFile, layout))
        return body;

    // The audio itself is never loaded through here: asking for "data" gives an empty block, as
    // does a chunk that runs past the end of the file.
    if (const auto* c = layout.find (id); c != nullptr && c->id != "data" && layout.holds (*c))
    {
        juce::FileInputStream in (wavFile);
        in.setPosition (c->position + 8);
        in.readIntoMemoryBlock (body, (juce::int64) c->size);
    }

    return body;
}

std::vector<Marker> readMarkers (const juce::File& wavFile)
{
    std::vector<Marker> markers;
    std::vector<int> ids;
    const auto cue = readChunk (wavFile, "cue ");
    const auto* c = static_cast<const char*> (cue.getData());

    if (cue.getSize() >= 4)
    {
        const auto count = (size_t) juce::ByteOrder::littleEndianInt (c);

        // The count comes from the file, so the body's size limits it too: 52 bytes hold two
        // points (4 + 2 * 24), whatever the count says.
        for (size_t i = 0; i < count && 4 + (i + 1) * 24 <= cue.getSize(); ++i)
        {
            const auto* p = c + 4 + i * 24;
            ids.push_back ((int) juce::ByteOrder::littleEndianInt (p));
            markers.push_back ({ (juce::int64) juce::ByteOrder::littleEndianInt (p + 20), {} });
        }
    }

    // The labl texts in the LIST adtl chunk.
    WavChunks layout;

    if (WavChunks::read (wavFile, layout))
    {
        juce::FileInputStream in (wavFile);

        for (auto& chunk : layout.chunks)
        {
            if (chunk.id != "LIST" || ! layout.holds (chunk))
                continue;

            juce::MemoryBlock body;
            in.setPosition (chunk.position + 8);
            in.readIntoMemoryBlock (body, chunk.size);
            const auto* b = static_cast<const char*> (body.getData());

            if (body.getSize() < 4 || juce::String (b, 4) != "adtl")
                continue;

            // Reads from body without copying it, so body has to outlive the stream.
            juce::MemoryInputStream labels (body, false);

            for (auto& labl : WavChunks::list (labels, 4, (juce::int64) body.getSize()))
            {
                const auto length = (size_t) labl.size;
                const auto pos = (size_t) labl.position;

                if (labl.id == "labl" && pos + 8 + length <= body.getSize() && length >= 4)
                {
                    const auto id = (int) juce::ByteOrder::littleEndianInt (b + pos + 8);
                    const auto text = juce::String::fromUTF8 (b + pos + 12, (int) strnlen (b + pos + 12, length - 4));

                    // ids and markers run in parallel. Points sharing an id all get the text, and
                    // a label whose id has no point is dropped.
                    for (size_t i = 0; i < ids.size(); ++i)
                        if (ids[i] == id)
                            markers[i].label = text;
                }
            }
        }
    }

    return markers;
}
}
