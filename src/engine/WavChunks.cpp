#include "engine/WavChunks.h"

const WavChunks::Chunk* WavChunks::find (const juce::String& id) const
{
    for (auto& c : chunks)
        if (c.id == id)
            return &c;

    return nullptr;
}

namespace
{
    // The walk itself; `dataSize` (when not negative) is the data chunk's
    // size in place of its header's (RF64's). False when a header that lies
    // within `end` could not be read.
    bool walk (juce::InputStream& in, juce::int64 from, juce::int64 end, juce::int64 dataSize,
               std::vector<WavChunks::Chunk>& chunks, bool& wholeChain)
    {
        chunks.clear();
        wholeChain = false;

        for (auto pos = from; pos + 8 <= end;)
        {
            char header[8];

            if (! in.setPosition (pos) || in.read (header, 8) != 8)
                return false;

            WavChunks::Chunk c { juce::String (header, 4), pos, (juce::int64) juce::ByteOrder::littleEndianInt (header + 4) };

            if (c.id == "data" && dataSize >= 0)
                c.size = dataSize;

            chunks.push_back (c);

            if (c.next() > end)
                break;

            wholeChain = c.next() == end;
            pos = c.next();
        }

        return true;
    }
}

std::vector<WavChunks::Chunk> WavChunks::list (juce::InputStream& in, juce::int64 from, juce::int64 end, bool* wholeChain)
{
    bool whole = false;
    std::vector<Chunk> chunks;
    walk (in, from, end, -1, chunks, whole);

    if (wholeChain != nullptr)
        *wholeChain = whole;

    return chunks;
}

bool WavChunks::read (juce::InputStream& in, juce::int64 size, WavChunks& result)
{
    result = {};
    result.length = size;
    char head[20];

    if (size < 12 || ! in.setPosition (0) || in.read (head, 12) != 12)
        return false;

    const juce::String riff (head, 4);

    if ((riff != "RIFF" && riff != "RF64") || juce::String (head + 8, 4) != "WAVE")
        return false;

    result.rf64 = riff == "RF64";

    // ds64, where there is one, comes first: its sizes stand for RF64's.
    if (size >= 20 && in.read (head + 12, 8) == 8 && juce::String (head + 12, 4) == "ds64")
    {
        result.ds64 = 12;
        in.readInt64();   // the RIFF size

        if (size >= 36)
            result.ds64DataSize = in.readInt64();
    }

    return walk (in, 12, size, result.rf64 ? result.ds64DataSize : -1, result.chunks, result.wholeChain);
}

bool WavChunks::read (const juce::File& file, WavChunks& result)
{
    juce::FileInputStream in (file);
    return in.openedOk() && read (in, file.getSize(), result);
}
