// Cost of the capture callback per channel-sample, beside a straightforward
// version of the same work that copies the block and makes a one-channel
// buffer per channel on every call.
//
//   cmake --build build --target veltra_capture_bench
//   xvfb-run -a build/bench/veltra_capture_bench
//
// Both versions run with the same per-channel work, at 2, 8,
// 32 and 64 channels in blocks of 512 samples:
//   metering   nothing is recorded: every channel's level follower is updated;
//   recording  every channel is also recorded (16 bit). Ours: the recorder
//              core's device callback with its recording engine running a take into files
//              in a temporary folder (on /dev/shm where there is one, so the
//              disk itself does not set the pace); the engine's disk thread
//              drains concurrently, as it does while recording. The
//              straightforward version hands each channel to a JUCE threaded
//              WAV writer of its own on one writer thread, writing to a stream
//              that throws the bytes away: the program's first write path.
//              Blocks come much faster than in real time here, so outside the
//              measured time ours starts a new take before the engine's FIFO
//              can fill (every half FIFO), and the straightforward version
//              waits until every writer has room for more than half its
//              buffer: no block is ever refused. (JUCE's writer thread looks
//              at an idle writer only every 10 ms, so waiting for it to empty
//              before every block would make one run take minutes.) The
//              recording figures vary more from run to run than the metering
//              ones, as the writing threads compete for the machine's cores.
// The core opens no device: only the benchmark calls the callback.
// Every block gets fresh noise before the call (outside the measured time),
// as the device's player fills the buffer before each callback. Each call is
// timed on its own with the steady clock (about 20 ns of clock reading in
// every figure, for both versions alike).
//
// Each line reports time per block and "time_per_ch_sample"; the table at the
// end gives the medians per channel-sample and their ratio (copying / ours).

#include "core/RecorderCore.h"
#include "TestHome.h"

#include <benchmark/benchmark.h>

#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <map>
#include <memory>
#include <string>
#include <thread>
#include <unistd.h>
#include <vector>

namespace
{
    constexpr int blockSize = 512;
    constexpr int noiseBlocks = 16;
    constexpr double sampleRate = 48000.0;
    constexpr int writerBufferSamples = (int) sampleRate * 5;   // the FIFO of the first engine; kept so figures compare
    constexpr int bitsPerSample = 16;
    // Blocks per take of ours: half the engine's FIFO.
    constexpr int blocksPerTake = writerBufferSamples / 2 / blockSize;

    RecorderCore* theCore = nullptr;
    juce::File takeFolder;

    //==============================================================================
    // Takes every byte and keeps none; remembers how far the writer has come.
    class NullSink  : public juce::OutputStream
    {
    public:
        void flush() override {}
        bool setPosition (juce::int64 newPosition) override { position = newPosition; return true; }
        juce::int64 getPosition() override { return position; }

        bool write (const void*, size_t numberOfBytes) override
        {
            position += (juce::int64) numberOfBytes;

            if (position > end.load (std::memory_order_relaxed))
                end.store (position, std::memory_order_release);

            return true;
        }

        std::atomic<juce::int64> end { 0 };

    private:
        juce::int64 position = 0;
    };

    // The first write path: one JUCE threaded WAV writer per channel on one
    // writer thread, each writing into a NullSink.
    class ThreadedWriters
    {
    public:
        explicit ThreadedWriters (int channels)
        {
            writerThread.startThread();
            juce::WavAudioFormat wav;

            for (int ch = 0; ch < channels; ++ch)
            {
                auto* sink = new NullSink();
                auto* writer = wav.createWriterFor (sink, sampleRate, 1, bitsPerSample, {}, 0);
                jassert (writer != nullptr);

                auto* threaded = new juce::AudioFormatWriter::ThreadedWriter (writer, writerThread, writerBufferSamples);
                threaded->setFlushInterval ((int) sampleRate);
                writers.add (threaded);

                sinks.push_back (sink);
                headerBytes.push_back (sink->end.load());
            }
        }

