// Records the first N channels of a JACK device for a while, as a person
// would with the program, and measures the recorder: its CPU time per
// recorded channel-second, its peak memory, any write error or lost sample
// (every file is checked sample by sample against the test signal), and the
// time from Stop until the "Please wait..." overlay hides.
//
// Run through bench/record_load.sh, which starts the test services. By hand:
//   veltra_record_load --device "JACK - VeltraTestSignal64" --channels 8 --seconds 60
// Options: --bits 16|24 (24), --idle SECONDS of idle measurement before (5),
// --signal sawtooth|music: what the device's client plays (sawtooth: the test
// signal; music: its --music noise), against which the files are checked.
// The last line is "RESULT key=value ...", read by the script.

#include "WindowParts.h"
#include "view/RepaintRate.h"
#include "FedSignal.h"
#include "TestHome.h"
#include "TestSignal.h"
#include "WavFile.h"

#include <sys/resource.h>

#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <fstream>
#include <set>
#include <string>
#include <vector>

namespace
{
    using Clock = std::chrono::steady_clock;

    double seconds (Clock::duration d)
    {
        return std::chrono::duration<double> (d).count();
    }

    // User plus system time of every thread of this process, in seconds.
    double processCpuSeconds()
    {
        rusage usage {};
        getrusage (RUSAGE_SELF, &usage);

        auto toSeconds = [] (const timeval& t) { return (double) t.tv_sec + (double) t.tv_usec * 1.0e-6; };
        return toSeconds (usage.ru_utime) + toSeconds (usage.ru_stime);
    }

    // A "Vm...:" figure of /proc/self/status, in KiB.
    long statusKiB (const std::string& key)
    {
        std::ifstream status ("/proc/self/status");
        std::string line;

        while (std::getline (status, line))
            if (line.rfind (key + ":", 0) == 0)
                return std::strtol (line.c_str() + key.size() + 1, nullptr, 10);

        return -1;
    }

    void pump (int milliseconds)
    {
        juce::MessageManager::getInstance()->runDispatchLoopUntil (milliseconds);
    }

    void pumpFor (double secondsToRun)
    {
        const auto end = Clock::now() + std::chrono::duration<double> (secondsToRun);

        while (Clock::now() < end)
            pump (10);
    }

    juce::StringArray alertTexts()
    {
        juce::StringArray texts;
        auto& desktop = juce::Desktop::getInstance();

        for (int i = 0; i < desktop.getNumComponents(); ++i)
            if (auto* alert = dynamic_cast<juce::AlertWindow*> (desktop.getComponent (i)))
                texts.add (alert->getName() + ": " + alert->getDescription().replace ("\n", " "));

        return texts;
    }

    // The places where a recorded channel's signal jumps. Every sample is
    // checked; after a mismatch the check goes on from the phase the signal
    // shows there. A last entry of -1 means that from the entry before it on
    // the samples are not the channel's signal at any phase. `why` receives
    // the explanation of the first mismatch.
    std::vector<juce::int64> signalJumps (int ch, const std::vector<float>& samples, double tolerance, std::string& why)
    {
        std::vector<juce::int64> jumps;
        size_t pos = 0;

        while (pos < samples.size() && jumps.size() < 1000000)
        {
            std::string text;
            const auto bad = testsignal::check (ch, samples.data() + pos, samples.size() - pos, tolerance, &text);

            if (bad < 0)
                break;

            if (why.empty())
                why = text;

            if (bad == 0)
            {
                if (jumps.empty() || jumps.back() != (juce::int64) pos)
                    jumps.push_back ((juce::int64) pos);

                jumps.push_back (-1);
                break;
            }

            pos += (size_t) bad;
            jumps.push_back ((juce::int64) pos);
        }

        return jumps;
    }

    struct Options
    {
        juce::String device = "JACK - VeltraTestSignal64";
        int channels = 8;
        double seconds = 60.0;
        double idleSeconds = 5.0;
        int bits = 24;
        fedsignal::Kind signal = fedsignal::Kind::sawtooth;
    };

