// What the window tells at a glance, in the real view with real devices: a
// device list of what can record, "Select all" that follows the ticks, where
// each take goes, the dB scale beside the meters, the JACK client's name,
// message boxes that show their whole text; and the page's secret, kept in
// the settings folder from the moment it is made.

#include "core/AlsaInputs.h"
#include "AlsaTestDevice.h"
#include "DeviceFixture.h"
#include "view/RecorderLookAndFeel.h"
#include "remote/RemotePanel.h"
#include "logic/StatusText.h"
#include "TestPaths.h"

#include <jack/jack.h>
#include <sys/stat.h>

namespace
{
    juce::String secretOf (const juce::String& address)
    {
        return address.fromFirstOccurrenceOf ("/r/", false, false).upToFirstOccurrenceOf ("/", false, false);
    }

    int modeOf (const juce::File& f)
    {
        struct stat st {};
        return ::stat (f.getFullPathName().toRawUTF8(), &st) == 0 ? (int) (st.st_mode & 07777) : -1;
    }
}

class GlanceTest  : public ViewTest
{
protected:
    static juce::File pageSecretFile()   { return settingsFile().getSiblingFile ("PageSecret"); }

    static constexpr int pagePort = 18474;

    // The page turned on and off again in a fresh recorder, as at a start
    // of the program; the secret its address carries.
    juce::String secretAtStart()
    {
        makeView();
        EXPECT_TRUE (remote->controller.setPagePort (pagePort).isEmpty());
        EXPECT_TRUE (remote->controller.setPageEnabled (true).isEmpty());
        const auto secret = secretOf (remote->controller.pageAddress());
        remote->controller.setPageEnabled (false);
        return secret;
    }
};

class GlanceDeviceTest  : public DeviceTest {};

//==============================================================================
TEST_F (GlanceTest, ThePageSecretIsStoredAtOnceAndKeptUntilANewOneIsAskedFor)
{
    const auto first = secretAtStart();
    EXPECT_EQ (first.length(), 32);
    EXPECT_TRUE (first.containsOnly ("0123456789abcdef"));

    // In the settings folder at once, for its user only; the settings
    // themselves were never saved.
    ASSERT_TRUE (pageSecretFile().existsAsFile());
    EXPECT_EQ (pageSecretFile().loadFileAsString(), first + "\n");
    EXPECT_EQ (modeOf (pageSecretFile()), 0600);
    EXPECT_FALSE (settingsFile().exists());

    EXPECT_EQ (secretAtStart(), first) << "a new start made a new secret";

    remote->controller.renewSecret();
    const auto renewed = pageSecretFile().loadFileAsString().trim();
    EXPECT_NE (renewed, first);
    EXPECT_EQ (modeOf (pageSecretFile()), 0600);
    EXPECT_EQ (secretAtStart(), renewed);

    // Saving the settings leaves the secret out of them.
    EXPECT_TRUE (core->saveSettings());
    EXPECT_FALSE (settingsFile().loadFileAsString().contains (renewed));

    // An older settings file's secret is taken over when there is no secret file.
    const juce::String older = "00112233445566778899aabbccddeeff";
    ASSERT_TRUE (pageSecretFile().deleteFile());
    ASSERT_TRUE (settingsFile().replaceWithText ("<?xml version=\"1.0\" encoding=\"UTF-8\"?>\r\n\r\n<vrSettings>\r\n"
                                                 "  <SETTING ID=\"0\" Obj=\"remoteSecret\" Value=\"" + older + "\"/>\r\n"
                                                 "</vrSettings>\r\n"));
    EXPECT_EQ (secretAtStart(), older);
    EXPECT_EQ (pageSecretFile().loadFileAsString(), older + "\n");
}

