// Recording with the real program: the JACK test device, two ticked channels,
// Record and Stop; and the close button and a quit request while recording.

#include "RecorderFixture.h"

#include <csignal>
#include <future>
#include <iostream>

using namespace e2e;

namespace
{
    // Two spots that the "Please wait" overlay changes: its half-transparent
    // black veil over the view's background, and its dark-grey panel in the
    // middle over the (otherwise navy) channel area.
    const juce::Point<int> veilSpot { 400, 450 };
    const juce::Point<int> panelSpot { 230, 380 };
    const juce::Colour veiled { 0xff2a2a2a };

    bool overlayShows (Recorder& r)
    {
        return near (r.viewPixel (veilSpot), veiled, 10) && near (r.viewPixel (panelSpot), view::overlayPanel, 6);
    }

    bool overlayHidden (Recorder& r)
    {
        return near (r.viewPixel (veilSpot), view::background) && near (r.viewPixel (panelSpot), view::channelArea);
    }

    struct StopResult
    {
        bool clicked = false, overlaySeen = false;
        juce::Image overlay;
    };

    // Clicks Stop and watches the screen from the moment the click goes out:
    // the overlay stays only until the timer sees the files finalised, a few
    // tens of milliseconds here, less than xdotool takes to return.
    StopResult stopWatchingOverlay (Recorder& r)
    {
        StopResult result;
        auto click = std::async (std::launch::async, [&r] { return r.clickView (view::stopButton()); });

        result.overlaySeen = waitUntil ([&]
        {
            if (! overlayShows (r))
                return false;

            result.overlay = r.grabView ({ 0, 0, view::width, view::height });
            return true;
        }, 3000, 1);

        result.clicked = click.get();
        return result;
    }

    // True once every file is a complete WAV whose size did not change since
    // the previous call (sizes keeps the sizes between calls).
    bool filesSettled (const std::vector<juce::File>& files, std::vector<juce::int64>& sizes)
    {
        std::vector<juce::int64> now;
        bool complete = true;

        for (auto& f : files)
        {
            now.push_back (f.getSize());
            complete = complete && inspectWav (f).finalised;
        }

        const bool settled = complete && now == sizes;
        sizes = now;
        return settled;
    }

    // Opens the JACK test device and ticks the given channels.
    void prepareRecording (Recorder& r, std::initializer_list<int> channels)
    {
        const auto problem = r.chooseDevice (jackTestDevice);
        ASSERT_TRUE (problem.isEmpty()) << problem;
        ASSERT_TRUE (r.waitForChannelStrip (jackTestChannels))
            << "the channel strip does not show the " << jackTestChannels << " inputs of " << jackTestDevice
            << "; see " << r.shot ("no-channel-strip").getFullPathName();

        for (int ch : channels)
            ASSERT_TRUE (r.tickChannel (ch)) << "channel box " << ch + 1 << " did not turn red";

        r.parkPointer();
    }

    // Two files of one recording hold the same stretch of time: the same
    // length, and the same periods damaged (if the test server had xruns).
    void expectSameStretchOfTime (const SignalCheck& a, const SignalCheck& b)
    {
        EXPECT_EQ (a.frames, b.frames) << "the two files do not hold the same number of frames";
        EXPECT_EQ (a.gaps, b.gaps) << "xruns damaged different periods of the two files";

        if (! a.gaps.empty())
            std::cout << "note: the JACK test server had xruns; " << a.gaps.size()
                      << " period(s) damaged in both files, every other sample checked\n";
    }

    juce::File trackFile (const AppHome& home, int ch)
    {
        return home.recordingFolder().getChildFile ("Track")
                   .getChildFile ("Track" + juce::String (ch + 1).paddedLeft ('0', 2) + ".wav");
    }
}

