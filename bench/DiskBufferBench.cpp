// What the audio thread's work per block would cost if the disk buffer held
// the files' bytes (24-bit samples as 3 bytes, 16-bit as 2) instead of
// floats: the block into the buffer as the engine copies it today, beside
// the same block converted to the file's samples on the way in (the disk
// thread's conversion, moved), each with the rest of the audio thread's work
// per block: every input's level follower and one clock read.
//
//   cmake --build build-bench --target veltra_disk_buffer_bench
//   taskset -c 13 build-bench/bench/veltra_disk_buffer_bench
//
// 32 channels, blocks of 256 frames at 48 kHz, into a buffer of 20 s per
// channel (the engine's default) whose write position moves on by a block
// each time round, as during a take: the buffer is far larger than any cache,
// so each block goes to memory as it does while recording. Fresh noise in
// the inputs. The table at the end gives the medians per block, each as a
// share of one core and against the float buffer, and the buffer's size.

#include "logic/LevelFollower.h"
#include "engine/RecordingEngine.h"
#include "engine/RingCopy.h"

#include "MedianReporter.h"

#include <benchmark/benchmark.h>

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <map>
#include <vector>

namespace
{
    constexpr int blockSize = 256;
    constexpr int channels = 32;
    constexpr double sampleRate = 48000.0;
    constexpr int bufferSeconds = 20;
    constexpr int bufferFrames = (int) sampleRate * bufferSeconds;

    size_t bufferBytes (int bytesPerSample)
    {
        return (size_t) channels * (size_t) bufferFrames * (size_t) bytesPerSample;
    }

    // The inputs and the level followers the audio thread keeps.
    struct Inputs
    {
        Inputs()
        {
            juce::Random random (1);

            for (int ch = 0; ch < channels; ++ch)
                for (int i = 0; i < blockSize; ++i)
                    buffer.setSample (ch, i, random.nextFloat() * 1.8f - 0.9f);

            followers.assign ((size_t) channels, LevelFollower ((float) sampleRate));

            for (auto& f : followers)
                followerPointers.push_back (&f);
        }

        // Every input's levels (in groups, as the core follows them) and the clock read.
        void followLevels()
        {
            const float* const* x = buffer.getArrayOfReadPointers();

            for (int k = 0; k < channels; k += LevelFollower::groupSize)
                LevelFollower::processGroup (followerPointers.data() + k, x + k, std::min (LevelFollower::groupSize, channels - k),
                                             blockSize, largest + k);

            benchmark::DoNotOptimize (largest);
            benchmark::DoNotOptimize (std::chrono::steady_clock::now());
        }

        juce::AudioBuffer<float> buffer { channels, blockSize };
        std::vector<LevelFollower> followers;
        std::vector<LevelFollower*> followerPointers;
        float largest[channels] {};
    };

    // The position of the next block in the buffer, and whether it wraps.
    struct Position
    {
        void advance() { start = (start + blockSize) % bufferFrames; }
        int size1() const { return std::min (blockSize, bufferFrames - start); }
        int start = 0;
    };

    void floatBuffer (benchmark::State& state)
    {
        Inputs inputs;
        std::vector<float> ring ((size_t) channels * (size_t) bufferFrames);
        Position at;

        for (auto _ : state)
        {
            const int size1 = at.size1();

            for (int ch = 0; ch < channels; ++ch)
                copyIntoRing (ring.data() + (size_t) ch * (size_t) bufferFrames, at.start, size1, 0, blockSize - size1,
                              inputs.buffer.getReadPointer (ch));

            inputs.followLevels();
            at.advance();
            benchmark::ClobberMemory();
        }

        state.SetLabel ("float, 4 bytes a sample");
    }

    void fileBytesBuffer (benchmark::State& state)
    {
        const int bits = (int) state.range (0);
        const int bytesPerSample = bits / 8;
        Inputs inputs;
        std::vector<juce::uint8> ring (bufferBytes (bytesPerSample));
        Position at;

        for (auto _ : state)
        {
            const int size1 = at.size1();

            for (int ch = 0; ch < channels; ++ch)
            {
                auto* dest = ring.data() + (size_t) ch * (size_t) bufferFrames * (size_t) bytesPerSample;
                const float* src = inputs.buffer.getReadPointer (ch);
                RecordingEngine::convertToFileBytes (src, dest + (size_t) at.start * (size_t) bytesPerSample, size1, bits);

                if (size1 < blockSize)
                    RecordingEngine::convertToFileBytes (src + size1, dest, blockSize - size1, bits);
            }

            inputs.followLevels();
            at.advance();
            benchmark::ClobberMemory();
        }

        state.SetLabel (bits == 24 ? "24 bit, 3 bytes a sample" : "16 bit, 2 bytes a sample");
    }
}

BENCHMARK (floatBuffer)->Repetitions (7)->DisplayAggregatesOnly (true);
BENCHMARK (fileBytesBuffer)->Arg (24)->Arg (16)->ArgName ("bits")->Repetitions (7)->DisplayAggregatesOnly (true);

int main (int argc, char** argv)
{
    benchmark::Initialize (&argc, argv);

    MedianReporter reporter;

    benchmark::RunSpecifiedBenchmarks (&reporter);

    const double blockNs = blockSize / sampleRate * 1.0e9;
    const double floatNs = reporter.byCase["floatBuffer"];
    std::printf ("\nThe audio thread per block, %d channels x %d frames, buffer of %d s at %.0f Hz\n", channels, blockSize, bufferSeconds, sampleRate);
    std::printf ("| disk buffer holds | ns/block | %% of one core | / float | buffer, MiB |\n|---|---|---|---|---|\n");

    const struct { const char* name; const char* title; int bytes; } rows[] = {
        { "floatBuffer", "floats", 4 },
        { "fileBytesBuffer/bits:24", "24-bit samples, 3 bytes", 3 },
        { "fileBytesBuffer/bits:16", "16-bit samples, 2 bytes", 2 },
    };

    for (const auto& row : rows)
    {
        const double ns = reporter.byCase[row.name];
        std::printf ("| %s | %.0f | %.2f | %.2f | %.1f |\n", row.title, ns, 100.0 * ns / blockNs,
                     floatNs > 0.0 ? ns / floatNs : 0.0, (double) bufferBytes (row.bytes) / (1024.0 * 1024.0));
    }

    benchmark::Shutdown();
    return 0;
}