//==============================================================================
// The test configuration has "Veltra Playback Only", a plugin device with
// only a playback side: it is not offered. "Veltra Broken" (its card is not
// there) stays: it may be plugged in.
TEST_F (GlanceTest, TheDeviceListOffersOnlyWhatCanRecord)
{
    const auto withoutInputs = alsainputs::namesWithoutInputs();
    EXPECT_TRUE (withoutInputs.contains (alsatest::playbackOnlyDescription)) << withoutInputs.joinIntoString (" | ");

    for (auto* records : { alsatest::null4Description, alsatest::file3Description, "Veltra Broken" })
        EXPECT_FALSE (withoutInputs.contains (records)) << records;

    auto& v = makeView();
    juce::StringArray items;

    for (int i = 0; i < partsOf (v).deviceMenu.getNumItems(); ++i)
        items.add (partsOf (v).deviceMenu.getItemText (i));

    for (auto* offered : { "ALSA - Veltra Null 4", "ALSA - Veltra File 3", "ALSA - Veltra Broken" })
        EXPECT_TRUE (items.contains (offered)) << offered << " is not in " << items.joinIntoString (" | ");

    EXPECT_FALSE (items.contains ("ALSA - " + juce::String (alsatest::playbackOnlyDescription)));
    EXPECT_EQ (juce::StringArray (remote->currentStatus().devices), items) << "the page offers what the window does";

    // Every item that opens offers inputs.
    for (auto* item : { "ALSA - Veltra Null 4", "ALSA - Veltra File 3" })
    {
        ASSERT_TRUE (chooseDevice (item)) << item;
        EXPECT_GT (partsOf (v).channelCheckBoxes.size(), 0) << item;
    }
}

//==============================================================================
TEST_F (GlanceDeviceTest, SelectAllFollowsTheTicksAndTheWindowSaysWhereEachTakeGoes)
{
    auto& v = makeViewOnJackDevice();
    ASSERT_EQ (partsOf (v).channelCheckBoxes.size(), jackTestChannels);
    EXPECT_EQ (partsOf (v).takeWhereLabel.getText(), "");

    // Ticked one by one, or all at once from elsewhere (the settings, the page).
    tick ({ 0, 1, 2 });
    pump (50);
    EXPECT_FALSE (partsOf (v).tickAllButton->getToggleState());
    tick ({ 3 });
    pump (50);
    EXPECT_TRUE (partsOf (v).tickAllButton->getToggleState());
    partsOf (v).channelCheckBoxes[1]->setToggleState (false, juce::sendNotificationSync);
    pump (50);
    EXPECT_FALSE (partsOf (v).tickAllButton->getToggleState());
    ASSERT_TRUE (core->setTickedInputs ({ 0, 1, 2, 3 }));
    pump (50);
    EXPECT_TRUE (partsOf (v).tickAllButton->getToggleState());

    ASSERT_TRUE (core->setTickedInputs ({ 0, 2 }));
    pump (50);

    struct Step { RecorderCore::WhenTaken when; const char* recording; const char* folder; const char* firstFile; };
    const Step steps[] { { RecorderCore::WhenTaken::refuse, "Recording to Track/", "Track", "Track01.wav" },
                         { RecorderCore::WhenTaken::newTake, "Recording to Track-2/", "Track-2", "Track-2_01.wav" } };

    for (auto& step : steps)
    {
        ASSERT_TRUE (v.startRecording (step.when));
        pump (100);
        EXPECT_EQ (partsOf (v).takeWhereLabel.getText(), step.recording);
        EXPECT_EQ (partsOf (v).prefixField.getText(), "Track") << "the prefix stays as typed";
        pump (1200);
        v.stopRecording();
        ASSERT_TRUE (waitFor ([&] { return core->status().take == TakeState::idle; }, 15000));
        pump (100);

        const auto& s = core->status();
        EXPECT_EQ (partsOf (v).takeWhereLabel.getText(), "Last take: " + juce::String (step.folder) + "/ (2 files, " + s.elapsedText() + ")");
        EXPECT_EQ (juce::JSON::parse (remote->currentStatus().toJson())["takeWhere"].toString(), partsOf (v).takeWhereLabel.getText()) << "the page says the same";
        EXPECT_TRUE (trackFolder().getSiblingFile (step.folder).getChildFile (step.firstFile).existsAsFile());
    }

    saveScreenshot (v, "GlanceDeviceTest-last-take");
}

