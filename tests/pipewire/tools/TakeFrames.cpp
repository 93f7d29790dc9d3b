// Reads the WAV files of one take of the test signal (tests/signal/TestSignal.h)
// and says which of the source's frames they hold, and whether every sample
// is the signal:
//
//   veltra_take_frames [--first-channel K] FILE...
//
// The files' channels, in the order given (a file's own channels in turn),
// are the signal's channels K, K+1, ... (K is 0 unless given). Every file of
// a take starts at the same frame of the source; the frame is found from the
// signal's phase on each channel (each channel's sawtooth has a period of
// its own, so together they give the frame's number, as the source counted
// it since it started). Prints, one "name value" per line:
//
//   frames N         the take's length (its shortest file)
//   first-frame F    the source's frame at the take's first sample
//   last-frame L     F + N - 1
//   bad 0            the channels where a sample is not the signal, then one
//                    line per such channel, with the first such sample
//
// Exits 0 when every sample of every channel is the signal, 1 when one is
// not, 2 when the files cannot be read.

#include "TestSignal.h"

#include <juce_audio_formats/juce_audio_formats.h>

#include <iostream>
#include <memory>
#include <numeric>
#include <vector>

namespace
{
    struct Channel
    {
        juce::File file;
        int fileChannel = 0;
        int signalChannel = 0;
    };

    // n == residue (mod modulus), merged into n == r (mod m); false when the
    // two cannot both hold. Stops growing m past 2^62 (numbers of frames are
    // far below that).
    bool merge (unsigned __int128& r, unsigned __int128& m, unsigned __int128 residue, unsigned __int128 modulus)
    {
        if (m > ((unsigned __int128) 1 << 62))
            return (r % modulus) == residue;

        for (unsigned __int128 candidate = r; candidate < m * modulus; candidate += m)
        {
            if (candidate % modulus == residue)
            {
                const auto g = std::gcd ((unsigned long long) m, (unsigned long long) modulus);
                m = m / g * modulus;
                r = candidate % m;
                return true;
            }
        }

        return false;
    }
}

int main (int argc, char** argv)
{
    int firstChannel = 0;
    std::vector<juce::File> files;

    for (int i = 1; i < argc; ++i)
    {
        const juce::String arg (argv[i]);

        if (arg == "--first-channel" && i + 1 < argc)
            firstChannel = juce::String (argv[++i]).getIntValue();
        else
            files.push_back (juce::File::getCurrentWorkingDirectory().getChildFile (arg));
    }

    if (files.empty())
    {
        std::cerr << "usage: veltra_take_frames [--first-channel K] FILE...\n";
        return 2;
    }

    juce::WavAudioFormat wav;
    std::vector<std::unique_ptr<juce::AudioFormatReader>> readers;
    std::vector<Channel> channels;
    juce::int64 frames = -1;
    int bits = 32;

    for (auto& file : files)
    {
        std::unique_ptr<juce::AudioFormatReader> reader (wav.createReaderFor (new juce::FileInputStream (file), true));

        if (reader == nullptr)
        {
            std::cerr << file.getFullPathName() << ": not a WAV file that can be read\n";
            return 2;
        }

        for (int c = 0; c < (int) reader->numChannels; ++c)
            channels.push_back ({ file, c, firstChannel + (int) channels.size() });

        frames = frames < 0 ? reader->lengthInSamples : juce::jmin (frames, reader->lengthInSamples);
        bits = juce::jmin (bits, (int) reader->bitsPerSample);
        readers.push_back (std::move (reader));
    }

    if (frames < 3 || (int) channels.size() > testsignal::maxChannels - firstChannel)
    {
        std::cerr << "too few frames, or more channels than the signal has\n";
        return 2;
    }

    const auto tolerance = testsignal::toleranceForBitDepth (bits);
    constexpr int block = 65536;
    juce::AudioBuffer<float> buffer;

    // The first frame: from every channel's phase.
    unsigned __int128 first = 0, modulus = 1;
    size_t channelIndex = 0;

    for (auto& reader : readers)
    {
        buffer.setSize ((int) reader->numChannels, 3);
        reader->read (&buffer, 0, 3, 0, true, true);

        for (int c = 0; c < (int) reader->numChannels; ++c, ++channelIndex)
        {
            const auto ch = channels[channelIndex].signalChannel;
            const auto phase = testsignal::findPhase (ch, buffer.getReadPointer (c), 3, tolerance);

            // value (ch, n) repeats every period(ch) frames: n == phase (mod period).
            if (phase < 0 || ! merge (first, modulus, (unsigned __int128) phase, testsignal::period (ch)))
            {
                std::cerr << channels[channelIndex].file.getFileName() << " channel " << c + 1
                          << ": its first samples are not the signal of channel " << ch << " at the others' frame\n";
                return 1;
            }
        }
    }

    // Every sample, block by block.
    std::vector<juce::String> bad;
    channelIndex = 0;

    for (auto& reader : readers)
    {
        const int n = (int) reader->numChannels;
        std::vector<juce::int64> firstBad ((size_t) n, -1);
        buffer.setSize (n, block);

        for (juce::int64 start = 0; start < frames; start += block)
        {
            const auto count = (int) juce::jmin ((juce::int64) block, frames - start);
            reader->read (&buffer, 0, count, start, true, true);

            for (int c = 0; c < n; ++c)
            {
                if (firstBad[(size_t) c] >= 0)
                    continue;

                const auto ch = channels[channelIndex + (size_t) c].signalChannel;
                const auto* samples = buffer.getReadPointer (c);

                for (int i = 0; i < count; ++i)
                {
                    const auto expected = testsignal::value (ch, (uint64_t) first + (uint64_t) (start + i));

                    if (std::abs ((double) samples[i] - (double) expected) > tolerance)
                    {
                        firstBad[(size_t) c] = start + i;
                        break;
                    }
                }
            }
        }

        for (int c = 0; c < n; ++c)
            if (firstBad[(size_t) c] >= 0)
                bad.push_back (channels[channelIndex + (size_t) c].file.getFileName() + " channel " + juce::String (c + 1)
                               + ": sample " + juce::String (firstBad[(size_t) c]) + " is not the signal");

        channelIndex += (size_t) n;
    }

    std::cout << "frames " << frames << "\n"
              << "first-frame " << (unsigned long long) first << "\n"
              << "last-frame " << (unsigned long long) first + (unsigned long long) frames - 1 << "\n"
              << "bad " << bad.size() << "\n";

    for (auto& line : bad)
        std::cout << "  " << line << "\n";

    return bad.empty() ? 0 : 1;
}