        ~ThreadedWriters()
        {
            writers.clear();   // each writer drains its buffer and deletes its sink
            writerThread.stopThread (10000);
        }

        // Waits until every writer has written out all but half a buffer of
        // the samples handed to it. False if a writer stops making progress.
        bool waitForRoom (juce::int64 samplesHanded) const
        {
            for (size_t i = 0; i < sinks.size(); ++i)
            {
                const auto start = std::chrono::steady_clock::now();

                while (samplesHanded - drained (i) > writerBufferSamples / 2)
                {
                    if (std::chrono::steady_clock::now() - start > std::chrono::seconds (10))
                        return false;

                    std::this_thread::yield();
                }
            }

            return true;
        }

        juce::TimeSliceThread writerThread { "Copying version's writer" };
        juce::OwnedArray<juce::AudioFormatWriter::ThreadedWriter> writers;
        std::atomic<bool> recording { true };
        std::atomic<float> bytesAsFloat { 0.0f };

    private:
        juce::int64 drained (size_t i) const
        {
            return (sinks[i]->end.load (std::memory_order_acquire) - headerBytes[i]) / (bitsPerSample / 8);
        }

        std::vector<NullSink*> sinks;   // owned by their writers
        std::vector<juce::int64> headerBytes;
    };

    //==============================================================================
    // The straightforward callback: a copy of the whole block, a new one-channel
    // buffer per channel filled sample by sample while the follower runs (its
    // level stored after every sample), and a search of the ticked channels for
    // every channel while recording. The byte count is a float, as in the first
    // version of the program.
    struct CopyingState
    {
        juce::OwnedArray<std::atomic<float>> levels;
        juce::OwnedArray<LevelFollower> followers;
        juce::Array<int> ticked;
    };

    void copyingCallback (CopyingState& v, const juce::AudioSourceChannelInfo& info, ThreadedWriters* writers)
    {
        juce::AudioBuffer<float> copy (*info.buffer);

        if (copy.getNumChannels() == 0)
            return;

        const int n = copy.getNumSamples();
        int k = 0;

        for (int ch = 0; ch < copy.getNumChannels(); ++ch)
        {
            juce::AudioBuffer<float> mono (1, n);
            auto* level = v.levels[ch];
            auto* follower = v.followers[ch];

            for (int s = 0; s < n; ++s)
            {
                const float x = copy.getSample (ch, s);
                mono.setSample (0, s, x);

                if (level != nullptr && follower != nullptr)
                {
                    follower->process (x);
                    level->store (follower->envelope, std::memory_order_relaxed);
                }
            }

            if (writers != nullptr && writers->recording.load() && v.ticked.contains (ch))
            {
                if (auto* writer = writers->writers[k])
                {
                    if (! writer->write (mono.getArrayOfReadPointers(), n))
                    {
                        writers->recording = false;
                        break;
                    }

                    writers->bytesAsFloat.store (writers->bytesAsFloat.load (std::memory_order_relaxed)
                                                     + (float) (n * (bitsPerSample / 8)),
                                                 std::memory_order_relaxed);
                }

                ++k;
            }
        }

        info.clearActiveBufferRegion();
    }

    //==============================================================================
    // Gives the core the inputs of an N-channel device and the copying
    // version arrays of its own; for ours, runs takes of every channel.
    class CoreSetup
    {
    public:
        CoreSetup (RecorderCore& c, int channels) : core (c)
        {
            core.getEngine().stop();
            core.getEngine().waitUntilFinalised();
            core.setUpInputsWithoutDevice (channels, sampleRate);

            for (int ch = 0; ch < channels; ++ch)
            {
                copying.levels.add (new std::atomic<float> (0.0f));
                copying.followers.add (new LevelFollower ((float) sampleRate));
                copying.ticked.add (ch);
                take.files.push_back (takeFolder.getChildFile ("Bench-" + juce::String (ch + 1) + ".wav"));
                take.slotChannels.push_back (ch);
            }

            take.sampleRate = sampleRate;
            take.bitsPerSample = bitsPerSample;
        }

        ~CoreSetup()
        {
            core.getEngine().stop();
            core.getEngine().waitUntilFinalised();
        }