//==============================================================================
// The scale's marks stand where a meter lights their level: the meter's
// segment for a level just above a mark starts at the mark's line.
TEST_F (GlanceDeviceTest, TheDbScaleMarksStandBesideTheMetersWhereTheyLightThatLevel)
{
    auto& v = makeViewOnJackDevice();
    ASSERT_GT (partsOf (v).channelMeters.size(), 0);
    pump (200);

    auto* meter = partsOf (v).channelMeters[0];
    const auto meterTop = partsOf (v).channelContainer.getLocalPoint (meter, juce::Point<int>()).y + partsOf (v).channelViewport.getY();
    EXPECT_EQ (partsOf (v).dbScale.getY() + partsOf (v).dbScale.meterTop, meterTop) << "the scale's meter area is level with the meters";
    EXPECT_EQ (partsOf (v).dbScale.meterHeight, meter->getHeight());
    EXPECT_LT (partsOf (v).dbScale.getRight(), partsOf (v).channelViewport.getX() + meter->getX()) << "the scale is left of the first meter";
    EXPECT_GE (partsOf (v).dbScale.getX(), 0);

    const auto image = v.createComponentSnapshot (v.getLocalBounds());
    saveScreenshot (v, "GlanceDeviceTest-db-scale");
    const auto scale = partsOf (v).dbScale.getBounds();

    for (float db : { 0.0f, -6.0f, -12.0f, -20.0f, -40.0f })
    {
        SCOPED_TRACE (juce::String (db) + " dB");
        const int y = scale.getY() + juce::roundToInt (partsOf (v).dbScale.yOf (db));
        const int lineY = juce::jmin (y, scale.getY() + partsOf (v).dbScale.meterTop + partsOf (v).dbScale.meterHeight - 1);

        // The tick: light at its line, the scale's background a few pixels off it.
        const auto tick = image.getPixelAt (scale.getRight() - 2, lineY);
        EXPECT_GT (tick.getBrightness(), 0.9f) << juce::String::toHexString ((int) tick.getARGB());

        if (lineY - 3 > scale.getY())
        {
            EXPECT_EQ (image.getPixelAt (scale.getRight() - 2, lineY - 3).getARGB(), partsOf (v).dbScale.backgroundColour.getARGB());
        }

        // The figure: light pixels left of the tick, within five pixels of it.
        int lit = 0;

        for (int x = scale.getX(); x < scale.getRight() - 6; ++x)
            for (int dy = -5; dy <= 5; ++dy)
                if (image.getBounds().contains (x, y + dy) && image.getPixelAt (x, y + dy).getBrightness() > 0.6f)
                    ++lit;

        EXPECT_GT (lit, 4) << "no figure beside the mark";

        // The scale maps dB as the meters do: over their segments (24 of
        // 5 px, under the clip strip), -42 dB at the bottom, 0 dB at the top.
        const float proportion = (db - meter->minDb) / (meter->maxDb - meter->minDb);
        EXPECT_EQ (juce::roundToInt (partsOf (v).dbScale.yOf (db)) - partsOf (v).dbScale.meterTop, meter->getHeight() - juce::roundToInt (proportion * 120.0f));
    }

    // The figures fit in the window at its smallest (800 x 480): the scale
    // is inside the view's width and above the info panel.
    EXPECT_LT (scale.getBottom(), partsOf (v).infoPanel.getY());
}

//==============================================================================
// In a JACK patchbay, the recorder's ports carry the program's name.
TEST_F (GlanceDeviceTest, TheJackClientCarriesTheProgramsName)
{
    makeViewOnJackDevice();
    ASSERT_TRUE (core->setTickedInputs ({ 0 }));
    pump (200);

    auto* probe = jack_client_open ("VeltraNameProbe", JackNoStartServer, nullptr);
    ASSERT_NE (probe, nullptr) << "cannot reach the JACK test server";

    juce::StringArray clients;

    if (const char** ports = jack_get_ports (probe, nullptr, nullptr, 0))
    {
        for (auto** p = ports; *p != nullptr; ++p)
            clients.addIfNotAlreadyThere (juce::String (*p).upToFirstOccurrenceOf (":", false, false));

        jack_free (ports);
    }

    jack_client_close (probe);
    EXPECT_TRUE (clients.contains ("Veltra Recorder")) << clients.joinIntoString (" | ");
    EXPECT_FALSE (clients.contains ("JUCEJack"));
}

