// The two web buttons of the real program, and its settings across a restart.

#include "RecorderFixture.h"

using namespace e2e;

TEST_F (RecorderTest, WebButtonsOpenTheirAddressesInTheBrowser)
{
    auto& home = newHome();
    auto& r = startRecorder (home);
    ASSERT_TRUE (r.hasWindow());

    struct Case { const char* button; juce::Point<int> at; juce::String address; };
    const Case cases[] = {
        { "logo (web site)", view::webSiteButton(), websiteUrl() },
        { "Donate",          view::donateButton(),  donationUrl() },
    };

    int calls = 0;

    for (auto& c : cases)
    {
        SCOPED_TRACE (c.button);
        ASSERT_TRUE (r.clickView (c.at));
        ++calls;

        ASSERT_TRUE (waitUntil ([&] { return home.openedAddresses().size() >= calls; }, 10000))
            << "xdg-open was not called";
        EXPECT_EQ (home.openedAddresses()[calls - 1], c.address);
    }

    r.parkPointer();
    EXPECT_EQ (home.openedAddresses().size(), calls) << home.openedAddresses().joinIntoString (" | ");
    EXPECT_TRUE (r.app.isRunning());
}

TEST_F (RecorderTest, SavedSettingsComeBackAfterARestart)
{
    auto& home = newHome();
    auto& first = startRecorder (home);
    ASSERT_TRUE (first.hasWindow());

    // The choices: the JACK test device, 24 bit, prefix "Take".
    const auto problem = first.chooseDevice (jackTestDevice);
    ASSERT_TRUE (problem.isEmpty()) << problem;
    ASSERT_TRUE (first.waitForChannelStrip (jackTestChannels));

    ASSERT_TRUE (first.clickView (view::bitsCombo()));
    ASSERT_NE (waitForWindow ("^menu$", first.app.pid(), 5000), 0u) << "the resolution list did not open";
    // "24 bit" is the last item: Up reaches it whether or not "16 bit" is highlighted.
    ASSERT_TRUE (pressKeys ({ "Up", "Return" }));
    ASSERT_TRUE (waitUntil ([&] { return findWindows ("^menu$", first.app.pid()).empty(); }, 5000));

    ASSERT_TRUE (first.clickView (view::prefixEditor()));
    ASSERT_TRUE (pressKeys ({ "ctrl+a", "BackSpace" }));
    ASSERT_TRUE (typeText ("Take"));

    // Save global settings: a modal box confirms, Return answers it.
    ASSERT_TRUE (first.clickView (view::saveSettings()));
    const auto saved = waitForWindow ("^Settings saved\\.$", first.app.pid(), 10000);
    ASSERT_NE (saved, 0u) << "no \"Settings saved.\" box";
    screenshot (saved, currentTestName() + "-saved-box");
    ASSERT_TRUE (pressKeys ({ "Return" }));
    ASSERT_TRUE (waitUntil ([&] { return findWindows ("^Settings saved\\.$", first.app.pid()).empty(); }, 5000))
        << "the box did not close with Return";

    // The file holds the choices; the device by its place in the list and by its name.
    const auto deviceId = listInputDevices (home).indexOf (jackTestDevice) + 1;
    std::unique_ptr<juce::XmlElement> xml (juce::XmlDocument::parse (home.settingsFile()));
    ASSERT_NE (xml, nullptr) << "cannot read " << home.settingsFile().getFullPathName();
    EXPECT_EQ (xml->getTagName(), "vrSettings");

    juce::StringPairArray stored;
    int elements = 0;

    for (auto* e : xml->getChildWithTagNameIterator ("SETTING"))
    {
        EXPECT_EQ (e->getIntAttribute ("ID", -1), elements);
        stored.set (e->getStringAttribute ("Obj"), e->getStringAttribute ("Value"));
        ++elements;
    }

    // The five choices, the device's name, the ticks, the remote control's
    // ports (the page's secret has a file of its own; the page and OSC are
    // not turned on or off until the user does it) and pre-record (Off).
    EXPECT_EQ (elements, 10 + (stored.containsKey ("recordingFolderVolume") ? 1 : 0));
    EXPECT_FALSE (stored.containsKey ("remoteSecret"));
    EXPECT_FALSE (stored.containsKey ("remotePage"));
    EXPECT_FALSE (stored.containsKey ("oscEnabled"));
    EXPECT_EQ (stored["preRecordSeconds"], "0");
    EXPECT_EQ (stored["device"], jackTestDevice);
    EXPECT_EQ (stored["prefix"], "Take");
    EXPECT_EQ (stored["recordingFolder"], home.recordingFolder().getFullPathName());
    EXPECT_EQ (stored["devicePosition"], juce::String (deviceId));
    EXPECT_EQ (stored["sampleRate"], juce::String (jackSampleRate));
    EXPECT_EQ (stored["bitsPerSample"], "24");

    // The device, rate and resolution boxes as they look now (inside their
    // outlines, which show keyboard focus).
    first.parkPointer();
    const std::pair<const char*, juce::Rectangle<int>> boxes[] = {
        { "device",     { 13, 43, 194, 14 } },
        { "rate",       { 223, 43, 94, 14 } },
        { "resolution", { 333, 43, 94, 14 } },
    };
    std::vector<juce::Image> before;

    for (auto& [name, area] : boxes)
    {
        before.push_back (first.grabView (area));
        savePng (before.back(), currentTestName() + "-" + name + "-before");
    }

    first.shot ("saved");

    // Quit with the close button (not recording: it quits at once).
    ASSERT_TRUE (first.clickCloseButton());
    const auto firstExit = first.app.waitForExit (20000);
    ASSERT_TRUE (firstExit.has_value()) << "the close button did not end the program";
    EXPECT_EQ (*firstExit, 0);

    // Start again with the same home: the same choices, the device open.
    auto& second = startRecorder (home);
    ASSERT_TRUE (second.hasWindow());
    ASSERT_TRUE (second.waitForChannelStrip (jackTestChannels))
        << "the restored device did not open with its " << jackTestChannels << " inputs";

    second.parkPointer();

    for (size_t i = 0; i < before.size(); ++i)
    {
        const auto& [name, area] = boxes[i];
        juce::Image after;
        const bool same = waitUntil ([&]
        {
            after = second.grabView (area);
            return countDifferentPixels (before[i], after) == 0;
        }, 5000);

        savePng (after, currentTestName() + "-" + name + "-after");
        EXPECT_TRUE (same) << "the " << name << " box does not show what it showed before the restart ("
                           << countDifferentPixels (before[i], after) << " pixels differ)";
    }

    second.shot ("restored");

    // Recording now uses the restored prefix, resolution and device.
    ASSERT_TRUE (second.tickChannel (1));
    const JackXruns xruns;
    ASSERT_TRUE (second.clickView (view::recordButton()));

    const auto take = home.recordingFolder().getChildFile ("Take").getChildFile ("Take02.wav");
    ASSERT_TRUE (waitUntil ([&] { return framesSoFar (take, 3) >= jackSampleRate / 2; }, 30000))
        << take.getFullPathName() << " did not grow";

    ASSERT_TRUE (second.clickView (view::stopButton()));
    ASSERT_TRUE (second.clickCloseButton());
    const auto secondExit = second.app.waitForExit (20000);
    ASSERT_TRUE (secondExit.has_value()) << "the program did not end after Stop and the close button";
    EXPECT_EQ (*secondExit, 0);

    const auto wav = inspectWav (take);
    ASSERT_TRUE (wav.finalised) << wav.problem;
    EXPECT_EQ (wav.bitsPerSample, 24);
    EXPECT_EQ (wav.sampleRate, (double) jackSampleRate);
    EXPECT_EQ (wav.numChannels, 1);

    const auto signal = checkRecordedSignal (take, 1, xruns.explainedByLoad());
    EXPECT_TRUE (signal.problem.isEmpty()) << signal.problem;
    EXPECT_EQ (signal.frames, wav.numFrames);
}