        // Starts a take of every channel. False if a file could not be opened.
        bool startTake()
        {
            core.getEngine().stop();
            return core.getEngine().start (take).isEmpty() && core.getEngine().isRecording();
        }

        RecorderCore& core;
        CopyingState copying;
        RecordingEngine::Take take;
    };

    //==============================================================================
    enum class Version { ours, copying };

    void captureBenchmark (benchmark::State& state, Version version, int channels, bool recording)
    {
        auto& v = *theCore;
        CoreSetup setup (v, channels);
        std::unique_ptr<ThreadedWriters> writers;

        if (recording && version == Version::copying)
            writers = std::make_unique<ThreadedWriters> (channels);

        juce::AudioBuffer<float> noise (channels, blockSize * noiseBlocks);
        juce::Random random (1234);

        for (int ch = 0; ch < channels; ++ch)
            for (int s = 0; s < noise.getNumSamples(); ++s)
                noise.setSample (ch, s, random.nextFloat() * 2.0f - 1.0f);

        juce::AudioBuffer<float> block (channels, blockSize);
        const juce::AudioSourceChannelInfo info (&block, 0, blockSize);
        juce::int64 samplesHanded = 0;
        juce::int64 blocksInTake = 0;
        int next = 0;
        bool ok = true;

        for (auto _ : state)
        {
            for (int ch = 0; ch < channels; ++ch)
                block.copyFrom (ch, 0, noise, ch, next * blockSize, blockSize);

            next = (next + 1) % noiseBlocks;

            if (recording && version == Version::ours)
            {
                if (blocksInTake == 0 || blocksInTake >= blocksPerTake)
                {
                    if (blocksInTake > 0 && v.getEngine().failure() != RecordingEngine::Failure::none)
                    {
                        state.SkipWithError ("the engine refused a block");
                        ok = false;
                        break;
                    }

                    if (! setup.startTake())
                    {
                        state.SkipWithError ("the take's files could not be opened");
                        ok = false;
                        break;
                    }

                    blocksInTake = 0;
                }

                ++blocksInTake;
            }

            if (writers != nullptr && ! writers->waitForRoom (samplesHanded))
            {
                state.SkipWithError ("the writer thread stopped taking samples");
                ok = false;
                break;
            }

            const auto start = std::chrono::steady_clock::now();

            if (version == Version::ours)
                v.getDeviceCallback().audioDeviceIOCallbackWithContext (block.getArrayOfReadPointers(), channels,
                                                                        nullptr, 0, blockSize, {});
            else
                copyingCallback (setup.copying, info, writers.get());

            const auto end = std::chrono::steady_clock::now();
            state.SetIterationTime (std::chrono::duration<double> (end - start).count());
            samplesHanded += blockSize;
        }

        if (ok && recording)
        {
            const bool refused = version == Version::ours
                                   ? (! v.getEngine().isRecording() || v.getEngine().failure() != RecordingEngine::Failure::none)
                                   : ! writers->recording.load();

            if (refused)
                state.SkipWithError ("a block was refused");
        }

        state.SetItemsProcessed (state.iterations() * channels * blockSize);
        state.counters["time_per_ch_sample"] = benchmark::Counter ((double) (channels * blockSize),
                                                                   benchmark::Counter::kIsIterationInvariantRate
                                                                       | benchmark::Counter::kInvert);
    }

    //==============================================================================
    std::string caseName (const std::string& mode, Version version, int channels)
    {
        return mode + (version == Version::ours ? "/ours/" : "/copying/") + std::to_string (channels) + "ch";
    }

    void registerBenchmarks()
    {
        for (bool recording : { false, true })
        {
            const std::string mode = recording ? "recording" : "metering";

            for (int channels : { 2, 8, 32, 64 })
            {
                for (auto version : { Version::ours, Version::copying })
                {
                    const auto name = caseName (mode, version, channels);
                    benchmark::RegisterBenchmark (name.c_str(), captureBenchmark, version, channels, recording)
                        ->UseManualTime()
                        ->Unit (benchmark::kMicrosecond)
                        ->Repetitions (5)
                        ->ReportAggregatesOnly (true);
                }
            }
        }
    }