//==============================================================================
// A box with a long line (a recovered take's whole path): JUCE's own look
// draws it past the box's right edge; the window's look shows all of it.
TEST_F (GlanceTest, AMessageBoxShowsItsWholeText)
{
    const juce::String path = "/media/someone/USB-RECORDER-DISK/Orlenzia/Veltra-Recorder/Concert-in-the-old-town-hall/"
                              "Concert-in-the-old-town-hall-second-set/Concert-in-the-old-town-hall01.wav: 01:02:03.4";

    // Text pixels (dark on the light box) in the strip along the right edge, and in all.
    auto textPixels = [&] (juce::LookAndFeel& look, const juce::String& name, int& nearEdge)
    {
        juce::AlertWindow box ("Take recovered", "The last take was cut short:\n" + path, juce::MessageBoxIconType::WarningIcon);
        box.setLookAndFeel (&look);
        box.addButton ("OK", 1);
        box.setLookAndFeel (&look);   // lays it out again with this look
        const auto image = box.createComponentSnapshot (box.getLocalBounds());
        {
            const auto folder = juce::File (testpaths::resultsFolder);
            folder.createDirectory();
            juce::FileOutputStream out (folder.getChildFile ("GlanceTest-box-" + name + ".png"));
            out.setPosition (0);
            out.truncate();
            juce::PNGImageFormat().writeImageToStream (image, out);
        }
        const auto text = box.findColour (juce::AlertWindow::textColourId);
        int all = 0;
        nearEdge = 0;

        for (int y = 30; y < image.getHeight() - 60; ++y)
            for (int x = 80; x < image.getWidth() - 2; ++x)
                if (image.getPixelAt (x, y).getPerceivedBrightness() > 0.75f && text.getPerceivedBrightness() > 0.75f)
                {
                    ++all;
                    nearEdge += x >= image.getWidth() - 8 ? 1 : 0;
                }

        box.setLookAndFeel (nullptr);
        return all;
    };

    juce::LookAndFeel_V4 juceLook;
    RecorderLookAndFeel windowLook;
    int edgeJuce = 0, edgeWindow = 0;
    const int allJuce = textPixels (juceLook, "juce", edgeJuce);
    const int allWindow = textPixels (windowLook, "window", edgeWindow);

    EXPECT_GT (edgeJuce, 0) << "the fixture's line does not reach the edge in JUCE's look";
    EXPECT_GT (allWindow, allJuce / 3) << "the text is not drawn";
    EXPECT_EQ (edgeWindow, 0) << "the text runs to the box's edge";
}

//==============================================================================
// The Remote panel: the page's whole address, on as many lines as it needs,
// and a button that copies it.
TEST_F (GlanceTest, TheRemotePanelShowsTheWholeAddressAndCopiesIt)
{
    makeView();
    ASSERT_TRUE (remote->controller.setPagePort (pagePort).isEmpty());
    ASSERT_TRUE (remote->controller.setPageEnabled (true).isEmpty());
    const auto address = remote->controller.pageAddress();

    RemotePanel panel (remote->controller);
    juce::TextEditor* shown = nullptr;
    juce::Button* copy = nullptr;

    for (auto* child : panel.getChildren())
    {
        if (auto* e = dynamic_cast<juce::TextEditor*> (child); e != nullptr && e->isReadOnly())
            shown = e;

        if (auto* b = dynamic_cast<juce::Button*> (child); b != nullptr && b->getButtonText() == "Copy address")
            copy = b;
    }

    ASSERT_NE (shown, nullptr);
    ASSERT_NE (copy, nullptr);
    EXPECT_EQ (shown->getText(), address);
    EXPECT_LE (shown->getTextWidth(), shown->getWidth()) << "the address runs past its field";
    EXPECT_LE (shown->getTextHeight(), shown->getHeight()) << "the address's lines do not fit";
    saveScreenshot (panel, "GlanceTest-remote-panel");

    juce::SystemClipboard::copyTextToClipboard ("something else");
    copy->triggerClick();
    pump (100);
    EXPECT_EQ (juce::SystemClipboard::getTextFromClipboard(), address);

    remote->controller.setPageEnabled (false);
}
