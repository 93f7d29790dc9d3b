/*
 * Works out how large the disk buffer may be and words the figures about it, the free room, the
 * card's speed and the gaps of a take. Everything is computed from the arguments, and an empty
 * string means there is nothing to say. The buffer's size comes from framesFor, which sizeText
 * calls too, so the text shown matches that rule. The card's verdict exists as a yes or no and as
 * a sentence, both built on the same needed rate and margin.
 */
#include "logic/DiskBuffer.h"
#include "logic/StatusText.h"

namespace diskbuffer
{
    int framesFor (int channels, double sampleRate, juce::int64 preRecordBytes)
    {
        if (channels <= 0 || sampleRate <= 0.0)
            return 0;

        const auto wanted = (juce::int64) (sampleRate * defaultSeconds);
        // Becomes zero or negative when pre-record takes all of maxBytes; the lower bound in the
        // next line covers that. With 96 channels at 96000 and no pre-record, 1920000 frames are
        // wanted and 699050 affordable: about 7.3 s.
        const auto affordable = (maxBytes - preRecordBytes) / ((juce::int64) channels * bytesPerSample);
        // The one second is applied last, so it wins over the memory limit.
        return (int) juce::jmax ((juce::int64) std::ceil (sampleRate), juce::jmin (wanted, affordable));
    }

    juce::String sizeText (int channels, double sampleRate, juce::int64 preRecordBytes)
    {
        const auto frames = framesFor (channels, sampleRate, preRecordBytes);

        if (frames <= 0)
            return {};

        const auto bytes = (juce::int64) frames * channels * bytesPerSample;
        // Whole seconds show no decimal: "20 s", but "7.3 s".
        return "Disk buffer: " + juce::String ((double) frames / sampleRate, frames % (int) sampleRate == 0 ? 0 : 1)
               + " s (" + juce::String ((double) bytes / (1024.0 * 1024.0), 1) + " MB)";
    }

    juce::String fillText (float fill)
    {
        auto text = "Disk buffer: " + juce::String (juce::roundToInt (juce::jlimit (0.0f, 1.0f, fill) * 100.0f)) + "% full";

        // The fill itself is compared, not the rounded percentage: 0.496 reads "50% full" without
        // the warning.
        if (fill >= warningFill)
            text << ". " << fallingBehindText;

        return text;
    }

    juce::String roomRefusal (juce::int64 freeBytes, double bytesPerSecond)
    {
        // 32 inputs at 48 kHz / 24 bit take 4608000 bytes a second, so 138240000 bytes are needed;
        // exactly that much is enough.
        const auto needed = (juce::int64) std::ceil (bytesPerSecond * minimumRoomSeconds);

        if (bytesPerSecond <= 0.0 || freeBytes >= needed)
            return {};

        return "Too little room on the disk: " + juce::String ((double) freeBytes / (1024.0 * 1024.0), 2) + " MB free, and "
               + juce::String (minimumRoomSeconds) + " s of this take need " + juce::String ((double) needed / (1024.0 * 1024.0), 2)
               + " MB.\nFree some space, choose another folder, or tick fewer inputs.";
    }

    bool isTimeShort (juce::int64 freeBytes, double bytesPerSecond)
    {
        // A rate of zero is never short, as nothing would use up the room.
        return bytesPerSecond > 0.0 && (double) freeBytes < bytesPerSecond * lowTimeSeconds;
    }

    namespace
    {
        double needed (int inputs, double sampleRate, int bits)
        {
            return (double) inputs * sampleRate * bits / 8.0;
        }
    }

    bool cardKeepsUp (double bytesPerSecond, double longestStall, int inputs, double sampleRate, int bits, double bufferSeconds)
    {
        // For 4.608 MB/s needed and a 20 s buffer, the card must write 5.76 MB/s and stall for 10
        // s at most.
        return bytesPerSecond >= needed (inputs, sampleRate, bits) * cardMargin && longestStall <= bufferSeconds / 2.0;
    }

    juce::String cardCheckText (double bytesPerSecond, double longestStall, int inputs, double sampleRate, int bits,
                                double bufferSeconds)
    {
        const auto need = needed (inputs, sampleRate, bits);
        const auto kHz = sampleRate / 1000.0;
        // The measured figures lead every verdict. A rate within 1 Hz of whole kHz shows no
        // decimal: "48 kHz", but "44.1 kHz".
        auto text = "Writes " + juce::String (bytesPerSecond / 1.0e6, 1) + " MB/s, longest stall " + juce::String (longestStall, 1)
                    + " s: " + juce::String (inputs) + (inputs == 1 ? " input" : " inputs") + " at "
                    + juce::String (kHz, std::abs (kHz - std::round (kHz)) < 0.001 ? 0 : 1) + " kHz / " + juce::String (bits)
                    + " bit need " + juce::String (need / 1.0e6, 1) + " MB/s. ";

        // Asked before the verdicts: with no inputs the need is zero, and any speed would pass as
        // enough.
        if (inputs <= 0 || sampleRate <= 0.0)
            return text + "Tick the inputs to record to know whether it keeps up.";

        if (bytesPerSecond < need)
            return text + "Too slow: this disk cannot keep up with these inputs. Tick fewer, or use a faster card.";

        // The worst finding is told first: too slow, then long stalls, then a thin margin. With
        // inputs ticked, what is left for "OK." is just what cardKeepsUp accepts, so the two must
        // change together.
        if (longestStall > bufferSeconds / 2.0)
            return text + "Its stalls are long: the disk buffer holds " + juce::String (bufferSeconds, 0)
                        + " s, so a take may get gaps. A faster card is safer.";

        if (bytesPerSecond < need * cardMargin)
            return text + "Only just: little room for a slow moment. A faster card is safer.";

        return text + "OK.";
    }

    juce::String cardRoomText (juce::int64 freeBytes, juce::int64 neededFreeBytes)
    {
        return "Too little free room to judge the card's speed: " + juce::String ((double) freeBytes / 1.0e6, 1)
               + " MB free, and the check needs " + juce::String ((double) neededFreeBytes / 1.0e6, 1)
               + " MB free (it fills at most a tenth of the free room). Free some space, or choose another folder.";
    }

    namespace
    {
        juce::String secondsText (juce::int64 frames, double sampleRate)
        {
            return juce::String ((double) frames / sampleRate, 1) + " s";
        }
    }

    juce::String gapsText (int count, juce::int64 frames, double sampleRate)
    {
        if (count <= 0 || sampleRate <= 0.0)
            return {};

        return "Gaps: " + juce::String (count) + ", " + secondsText (frames, sampleRate) + " in all";
    }

    juce::String gapListText (const std::vector<std::pair<juce::int64, juce::int64>>& gaps, double sampleRate)
    {
        juce::StringArray lines;

        // Without a rate no frame can be turned into time, and the text stays empty. At 48000,
        // position 34761600 becomes 724200 ms, the 12 minutes 4.2 s into the take.
        if (sampleRate > 0.0)
            for (auto& [position, length] : gaps)
                lines.add ("at " + status::elapsedText ((juce::uint32) ((double) position * 1000.0 / sampleRate)) + ", "
                           + secondsText (length, sampleRate));

        return lines.joinIntoString ("\n");
    }
}