    bool parse (int argc, char** argv, Options& o)
    {
        for (int i = 1; i + 1 < argc; i += 2)
        {
            const juce::String key (argv[i]), value (argv[i + 1]);

            if (key == "--device")        o.device = value;
            else if (key == "--channels") o.channels = value.getIntValue();
            else if (key == "--seconds")  o.seconds = value.getDoubleValue();
            else if (key == "--idle")     o.idleSeconds = value.getDoubleValue();
            else if (key == "--bits")     o.bits = value.getIntValue();
            else if (key == "--signal" && (value == "sawtooth" || value == "music"))
                o.signal = value == "music" ? fedsignal::Kind::music : fedsignal::Kind::sawtooth;
            else return false;
        }

        return (argc % 2) == 1 && o.channels > 0 && o.channels <= testsignal::maxChannels
                && o.seconds > 0 && (o.bits == 16 || o.bits == 24);
    }

    int run (const Options& o)
    {
        auto core = std::make_unique<RecorderCore> (RecorderCore::defaultSettingsFolder(), RecorderCore::defaultRecordingFolder());
        auto view = std::make_unique<MainComponent> (*core);
        auto& v = *view;

        // On the screen, as the program shows it.
        repaintrate::limit();
        v.addToDesktop (juce::ComponentPeer::windowHasTitleBar | juce::ComponentPeer::windowIsResizable);
        v.setVisible (true);
        core->loadSettings();

        // Choose the device as a person would: the list notifies its handler.
        int itemId = 0;

        for (int i = 0; i < partsOf (v).deviceMenu.getNumItems(); ++i)
            if (partsOf (v).deviceMenu.getItemText (i) == o.device)
                itemId = partsOf (v).deviceMenu.getItemId (i);

        if (itemId == 0)
        {
            std::fprintf (stderr, "device \"%s\" is not in the list\n", o.device.toRawUTF8());
            return 2;
        }

        partsOf (v).deviceMenu.setSelectedId (itemId, juce::sendNotificationSync);
        pump (200);

        auto* device = partsOf (v).core.getDeviceManager().getCurrentAudioDevice();

        if (device == nullptr || partsOf (v).core.getNumInputs() < o.channels)
        {
            std::fprintf (stderr, "the device did not open with %d inputs\n", o.channels);
            return 2;
        }

        const double rate = device->getCurrentSampleRate();

        for (int ch = 0; ch < o.channels; ++ch)
            partsOf (v).channelCheckBoxes[ch]->setToggleState (true, juce::sendNotificationSync);

        v.tickedInputsChanged();
        partsOf (v).bitDepthMenu.setSelectedId (o.bits, juce::dontSendNotification);
        partsOf (v).prefixField.setText ("Load", false);

        if (partsOf (v).core.getTickedInputs().size() != o.channels)
        {
            std::fprintf (stderr, "%d channels ticked instead of %d\n", partsOf (v).core.getTickedInputs().size(), o.channels);
            return 2;
        }

        // Idle: the device open and metering, nothing recorded.
        pump (500);
        const int idleXruns0 = device->getXRunCount();
        const double idleCpu0 = processCpuSeconds();
        const auto idleStart = Clock::now();
        pumpFor (o.idleSeconds);
        const double idleCpuRate = (processCpuSeconds() - idleCpu0) / seconds (Clock::now() - idleStart);
        const int idleXruns = device->getXRunCount() - idleXruns0;

        // Record.
        const int xruns0 = device->getXRunCount();
        const double cpu0 = processCpuSeconds();
        const auto recordStart = Clock::now();
        v.buttonClicked (&partsOf (v).recordButton);

        if (! partsOf (v).core.getEngine().isRecording())
        {
            std::fprintf (stderr, "recording did not start: %s\n", alertTexts().joinIntoString (" | ").toRawUTF8());
            return 2;
        }

        const auto recordEnd = recordStart + std::chrono::duration<double> (o.seconds);

        while (Clock::now() < recordEnd && partsOf (v).core.getEngine().isRecording())
            pump (10);

        const bool stillRecording = partsOf (v).core.getEngine().isRecording();
        const double recordWall = seconds (Clock::now() - recordStart);
        const double cpuAtStop = processCpuSeconds();
        const int xruns = device->getXRunCount() - xruns0;   // of the whole JACK graph, as the server reports them

        // Stop, and wait until every file is closed and the overlay hides.
        const auto stopClicked = Clock::now();
        v.buttonClicked (&partsOf (v).stopButton);
        const bool overlayShown = partsOf (v).haltOverlay->isVisible();
        double stopToClosed = -1.0;

        while ((partsOf (v).haltOverlay->isVisible() || partsOf (v).core.getEngine().hasOpenFiles()) && seconds (Clock::now() - stopClicked) < 120.0)
        {
            if (stopToClosed < 0 && ! partsOf (v).core.getEngine().hasOpenFiles())
                stopToClosed = seconds (Clock::now() - stopClicked);

            pump (1);
        }

        const double stopToHidden = seconds (Clock::now() - stopClicked);

        if (stopToClosed < 0)
            stopToClosed = stopToHidden;
        const double cpuRecording = cpuAtStop - cpu0;
        const double cpuTotal = processCpuSeconds() - cpu0;
        pump (100);

        const long peakKiB = statusKiB ("VmHWM");
        const bool writeError = ! stillRecording || partsOf (v).core.getEngine().failure() != RecordingEngine::Failure::none;
        const auto alerts = alertTexts();
        const auto bytes = partsOf (v).core.getEngine().getBytesRecorded();
        const auto handedPerChannel = bytes / ((juce::int64) o.channels * (o.bits / 8));

        // Every file, sample by sample.
        int badFiles = 0;
        juce::int64 shortest = -1, longest = -1, samplesInFiles = 0;
        const int blockSize = device->getCurrentBufferSizeSamples();
        std::vector<juce::int64> firstJumps;
        bool jumpsAlike = true;
        // Where the files jump, all files together; jumps that are not at a
        // period boundary, and files whose signal is lost for good.
        std::set<juce::int64> jumpPlaces;
        int jumpsOffBoundary = 0, filesWithoutSignal = 0;

        long long musicFrame = -1;   // the client's frame at the files' first sample, once found
        const auto& files = partsOf (v).core.getEngine().getFiles();
        const int numFiles = (int) files.size();

        if (numFiles != o.channels)
        {
            std::printf ("%d files instead of %d\n", numFiles, o.channels);
            ++badFiles;
        }

        for (int k = 0; k < numFiles; ++k)
        {
            const auto& file = files[(size_t) k];
            const auto wav = WavFile::read (file);
            const auto count = (juce::int64) wav.samples.size();
            std::string problem;

            if (! wav.opened)
                problem = "not a readable WAV file";
            else if (wav.numChannels != 1 || wav.bitsPerSample != o.bits || wav.sampleRate != rate)
                problem = "wrong format";
            else if (wav.dataBytes != wav.dataBytesInFile)
                problem = "header and file length disagree";
            else if (o.signal == fedsignal::Kind::music)
            {
                const auto result = fedsignal::checkMusic (k, (std::uint32_t) rate, wav.samples.data(), wav.samples.size(),
                                                           testsignal::toleranceForBitDepth (o.bits), musicFrame,
                                                           (long long) (rate * 1200.0));

                if (result.firstBad >= 0)
                    problem = result.why;
                else
                    musicFrame = result.frame;
            }
            else
            {
                const auto jumps = signalJumps (k, wav.samples, testsignal::toleranceForBitDepth (o.bits), problem);

                if (! jumps.empty())
                {
                    problem = std::to_string (jumps.size()) + " jump(s), the first at "
                              + juce::String ((double) jumps.front() / rate, 3).toStdString() + " s: " + problem;

                    if (badFiles == 0)
                        firstJumps = jumps;
                    else
                        jumpsAlike = jumpsAlike && jumps == firstJumps;

                    for (auto j : jumps)
                    {
                        if (j < 0)
                            ++filesWithoutSignal;
                        else if (jumpPlaces.insert (j).second && j % blockSize != 0)
                            ++jumpsOffBoundary;
                    }
                }
            }

            if (! problem.empty())
            {
                if (++badFiles <= 3)
                    std::printf ("%s: %s\n", file.getFileName().toRawUTF8(), problem.c_str());
            }

            shortest = shortest < 0 ? count : juce::jmin (shortest, count);
            longest = juce::jmax (longest, count);
            samplesInFiles += count;
        }

        // The files hold exactly what was handed to the writers. A stop that
        // comes while a block is being handed over ends the recording after
        // the channel being written, so the files may differ by one block.
        if (samplesInFiles * (o.bits / 8) != bytes || longest - shortest > blockSize)
        {
            std::printf ("the files hold %lld samples (%lld..%lld each), %lld were handed to the writers\n",
                         (long long) samplesInFiles, (long long) shortest, (long long) longest,
                         (long long) (bytes / (o.bits / 8)));
            ++badFiles;
        }

        if (badFiles > 3)
            std::printf ("... and %d more bad files\n", badFiles - 3);

        if (! firstJumps.empty() && jumpsAlike && firstJumps.size() <= 20)
        {
            juce::StringArray at;

            for (auto j : firstJumps)
                at.add (j < 0 ? juce::String ("(no signal after)") : juce::String ((double) j / rate, 3) + " s");

            std::printf ("every bad file jumps at the same samples: %s\n", at.joinIntoString (", ").toRawUTF8());
        }

        // A period that the JACK server dropped or repeated (an xrun) shows
        // as a jump at a period boundary in the files of every channel whose
        // signal does not happen to repeat with that period.
        if (! jumpPlaces.empty())
            std::printf ("the files jump at %d places, %d of them not at a boundary of the %d-frame period; "
                         "%d file(s) lose the signal for good\n",
                         (int) jumpPlaces.size(), jumpsOffBoundary, blockSize, filesWithoutSignal);

        const double recordedSeconds = (double) handedPerChannel / rate;
        const double channelSeconds = recordedSeconds * o.channels;
        const double msPerChannelSecond = channelSeconds > 0 ? cpuTotal * 1000.0 / channelSeconds : 0.0;
        const double netMsPerChannelSecond = channelSeconds > 0
            ? (cpuTotal - idleCpuRate * (recordWall + stopToHidden)) * 1000.0 / channelSeconds : 0.0;

        for (auto& text : alerts)
            std::printf ("alert: %s\n", text.toRawUTF8());

        std::printf ("channels %d, %d bit, %.0f Hz, recorded %.3f s of %.3f s wall\n",
                     o.channels, o.bits, rate, recordedSeconds, recordWall);
        std::printf ("CPU: idle %.1f %% of a core; recording %.3f s, finalising %.3f s\n",
                     idleCpuRate * 100.0, cpuRecording, cpuTotal - cpuRecording);
        std::printf ("CPU per recorded channel-second: %.3f ms (%.3f ms above idle)\n",
                     msPerChannelSecond, netMsPerChannelSecond);
        std::printf ("peak memory (VmHWM): %.1f MiB\n", (double) peakKiB / 1024.0);
        std::printf ("stop to every file closed: %.0f ms; to overlay hidden: %.0f ms (overlay shown: %s)\n",
                     stopToClosed * 1000.0, stopToHidden * 1000.0, overlayShown ? "yes" : "no");
        std::printf ("write error: %s; files checked: %d, bad: %d, lengths %lld..%lld samples\n",
                     writeError ? "yes" : "no", numFiles, badFiles, (long long) shortest, (long long) longest);
        std::printf ("JACK xruns while recording: %d (in the %.0f s idle before: %d)\n", xruns, o.idleSeconds, idleXruns);

        std::printf ("RESULT channels=%d bits=%d recorded_s=%.3f wall_s=%.3f cpu_s=%.3f idle_pct=%.2f "
                     "ms_per_ch_s=%.4f net_ms_per_ch_s=%.4f peak_mib=%.1f stop_to_hidden_ms=%.0f stop_to_closed_ms=%.0f "
                     "write_error=%s alerts=%d files=%d bad_files=%d xruns=%d jump_places=%d jumps_off_boundary=%d\n",
                     o.channels, o.bits, recordedSeconds, recordWall, cpuTotal, idleCpuRate * 100.0,
                     msPerChannelSecond, netMsPerChannelSecond, (double) peakKiB / 1024.0, stopToHidden * 1000.0, stopToClosed * 1000.0,
                     writeError ? "yes" : "no", alerts.size(), numFiles, badFiles, xruns,
                     (int) jumpPlaces.size(), jumpsOffBoundary + filesWithoutSignal);
        std::fflush (stdout);

        view.reset();
        return (writeError || badFiles > 0 || ! alerts.isEmpty() || ! overlayShown) ? 1 : 0;
    }
}

int main (int argc, char** argv)
{
    Options options;

    if (! parse (argc, argv, options))
    {
        std::fprintf (stderr, "usage: %s [--device NAME] [--channels 1..64] [--seconds S] [--idle S] [--bits 16|24] [--signal sawtooth|music]\n", argv[0]);
        return 2;
    }

    // A home of its own: no settings of the person running it, and the
    // recordings go to its own documents folder, removed at the end.
    setenv ("JACK_NO_START_SERVER", "1", 0);
    testhome::setUp();

    juce::JUCEApplicationBase::createInstance = [] () -> juce::JUCEApplicationBase* { return nullptr; };
    int result = 0;

    {
        juce::ScopedJuceInitialiser_GUI juceInit;
        result = run (options);
        juce::DeletedAtShutdown::deleteAll();
    }

    testhome::tearDown();
    return result;
}
