// Checks recorded WAV files against what the test client fed them, sample by
// sample, for the benchmark scripts:
//
//   veltra_bench_check_files --signal sawtooth|music [--first-channel K]
//                            [--search-seconds S] FILE...
//
// The files' channels, in the order given (a file's own channels in turn),
// are the client's channels K, K+1, ... (K is 0 unless given). With
// --signal music the client played its noise (--music): each channel is
// played again from the client's start, and the frame where the file's
// first samples come up is looked for within the client's first S seconds
// (default 1200). Prints one line per file, "FILE: ok ..." or which channel
// and sample first differ, then "checked N channels of F files: B bad".
// Exits 0 when every sample is what was fed, 1 when one is not, 2 when a
// file cannot be read.

#include "FedSignal.h"

#include <juce_audio_formats/juce_audio_formats.h>

#include <iostream>
#include <limits>
#include <memory>
#include <vector>

int main (int argc, char** argv)
{
    auto kind = fedsignal::Kind::sawtooth;
    int firstChannel = 0;
    double searchSeconds = 1200.0;
    std::vector<juce::File> files;
    bool usage = false;

    for (int i = 1; i < argc; ++i)
    {
        const juce::String arg (argv[i]);

        if (arg == "--signal" && i + 1 < argc)
        {
            const juce::String value (argv[++i]);
            usage = usage || (value != "music" && value != "sawtooth");
            kind = value == "music" ? fedsignal::Kind::music : fedsignal::Kind::sawtooth;
        }
        else if (arg == "--first-channel" && i + 1 < argc)
            firstChannel = juce::String (argv[++i]).getIntValue();
        else if (arg == "--search-seconds" && i + 1 < argc)
            searchSeconds = juce::String (argv[++i]).getDoubleValue();
        else if (arg.startsWith ("--"))
            usage = true;
        else
            files.push_back (juce::File::getCurrentWorkingDirectory().getChildFile (arg));
    }

    if (usage || files.empty() || firstChannel < 0)
    {
        std::cerr << "usage: veltra_bench_check_files --signal sawtooth|music [--first-channel K] [--search-seconds S] FILE...\n";
        return 2;
    }

    juce::WavAudioFormat wav;
    int channel = firstChannel, badChannels = 0, checked = 0;
    bool unreadable = false;
    long long hint = -1;

    for (auto& file : files)
    {
        std::unique_ptr<juce::AudioFormatReader> reader (wav.createReaderFor (new juce::FileInputStream (file), true));

        if (reader == nullptr)
        {
            std::cout << file.getFullPathName() << ": not a WAV file that can be read\n";
            unreadable = true;
            continue;
        }

        const int n = (int) reader->numChannels;
        const auto frames = reader->lengthInSamples;
        const auto rate = (std::uint32_t) reader->sampleRate;

        if (channel + n > testsignal::maxChannels || frames <= 0 || frames > std::numeric_limits<int>::max())
        {
            std::cout << file.getFullPathName() << ": " << frames << " frames of " << n
                      << " channels, from the client's channel " << channel << ": more than can be checked\n";
            unreadable = true;
            channel += n;
            continue;
        }

        juce::AudioBuffer<float> buffer (n, (int) frames);
        reader->read (&buffer, 0, (int) frames, 0, true, true);
        const auto tolerance = testsignal::toleranceForBitDepth ((int) reader->bitsPerSample);
        juce::StringArray problems;
        long long firstFrame = -1;

        for (int c = 0; c < n; ++c, ++channel, ++checked)
        {
            const auto result = fedsignal::check (kind, channel, rate, buffer.getReadPointer (c), (size_t) frames,
                                                  tolerance, hint, (long long) (searchSeconds * rate));

            if (result.firstBad >= 0)
            {
                ++badChannels;
                problems.add ((n > 1 ? "file channel " + juce::String (c + 1) + ": " : juce::String())
                              + juce::String (result.why));
            }
            else
            {
                if (kind == fedsignal::Kind::music)
                    hint = result.frame;

                if (firstFrame < 0)
                    firstFrame = result.frame;
            }
        }

        std::cout << file.getFullPathName() << ": ";

        if (problems.isEmpty())
            std::cout << "ok, " << frames << " frames of " << n << " channel(s) at " << rate << " Hz, "
                      << reader->bitsPerSample << " bit"
                      << (kind == fedsignal::Kind::music ? ", from the client's frame " : ", from the phase ")
                      << firstFrame << "\n";
        else
            std::cout << problems.joinIntoString ("; ") << "\n";
    }

    std::cout << "checked " << checked << " channels of " << files.size() << " files against the "
              << (kind == fedsignal::Kind::music ? "noise" : "sawtooth") << " fed: " << badChannels << " bad\n";
    return unreadable ? 2 : badChannels > 0 ? 1 : 0;
}
