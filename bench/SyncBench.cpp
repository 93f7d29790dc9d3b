// A take of many files written by the engine alone, fed in real time from a
// thread of its own (no device): for counting the engine's system calls
// while it records, e.g. its syncs with strace (see sync_calls.sh).
//
//   veltra_sync_bench FOLDER [--files 64] [--seconds 60] [--bits 24] [--rate 48000]
//
// Builds only on what every version of the engine offers (Take, start,
// process, stop, waitUntilFinalised), so the same source measures an older
// engine too.

#include "engine/RecordingEngine.h"

#include <chrono>
#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>
#include <thread>
#include <vector>

int main (int argc, char** argv)
{
    if (argc < 2)
    {
        std::fprintf (stderr, "usage: %s FOLDER [--files N] [--seconds S] [--bits B] [--rate R]\n", argv[0]);
        return 2;
    }

    const juce::File folder (juce::File::getCurrentWorkingDirectory().getChildFile (argv[1]));
    int files = 64, bits = 24;
    double seconds = 60.0, rate = 48000.0;

    for (int i = 2; i + 1 < argc; i += 2)
    {
        const std::string option (argv[i]);

        if (option == "--files")        files = std::atoi (argv[i + 1]);
        else if (option == "--seconds") seconds = std::atof (argv[i + 1]);
        else if (option == "--bits")    bits = std::atoi (argv[i + 1]);
        else if (option == "--rate")    rate = std::atof (argv[i + 1]);
    }

    folder.createDirectory();

    RecordingEngine::Take take;
    take.sampleRate = rate;
    take.bitsPerSample = bits;

    for (int k = 0; k < files; ++k)
    {
        take.files.push_back (folder.getChildFile ("Track" + juce::String (k + 1).paddedLeft ('0', 2) + ".wav"));
        take.slotChannels.push_back (k);
    }

    RecordingEngine engine;

    if (! engine.start (take).isEmpty())
    {
        std::fprintf (stderr, "some files could not be opened in %s\n", folder.getFullPathName().toRawUTF8());
        return 1;
    }

    // A block of a quiet sine on every channel, handed over in real time.
    constexpr int blockSize = 256;
    std::vector<std::vector<float>> blocks ((size_t) files, std::vector<float> (blockSize));
    std::vector<const float*> pointers;

    for (auto& b : blocks)
    {
        for (int i = 0; i < blockSize; ++i)
            b[(size_t) i] = 0.25f * (float) std::sin (i * 0.05 + (double) pointers.size());

        pointers.push_back (b.data());
    }

    const auto total = (juce::int64) (seconds * rate);
    const auto begin = std::chrono::steady_clock::now();

    std::thread audio ([&]
    {
        for (juce::int64 done = 0; done < total; done += blockSize)
        {
            engine.process (pointers.data(), files, 0, blockSize);
            std::this_thread::sleep_until (begin + std::chrono::microseconds ((juce::int64) ((double) (done + blockSize) * 1.0e6 / rate)));
        }
    });

    audio.join();
    engine.stop();
    engine.waitUntilFinalised();

    const auto ok = engine.failure() == RecordingEngine::Failure::none;
    std::printf ("RESULT files=%d seconds=%.1f bytes=%lld ok=%d\n", files, seconds, (long long) engine.getBytesRecorded(), ok ? 1 : 0);
    folder.deleteRecursively();
    return ok ? 0 : 1;
}