    // The console output, plus the median time per block of every case for the
    // table at the end.
    class SummaryReporter  : public benchmark::ConsoleReporter
    {
    public:
        explicit SummaryReporter (bool colour) : ConsoleReporter (colour ? OO_ColorTabular : OO_Tabular) {}

        void ReportRuns (const std::vector<Run>& runs) override
        {
            ConsoleReporter::ReportRuns (runs);

            for (auto& run : runs)
            {
                const auto& name = run.run_name.function_name;
                const bool median = run.run_type == Run::RT_Aggregate && run.aggregate_name == "median";
                const bool single = run.run_type == Run::RT_Iteration;

                if (run.error_occurred)
                {
                    failed[name] = true;
                    continue;
                }

                if (median || (single && nsPerBlock.count (name) == 0))
                    nsPerBlock[name] = run.GetAdjustedRealTime() / benchmark::GetTimeUnitMultiplier (run.time_unit) * 1.0e9;
            }
        }

        void printSummary() const
        {
            std::printf ("\nCapture callback, blocks of %d samples: time per channel-sample (median)\n", blockSize);
            std::printf ("%-10s %8s %14s %14s %8s\n", "mode", "channels", "ours ns", "copying ns", "ratio");

            for (const char* mode : { "metering", "recording" })
            {
                for (int channels : { 2, 8, 32, 64 })
                {
                    const auto ours = caseName (mode, Version::ours, channels);
                    const auto copying = caseName (mode, Version::copying, channels);

                    if (! ran (ours) || ! ran (copying))
                        continue;   // left out by a filter

                    if (failed.count (ours) != 0 || failed.count (copying) != 0)
                    {
                        std::printf ("%-10s %8d %14s %14s %8s\n", mode, channels, "-", "-", "failed");
                        continue;
                    }

                    const double items = (double) channels * blockSize;
                    const double a = nsPerBlock.at (ours) / items;
                    const double b = nsPerBlock.at (copying) / items;
                    std::printf ("%-10s %8d %14.3f %14.3f %7.2fx\n", mode, channels, a, b, b / a);
                }
            }

            std::fflush (stdout);
        }

    private:
        bool ran (const std::string& name) const
        {
            return nsPerBlock.count (name) != 0 || failed.count (name) != 0;
        }

        std::map<std::string, double> nsPerBlock;
        std::map<std::string, bool> failed;
    };
}

int main (int argc, char** argv)
{
    benchmark::Initialize (&argc, argv);

    if (benchmark::ReportUnrecognizedArguments (argc, argv))
        return 1;

    // Never start a JACK server of our own while the view looks for devices.
    setenv ("JACK_NO_START_SERVER", "1", 0);
    testhome::setUp();

    const juce::File shm ("/dev/shm");
    takeFolder = (shm.isDirectory() ? shm : juce::File::getSpecialLocation (juce::File::tempDirectory))
                     .getNonexistentChildFile ("veltra-capture-bench", {}, false);
    takeFolder.createDirectory();

    // Run JUCE as the application does (on X11 this sets Xlib up for threads).
    juce::JUCEApplicationBase::createInstance = [] () -> juce::JUCEApplicationBase* { return nullptr; };

    {
        juce::ScopedJuceInitialiser_GUI juceInit;

        {
            // No device is opened: only the benchmark calls the callback.
            auto core = std::make_unique<RecorderCore> (RecorderCore::defaultSettingsFolder(), RecorderCore::defaultRecordingFolder());
            theCore = core.get();

            registerBenchmarks();
            SummaryReporter reporter (isatty (fileno (stdout)) != 0);
            benchmark::RunSpecifiedBenchmarks (&reporter);
            reporter.printSummary();

            theCore = nullptr;
        }

        juce::DeletedAtShutdown::deleteAll();
    }

    benchmark::Shutdown();
    takeFolder.deleteRecursively();
    testhome::tearDown();
    return 0;
}