TEST_F (RecorderTest, RecordsTheTickedChannelsIntoTheirOwnWavFiles)
{
    auto& home = newHome();
    auto& r = startRecorder (home);
    ASSERT_TRUE (r.hasWindow());

    // Inputs 1 and 3 of the test client: channel indices 0 and 2.
    prepareRecording (r, { 0, 2 });
    if (HasFatalFailure()) return;
    r.shot ("ready");

    const auto file1 = trackFile (home, 0), file3 = trackFile (home, 2);
    constexpr juce::int64 threeSeconds = 3 * jackSampleRate;

    const JackXruns xruns;
    ASSERT_TRUE (r.clickView (view::recordButton()));
    ASSERT_TRUE (waitUntil ([&] { return framesSoFar (file1) >= threeSeconds && framesSoFar (file3) >= threeSeconds; }, 30000))
        << "the files did not reach three seconds: " << framesSoFar (file1) << " and " << framesSoFar (file3) << " frames";
    r.shot ("recording");

    // Stop: the overlay covers the view while the files are finalised, then goes.
    auto stop = stopWatchingOverlay (r);
    ASSERT_TRUE (stop.clicked);
    EXPECT_TRUE (waitUntil ([&] { return overlayHidden (r); }, 20000)) << "the overlay did not go away";
    ASSERT_TRUE (waitUntil ([&, sizes = std::vector<juce::int64>()] () mutable { return filesSettled ({ file1, file3 }, sizes); }, 20000, 200))
        << "the files were not finalised";
    r.shot ("stopped");

    // Exactly the two files and the take log; the files finalised, mono 16 bit
    // at the device's rate, and every sample the signal of its own input.
    juce::StringArray names;
    for (auto& f : home.recordingFolder().getChildFile ("Track").findChildFiles (juce::File::findFilesAndDirectories, false))
        names.add (f.getFileName());
    names.sort (false);
    EXPECT_EQ (names.joinIntoString (","), "TakeLog.txt,Track01.wav,Track03.wav");

    const std::pair<juce::File, int> recorded[] = { { file1, 0 }, { file3, 2 } };
    SignalCheck signals[2];

    for (int i = 0; i < 2; ++i)
    {
        const auto& [file, ch] = recorded[i];
        SCOPED_TRACE (file.getFileName());

        const auto wav = inspectWav (file);
        ASSERT_TRUE (wav.finalised) << wav.problem;
        EXPECT_EQ (wav.numChannels, 1);
        EXPECT_EQ (wav.bitsPerSample, 16);
        EXPECT_EQ (wav.sampleRate, (double) jackSampleRate);
        EXPECT_GE (wav.numFrames, threeSeconds);

        signals[i] = checkRecordedSignal (file, ch, xruns.explainedByLoad());
        EXPECT_TRUE (signals[i].problem.isEmpty()) << signals[i].problem;
        EXPECT_EQ (signals[i].frames, wav.numFrames);
    }

    expectSameStretchOfTime (signals[0], signals[1]);

    // Two short files are finalised here within milliseconds, and the timer may
    // hide the overlay before the screen is painted even once. If this stop
    // showed none, record and stop again (answering the overwrite question
    // with Yes) until one does.
    for (int attempt = 1; ! stop.overlaySeen && attempt <= 5; ++attempt)
    {
        ASSERT_TRUE (r.clickView (view::recordButton()));
        const auto question = waitForWindow ("^File\\(s\\) already exists\\.$", r.app.pid(), 10000);
        ASSERT_NE (question, 0u) << "no overwrite question when recording again";
        ASSERT_TRUE (pressKeys ({ "Return" }));
        ASSERT_TRUE (waitUntil ([&] { return findWindows ("^File\\(s\\) already exists\\.$", r.app.pid()).empty()
                                          && framesSoFar (file1) >= jackSampleRate / 2; }, 30000))
            << "the recording after Yes did not start";

        stop = stopWatchingOverlay (r);
        ASSERT_TRUE (stop.clicked);
    }

    ASSERT_TRUE (stop.overlaySeen) << "no stop showed the overlay";
    savePng (stop.overlay, currentTestName() + "-run1-overlay");

    // Its white text sits in the middle of the panel.
    int white = 0;

    for (int y = 250; y < 300; ++y)
        for (int x = 250; x < 550; ++x)
            white += near (stop.overlay.getPixelAt (x, y), juce::Colours::white, 30) ? 1 : 0;

    EXPECT_GT (white, 300) << "the overlay shows no text";
    EXPECT_TRUE (waitUntil ([&] { return overlayHidden (r); }, 20000)) << "the overlay did not go away";
    EXPECT_TRUE (r.app.isRunning());
}

