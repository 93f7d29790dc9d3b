// What pre-record costs the audio thread between takes: the engine's
// process() with pre-record off and on (10 s kept), at 8 and 32 channels, in
// blocks of 256 frames at 48 kHz, as the device's callback hands them over.
//
//   cmake --build build --target veltra_prerecord_bench
//   build/bench/veltra_prerecord_bench
//
// Each line reports the time per block; the table at the end gives, per
// channel count, the medians off and on and what pre-record adds as a share
// of one core (time per block / the block's 5.33 ms of audio).

#include "engine/RecordingEngine.h"

#include "MedianReporter.h"

#include <benchmark/benchmark.h>

#include <cstdio>
#include <map>
#include <numeric>
#include <vector>

namespace
{
    constexpr int blockSize = 256;
    constexpr double sampleRate = 48000.0;
    constexpr double keptSeconds = 10.0;

    void idleBlock (benchmark::State& state)
    {
        const int channels = (int) state.range (0);
        const bool preRecord = state.range (1) != 0;

        juce::AudioBuffer<float> buffer (channels, blockSize);
        juce::Random random (1);

        for (int ch = 0; ch < channels; ++ch)
            for (int i = 0; i < blockSize; ++i)
                buffer.setSample (ch, i, random.nextFloat() * 2.0f - 1.0f);

        RecordingEngine engine;
        std::vector<int> ticked ((size_t) channels);
        std::iota (ticked.begin(), ticked.end(), 0);
        engine.setPreRecord (ticked, sampleRate, preRecord ? keptSeconds : 0.0);

        for (auto _ : state)
            engine.process (buffer.getArrayOfReadPointers(), channels, 0, blockSize);

        state.SetLabel (preRecord ? "pre-record 10 s" : "pre-record off");
    }
}

BENCHMARK (idleBlock)->ArgsProduct ({ { 8, 32 }, { 0, 1 } })
    ->ArgNames ({ "channels", "prerecord" })
    ->Repetitions (5)->ReportAggregatesOnly (false)->DisplayAggregatesOnly (true);

int main (int argc, char** argv)
{
    benchmark::Initialize (&argc, argv);

    MedianReporter reporter;

    benchmark::RunSpecifiedBenchmarks (&reporter);

    const double blockNs = blockSize / sampleRate * 1.0e9;
    std::printf ("\n| channels | off, ns/block | 10 s, ns/block | added, %% of one core |\n|---|---|---|---|\n");

    for (int channels : { 8, 32 })
    {
        const auto name = [&] (int on) { return "idleBlock/channels:" + std::to_string (channels) + "/prerecord:" + std::to_string (on); };
        const double off = reporter.byCase[name (0)], on = reporter.byCase[name (1)];
        std::printf ("| %d | %.0f | %.0f | %.3f |\n", channels, off, on, 100.0 * (on - off) / blockNs);
    }

    benchmark::Shutdown();
    return 0;
}
