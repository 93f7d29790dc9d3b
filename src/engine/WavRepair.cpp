#include "WavRepair.h"

#include <juce_audio_formats/juce_audio_formats.h>

namespace wavrepair
{
    namespace
    {
        // The file's first 64 KiB when it is a RIFF or RF64 WAVE file; empty
        // otherwise.
        juce::MemoryBlock waveHead (const juce::File& wavFile)
        {
            juce::MemoryBlock head;
            juce::FileInputStream in (wavFile);

            if (! in.openedOk() || in.readIntoMemoryBlock (head, juce::jmin ((juce::int64) 65536, wavFile.getSize())) < 12)
                return {};

            auto* d = static_cast<const char*> (head.getData());
            const juce::String riffId (d, 4);

            if ((riffId != "RIFF" && riffId != "RF64") || juce::String (d + 8, 4) != "WAVE")
                return {};

            return head;
        }

        // Where the audio begins in a WAV file's head, the size of its frames
        // and the room at the start kept for RF64's sizes.
        struct Layout
        {
            juce::int64 dataChunk = -1, padChunk = -1, padLength = 0;
            int blockAlign = 0;

            bool isValid() const noexcept   { return dataChunk >= 0 && blockAlign > 0; }
        };

        Layout layoutOf (const juce::MemoryBlock& head)
        {
            auto* d = static_cast<const char*> (head.getData());
            const auto headSize = (juce::int64) head.getSize();
            Layout layout;

            for (juce::int64 pos = 12; pos + 8 <= headSize;)
            {
                const juce::String id (d + pos, 4);
                const auto length = (juce::int64) juce::ByteOrder::littleEndianInt (d + pos + 4);

                if (id == "fmt " && pos + 8 + 14 <= headSize)
                    layout.blockAlign = juce::ByteOrder::littleEndianShort (d + pos + 8 + 12);
                else if ((id == "JUNK" || id == "ds64") && pos == 12)
                    layout.padChunk = pos, layout.padLength = length;

                if (id == "data")
                {
                    layout.dataChunk = pos;
                    break;
                }

                pos += 8 + length + (length & 1);
            }

            return layout;
        }
    }

    bool trimToFileLength (const juce::File& wavFile)
    {
        const auto fileSize = wavFile.getSize();
        const auto head = waveHead (wavFile);

        if (head.isEmpty())
            return false;

        auto* d = static_cast<const char*> (head.getData());
        const auto headSize = (juce::int64) head.getSize();
        const juce::String riffId (d, 4);

        // The data's size as the header declares it: in ds64 for RF64.
        juce::int64 ds64Data = -1;

        for (juce::int64 pos = 12; pos + 8 <= headSize;)
        {
            const juce::String id (d + pos, 4);
            const auto length = (juce::int64) juce::ByteOrder::littleEndianInt (d + pos + 4);

            if (id == "ds64" && pos + 8 + 16 <= headSize)
                ds64Data = (juce::int64) juce::ByteOrder::littleEndianInt64 (d + pos + 8 + 8);

            if (id == "data")
            {
                const auto declared = riffId == "RF64" ? ds64Data : length;
                const auto available = fileSize - (pos + 8);

                // Consistent: the data is there, with its pad byte when odd.
                if (declared >= 0 && declared + (declared & 1) <= available)
                    return true;

                // Whole frames of what reached the disk, the pad byte an odd
                // size needs, RIFF or RF64 sizes as the length needs.
                return fitToFileLength (wavFile) >= 0;
            }

            pos += 8 + length + (length & 1);
        }

        return false;
    }

    bool hasRecorderLayout (const juce::File& wavFile)
    {
        if (wavFile.isSymbolicLink() || ! wavFile.existsAsFile())
            return false;

        const auto head = waveHead (wavFile);

        if (head.isEmpty())
            return false;

        auto* d = static_cast<const char*> (head.getData());
        const auto headSize = (juce::int64) head.getSize();

        bool monoPcm = false;

        for (juce::int64 pos = 12; pos + 8 <= headSize;)
        {
            const juce::String id (d + pos, 4);
            const auto length = (juce::int64) juce::ByteOrder::littleEndianInt (d + pos + 4);

            if (pos == 12)
            {
                if (id != "JUNK" && id != "ds64")
                    return false;
            }
            else if (id == "fmt ")
            {
                if (length < 16 || pos + 8 + 16 > headSize)
                    return false;

                const auto format = juce::ByteOrder::littleEndianShort (d + pos + 8);
                const auto channels = juce::ByteOrder::littleEndianShort (d + pos + 10);
                monoPcm = (format == 1 || format == 0xfffe) && channels == 1;
            }
            else if (id == "data")
            {
                return monoPcm;
            }
            else if (id != "bext" && id != "iXML" && id != "LIST" && id != "cue " && id != "JUNK")
            {
                return false;
            }

            pos += 8 + length + (length & 1);
        }

        return false;
    }

    juce::int64 fitToFileLength (const juce::File& wavFile)
    {
        auto fileSize = wavFile.getSize();
        const auto head = waveHead (wavFile);

        if (head.isEmpty())
            return -1;

        auto* d = static_cast<const char*> (head.getData());
        const juce::String riffId (d, 4);
        const auto layout = layoutOf (head);

        if (! layout.isValid())
            return -1;

        const auto dataChunk = layout.dataChunk, padChunk = layout.padChunk, padLength = layout.padLength;
        const auto blockAlign = (juce::int64) layout.blockAlign;

        const auto dataStart = dataChunk + 8;
        const auto available = juce::jmax ((juce::int64) 0, fileSize - dataStart);
        const auto dataBytes = available - available % blockAlign;
        const auto frames = dataBytes / blockAlign;
        const bool rf64 = dataStart + dataBytes + 1 - 8 > (juce::int64) 0xffffffffLL;

        if (rf64 && padChunk < 0)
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

        fileSize = dataStart + dataBytes + (dataBytes & 1);

        if (rf64)
        {
            out.setPosition (0);
            out.write ("RF64", 4);
            out.writeInt (-1);

            // ds64 in the first chunk's room; whatever room is left stays JUNK.
            out.setPosition (padChunk);
            out.write ("ds64", 4);
            out.writeInt (28);
            out.writeInt64 (fileSize - 8);
            out.writeInt64 (dataBytes);
            out.writeInt64 (frames);
            out.writeInt (0);

            if (padLength > 28)
            {
                out.write ("JUNK", 4);
                out.writeInt ((int) (padLength - 28 - 8));
            }

            out.setPosition (dataChunk + 4);
            out.writeInt (-1);
        }
        else if (riffId == "RF64" && padChunk >= 0 && juce::String (d + padChunk, 4) == "ds64")
        {
            // A file that was RF64 stays so; its 64-bit sizes are updated.
            out.setPosition (padChunk + 8);
            out.writeInt64 (fileSize - 8);
            out.writeInt64 (dataBytes);
            out.writeInt64 (frames);
        }
        else
        {
            out.setPosition (4);
            out.writeInt ((int) (juce::uint32) (fileSize - 8));
            out.setPosition (dataChunk + 4);
            out.writeInt ((int) (juce::uint32) dataBytes);
        }

        out.flush();
        return out.getStatus().wasOk() ? frames : -1;
    }

    juce::int64 cutToFrames (const juce::File& wavFile, juce::int64 frames)
    {
        const auto head = waveHead (wavFile);

        if (head.isEmpty())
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
        std::unique_ptr<juce::AudioFormatReader> reader (wav.createReaderFor (new juce::FileInputStream (wavFile), true));
        return reader != nullptr ? reader->lengthInSamples : -1;
    }
}