TEST_F (RecorderTest, CloseButtonWarnsWhileRecordingAndAQuitRequestFinalisesTheFiles)
{
    auto& home = newHome();
    auto& r = startRecorder (home);
    ASSERT_TRUE (r.hasWindow());

    // Inputs 2 and 4: channel indices 1 and 3.
    prepareRecording (r, { 1, 3 });
    if (HasFatalFailure()) return;

    const auto file2 = trackFile (home, 1), file4 = trackFile (home, 3);
    constexpr juce::int64 oneSecond = jackSampleRate;

    const JackXruns xruns;
    ASSERT_TRUE (r.clickView (view::recordButton()));
    ASSERT_TRUE (waitUntil ([&] { return framesSoFar (file2) >= oneSecond; }, 30000)) << "the recording did not start";

    // The close button refuses while recording, with JUCE's warning box.
    ASSERT_TRUE (r.clickCloseButton());
    const auto warning = waitForWindow ("^Warning$", r.app.pid(), 10000);
    ASSERT_NE (warning, 0u) << "no warning box after the close button";
    screenshot (warning, currentTestName() + "-warning");
    r.shot ("warning-behind");

    const auto framesAtWarning = framesSoFar (file2);
    EXPECT_TRUE (r.app.isRunning());
    EXPECT_EQ (findWindows (mainWindowRegex, r.app.pid()).size(), 1u);

    // ... and the recording goes on: another second arrives in the files.
    EXPECT_TRUE (waitUntil ([&] { return framesSoFar (file2) >= framesAtWarning + oneSecond
                                      && framesSoFar (file4) >= framesAtWarning + oneSecond; }, 30000))
        << "the files stopped growing after the warning";

    // OK (Return) closes the box; the window stays.
    ASSERT_TRUE (pressKeys ({ "Return" }));
    EXPECT_TRUE (waitUntil ([&] { return findWindows ("^Warning$", r.app.pid()).empty(); }, 5000))
        << "the warning box did not close with Return";
    EXPECT_TRUE (r.app.isRunning());
    EXPECT_EQ (findWindows (mainWindowRegex, r.app.pid()).size(), 1u);

    // A quit request from the system ends the program at once, recording or
    // not: SIGTERM, as a logout or shutdown sends it.
    r.app.sendSignal (SIGTERM);
    const auto exitCode = r.app.waitForExit (30000);
    ASSERT_TRUE (exitCode.has_value()) << "the program did not end after SIGTERM";
    EXPECT_EQ (*exitCode, 0);

    // Every file is complete: sizes in the headers agree with the files, and
    // every sample, also those after the warning, is its input's signal.
    const std::pair<juce::File, int> recorded[] = { { file2, 1 }, { file4, 3 } };
    SignalCheck signals[2];

    for (int i = 0; i < 2; ++i)
    {
        const auto& [file, ch] = recorded[i];
        SCOPED_TRACE (file.getFileName());

        const auto wav = inspectWav (file);
        ASSERT_TRUE (wav.finalised) << wav.problem;
        EXPECT_GE (wav.numFrames, framesAtWarning + oneSecond);

        signals[i] = checkRecordedSignal (file, ch, xruns.explainedByLoad());
        EXPECT_TRUE (signals[i].problem.isEmpty()) << signals[i].problem;
        EXPECT_EQ (signals[i].frames, wav.numFrames);
    }

    expectSameStretchOfTime (signals[0], signals[1]);
}
