#include "WavRepair.h"

namespace wavrepair
{
    bool trimToFileLength (const juce::File& wavFile)
    {
        juce::MemoryBlock head;
        const auto fileSize = wavFile.getSize();

        {
            juce::FileInputStream in (wavFile);

            if (! in.openedOk() || in.readIntoMemoryBlock (head, juce::jmin ((juce::int64) 65536, fileSize)) < 12)
                return false;
        }

        auto* d = static_cast<const char*> (head.getData());
        const auto headSize = (juce::int64) head.getSize();

        if (juce::String (d, 4) != "RIFF" || juce::String (d + 8, 4) != "WAVE")
            return false;

        int blockAlign = 0;

        for (juce::int64 pos = 12; pos + 8 <= headSize;)
        {
            const juce::String id (d + pos, 4);
            const auto length = (juce::int64) juce::ByteOrder::littleEndianInt (d + pos + 4);

            if (id == "fmt " && pos + 8 + 14 <= headSize)
                blockAlign = juce::ByteOrder::littleEndianShort (d + pos + 8 + 12);

            if (id == "data")
            {
                const auto dataStart = pos + 8;
                const auto available = fileSize - dataStart;

                if (length <= available)
                    return true;

                if (blockAlign <= 0)
                    return false;

                const auto kept = available - available % blockAlign;

                juce::FileOutputStream out (wavFile);

                if (! out.openedOk())
                    return false;

                out.setPosition (4);
                out.writeInt ((int) (dataStart + kept - 8));
                out.setPosition (pos + 4);
                out.writeInt ((int) kept);
                out.setPosition (dataStart + kept);
                out.flush();
                return out.truncate().wasOk() && ! out.getStatus().failed();
            }

            pos += 8 + length + (length & 1);
        }

        return false;
    }
}
