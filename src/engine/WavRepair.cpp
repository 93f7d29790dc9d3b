#include "engine/WavRepair.h"
#include "engine/WavChunks.h"

#include <juce_audio_formats/juce_audio_formats.h>

namespace wavrepair
{
    namespace
    {
        // A WAV file's head: its first 64 KiB and the chunks whose headers lie
        // in them.
        struct Head
        {
            juce::MemoryBlock bytes;
            WavChunks chunks;

            const char* data() const noexcept   { return static_cast<const char*> (bytes.getData()); }
            juce::int64 size() const noexcept   { return (juce::int64) bytes.getSize(); }
        };

        // False when the file is no RIFF or RF64 WAVE file.
        bool readHead (const juce::File& wavFile, Head& head)
        {
            juce::FileInputStream in (wavFile);

            if (! in.openedOk() || in.readIntoMemoryBlock (head.bytes, juce::jmin ((juce::int64) 65536, wavFile.getSize())) < 12)
                return false;

            juce::MemoryInputStream headIn (head.bytes, false);
            return WavChunks::read (headIn, head.size(), head.chunks);
        }

        // Where the audio begins in a WAV file's head, the size of its frames
        // and the room at the start kept for RF64's sizes.
        struct Layout
        {
            // Chunk positions are those of the chunk's id, so its length is 4 bytes on and its
            // contents 8; -1 means not found. padLength leaves out that 8-byte header.
            juce::int64 dataChunk = -1, padChunk = -1, padLength = 0;
            int blockAlign = 0;

            bool isValid() const noexcept   { return dataChunk >= 0 && blockAlign > 0; }
        };

        Layout layoutOf (const Head& head)
        {
            Layout layout;

            for (auto& c : head.chunks.chunks)
            {
                if (c.id == "fmt " && c.body() + 14 <= head.size())
                    layout.blockAlign = juce::ByteOrder::littleEndianShort (head.data() + c.body() + 12);
                else if ((c.id == "JUNK" || c.id == "ds64") && c.position == 12)
                    layout.padChunk = c.position, layout.padLength = c.size;

                if (c.id == "data")
                {
                    layout.dataChunk = c.position;
                    break;
                }
            }

            return layout;
        }

        // A whole fmt chunk in the head of PCM (or its extensible form) of
        // one channel, as a recorder's take files have.
        bool isMonoPcm (const Head& head, const WavChunks::Chunk& fmt)
        {
            const auto format = juce::ByteOrder::littleEndianShort (head.data() + fmt.body());
            const auto channels = juce::ByteOrder::littleEndianShort (head.data() + fmt.body() + 2);
            return (format == 1 || format == 0xfffe) && channels == 1;
        }
    }

    bool trimToFileLength (const juce::File& wavFile)
    {
        Head head;

        if (! readHead (wavFile, head))
            return false;

        const auto& chunks = head.chunks;

        if (const auto* data = chunks.find ("data"))
        {
            // The data's size as the header declares it: in ds64 for RF64.
            const auto declared = chunks.rf64 && chunks.ds64 < 0 ? (juce::int64) -1 : data->size;
            const auto available = wavFile.getSize() - data->body();

            // Consistent: the data is there, with its pad byte when odd.
            if (declared >= 0 && declared + (declared & 1) <= available)
                return true;

            // Whole frames of what reached the disk, the pad byte an odd
            // size needs, RIFF or RF64 sizes as the length needs.
            return fitToFileLength (wavFile) >= 0;
        }

        return false;
    }

    bool hasRecorderLayout (const juce::File& wavFile)
    {
        if (wavFile.isSymbolicLink() || ! wavFile.existsAsFile())
            return false;

        Head head;

        if (! readHead (wavFile, head))
            return false;

        bool monoPcm = false;

        for (auto& c : head.chunks.chunks)
        {
            if (c.position == 12)
            {
                if (c.id != "JUNK" && c.id != "ds64")
                    return false;
            }
            else if (c.id == "fmt ")
            {
                if (c.size < 16 || c.body() + 16 > head.size())
                    return false;

                monoPcm = isMonoPcm (head, c);
            }
            else if (c.id == "data")
            {
                return monoPcm;
            }
            else if (c.id != "bext" && c.id != "iXML" && c.id != "LIST" && c.id != "cue " && c.id != "JUNK")
            {
                return false;
            }
        }

        return false;
    }

    namespace
    {
        // The header of a file cut to `dataBytes` of audio (and the pad byte
        // an odd size needs): RF64 past 4 GiB, with ds64 in the first
        // chunk's room, whatever room is left staying JUNK.
        void writeRf64Sizes (juce::FileOutputStream& out, const Layout& layout, juce::int64 fileSize,
                             juce::int64 dataBytes, juce::int64 frames)
        {
            out.setPosition (0);
            out.write ("RF64", 4);
            out.writeInt (-1);

            out.setPosition (layout.padChunk);
            out.write ("ds64", 4);
            out.writeInt (28);
            out.writeInt64 (fileSize - 8);
            out.writeInt64 (dataBytes);
            out.writeInt64 (frames);
            out.writeInt (0);

            if (layout.padLength > 28)
            {
                out.write ("JUNK", 4);
                out.writeInt ((int) (layout.padLength - 28 - 8));
            }

            out.setPosition (layout.dataChunk + 4);
            out.writeInt (-1);
        }

        void writeSizes (juce::FileOutputStream& out, const Head& head, const Layout& layout, bool rf64,
                         juce::int64 fileSize, juce::int64 dataBytes, juce::int64 frames)
        {
            if (rf64)
            {
                writeRf64Sizes (out, layout, fileSize, dataBytes, frames);
            }
            else if (head.chunks.rf64 && layout.padChunk >= 0 && juce::String (head.data() + layout.padChunk, 4) == "ds64")
            {
                // A file that was RF64 stays so; its 64-bit sizes are updated.
                out.setPosition (layout.padChunk + 8);
                out.writeInt64 (fileSize - 8);
                out.writeInt64 (dataBytes);
                out.writeInt64 (frames);
            }
            else
            {
                out.setPosition (4);
                out.writeInt ((int) (juce::uint32) (fileSize - 8));
                out.setPosition (layout.dataChunk + 4);
                out.writeInt ((int) (juce::uint32) dataBytes);
            }
        }
    }

    juce::int64 fitToFileLength (const juce::File& wavFile)
    {
        Head head;

        if (! readHead (wavFile, head))
            return -1;

        const auto layout = layoutOf (head);

        if (! layout.isValid())
            return -1;

        const auto blockAlign = (juce::int64) layout.blockAlign;
        const auto dataStart = layout.dataChunk + 8;
        const auto available = juce::jmax ((juce::int64) 0, wavFile.getSize() - dataStart);
        const auto dataBytes = available - available % blockAlign;
        const auto frames = dataBytes / blockAlign;
        const bool rf64 = dataStart + dataBytes + 1 - 8 > (juce::int64) 0xffffffffLL;

        if (rf64 && layout.padChunk < 0)
            return -1; // no room for the 64-bit sizes

        juce::FileOutputStream out (wavFile);

        if (! out.openedOk())
            return -1;

        // Whole frames only, and the pad byte a chunk of odd length needs.
        out.setPosition (dataStart + dataBytes);

        if ((dataBytes & 1) != 0)
            out.writeByte (0);

        out.flush();

        if (! out.truncate().wasOk())
            return -1;

        writeSizes (out, head, layout, rf64, dataStart + dataBytes + (dataBytes & 1), dataBytes, frames);
        out.flush();
        return out.getStatus().wasOk() ? frames : -1;
    }

    juce::int64 cutToFrames (const juce::File& wavFile, juce::int64 frames)
    {
        Head head;

        if (! readHead (wavFile, head))
            return -1;

        const auto layout = layoutOf (head);

        if (! layout.isValid())
            return -1;

        // The frames past the cut go (and what followed them), then the
        // header declares what is left.
        const auto end = layout.dataChunk + 8 + juce::jmax ((juce::int64) 0, frames) * layout.blockAlign;

        if (end < wavFile.getSize())
        {
            juce::FileOutputStream out (wavFile);

            if (! out.openedOk() || ! out.setPosition (end) || ! out.truncate().wasOk())
                return -1;
        }

        return fitToFileLength (wavFile);
    }

    juce::int64 framesDeclared (const juce::File& wavFile)
    {
        juce::WavAudioFormat wav;
        // The reader owns the stream once made; the true has JUCE delete the stream when no reader
        // can be made.
        std::unique_ptr<juce::AudioFormatReader> reader (wav.createReaderFor (new juce::FileInputStream (wavFile), true));
        return reader != nullptr ? reader->lengthInSamples : -1;
    }
}
