// "Save global settings" and the restore at start-up, in the real view with
// the JACK test device, inside the test process's own temporary home.

#include "DeviceFixture.h"
#include "core/FolderVolume.h"

#include <string>

namespace
{
    juce::File orlenziaConfigEntry()
    {
        return juce::File (juce::String (testhome::configHome())).getChildFile ("Orlenzia");
    }

    juce::String defaultRecordingFolder()
    {
        return juce::String (testhome::documents() + "/Orlenzia/Veltra Recorder");
    }

    std::string fileBytes (const juce::File& file)
    {
        juce::MemoryBlock data;
        EXPECT_TRUE (file.loadFileAsData (data)) << file.getFullPathName();
        return std::string (static_cast<const char*> (data.getData()), data.getSize());
    }

    // The whole file a save writes for these choices. The page and OSC are
    // not among them until the user turns them on or off: a board started
    // with no window on these settings still serves its page.
    std::string savedFile (const juce::String& prefix, const juce::String& folder, int deviceId, int rate, int bits,
                           const juce::String& deviceName, int preRecordSeconds = 0)
    {
        auto line = [] (int id, const char* key, const juce::String& value)
        {
            return "  <SETTING ID=\"" + std::to_string (id) + "\" Obj=\"" + key + "\" Value=\"" + value.toStdString() + "\"/>\r\n";
        };

        // Where the folder's volume is mounted is kept only for a folder off
        // the system's volume (a temporary folder may be on a tmpfs).
        const auto volume = foldervolume::volumeToRemember (juce::File (folder));
        std::string file = "<?xml version=\"1.0\" encoding=\"UTF-8\"?>\r\n\r\n<vrSettings>\r\n";
        int id = 0;
        auto add = [&] (const char* key, const juce::String& value) { file += line (id++, key, value); };

        add ("prefix", prefix);
        add ("recordingFolder", folder);

        if (volume.isNotEmpty())
            add ("recordingFolderVolume", volume);

        add ("devicePosition", juce::String (deviceId));
        add ("sampleRate", juce::String (rate));
        add ("bitsPerSample", juce::String (bits));
        add ("device", deviceName);
        add ("tickedInputs", {});
        add ("remotePort", "8080");
        add ("oscPort", "9000");
        add ("preRecordSeconds", juce::String (preRecordSeconds));
        return file + "</vrSettings>\r\n";
    }
}

class SettingsViewTest  : public DeviceTest
{
protected:
    void SetUp() override
    {
        DeviceTest::SetUp();

        if (! IsSkipped())
            removeSettings();
    }

    void TearDown() override
    {
        DeviceTest::TearDown();
        removeSettings();
    }

    // Every test starts without a settings folder (or whatever stands in its place).
    static void removeSettings()
    {
        auto entry = orlenziaConfigEntry();

        if (entry.isDirectory())
            entry.deleteRecursively();
        else
            entry.deleteFile();
    }

    // Presses "Save global settings" and answers the box it shows.
    juce::String saveAndAnswer()
    {
        ModalAnswer ok ("OK");
        view->buttonClicked (&partsOf (*view).saveSettingsButton);
        EXPECT_TRUE (waitFor ([&] { return ok.answered; }, 3000)) << "no box after saving";
        return ok.title;
    }
};

TEST_F (SettingsViewTest, SavedChoicesAreWrittenExactlyAndRestoredInAFreshView)
{
    auto& v = makeViewOnJackDevice();
    const int deviceId = deviceItemId (jackTestDevice);
    ASSERT_GT (deviceId, 0);
    ASSERT_EQ (partsOf (v).sampleRateMenu.getSelectedId(), 48000);
    ASSERT_FALSE (settingsFile().exists());

    partsOf (v).prefixField.setText ("Take");
    partsOf (v).bitDepthMenu.setSelectedId (24, juce::dontSendNotification);
    EXPECT_EQ (saveAndAnswer(), "Settings saved.");

    const auto file = settingsFile();
    ASSERT_TRUE (file.existsAsFile()) << "the settings folder is made on the first save";
    EXPECT_EQ (fileBytes (file), savedFile ("Take", defaultRecordingFolder(), deviceId, 48000, 24, jackTestDevice));

    // Two more saves: still the same elements, holding the latest choices
    // (the page's secret is not among them: it has a file of its own).
    const auto otherFolder = juce::String (testhome::documents() + "/other place");
    partsOf (v).prefixField.setText ("Second");
    partsOf (v).bitDepthMenu.setSelectedId (16, juce::dontSendNotification);
    EXPECT_EQ (saveAndAnswer(), "Settings saved.");

    partsOf (v).prefixField.setText ("Final_take-3");
    partsOf (v).folderField.setText (otherFolder);
    partsOf (v).bitDepthMenu.setSelectedId (24, juce::dontSendNotification);
    partsOf (v).preRecordMenu.setText ("5 s", juce::sendNotificationSync);
    EXPECT_EQ (saveAndAnswer(), "Settings saved.");

    EXPECT_EQ (fileBytes (file), savedFile ("Final_take-3", otherFolder, deviceId, 48000, 24, jackTestDevice, 5));

    // A restart.
    view.reset();
    auto& fresh = makeView();

    EXPECT_EQ (partsOf (fresh).prefixField.getText(), "Final_take-3");
    EXPECT_EQ (partsOf (fresh).folderField.getText(), otherFolder);
    EXPECT_EQ (partsOf (fresh).bitDepthMenu.getSelectedId(), 24);
    EXPECT_EQ (partsOf (fresh).deviceMenu.getSelectedId(), deviceId);
    EXPECT_EQ (partsOf (fresh).deviceMenu.getText(), jackTestDevice);
    EXPECT_EQ (partsOf (fresh).preRecordMenu.getText(), "5 s");

    auto* device = partsOf (fresh).core.getDeviceManager().getCurrentAudioDevice();
    ASSERT_NE (device, nullptr);
    EXPECT_EQ (device->getName(), "VeltraTestSignal");
    EXPECT_EQ (device->getCurrentSampleRate(), 48000.0);
    EXPECT_EQ (partsOf (fresh).sampleRateMenu.getSelectedId(), 48000);
    EXPECT_EQ (partsOf (fresh).sampleRateMenu.getText(), "48000");
    EXPECT_EQ (partsOf (fresh).channelCheckBoxes.size(), jackTestChannels);
    EXPECT_EQ (partsOf (fresh).channelMeters.size(), jackTestChannels);

    EXPECT_EQ (fileBytes (file), savedFile ("Final_take-3", otherFolder, deviceId, 48000, 24, jackTestDevice, 5))
        << "starting up writes nothing";
}

TEST_F (SettingsViewTest, AHandWrittenFileIsAppliedAsWrittenAndAnUnofferedRateFallsBackToTheDevices)
{
    // The device's id in the list, as a first view finds it.
    makeView();
    const int deviceId = deviceItemId (jackTestDevice);
    ASSERT_GT (deviceId, 0);
    view.reset();

    // The JACK test server runs at 48000 Hz only. Element names in another
    // case are read; attribute names and keys in another case are not; the
    // last of a repeated key wins; the prefix is taken as it stands.
    const auto longPrefix = juce::String ("My take no. 1.2, longer than twenty");
    const auto file = settingsFile();
    ASSERT_TRUE (file.create().wasOk());
    ASSERT_TRUE (file.replaceWithText (
        "<?xml version=\"1.0\" encoding=\"UTF-8\"?>\n"
        "<VRSETTINGS>\n"
        "  <setting ID=\"0\" Obj=\"prefixTB\" Value=\"" + longPrefix + "\"/>\n"
        "  <SETTING ID=\"1\" Obj=\"PREFIXTB\" Value=\"Wrong\"/>\n"
        "  <SETTING ID=\"2\" obj=\"prefixTB\" Value=\"Wrong too\"/>\n"
        "  <SETTING ID=\"3\" Obj=\"deviceAsioCombo\" Value=\"" + juce::String (deviceId) + ".7\"/>\n"
        "  <SETTING ID=\"4\" Obj=\"SRcombo\" Value=\"12345\"/>\n"
        "  <Setting ID=\"5\" Obj=\"bitsCombo\" Value=\"16\"/>\n"
        "  <SETTING ID=\"6\" Obj=\"bitsCombo\" Value=\"24.9\"/>\n"
        "</VRSETTINGS>\n"));

    auto& v = makeView();

    EXPECT_EQ (partsOf (v).prefixField.getText(), longPrefix);
    EXPECT_EQ (partsOf (v).folderField.getText(), defaultRecordingFolder());
    EXPECT_EQ (partsOf (v).bitDepthMenu.getSelectedId(), 24);
    EXPECT_EQ (partsOf (v).deviceMenu.getText(), jackTestDevice);

    auto* device = partsOf (v).core.getDeviceManager().getCurrentAudioDevice();
    ASSERT_NE (device, nullptr);
    EXPECT_EQ (device->getName(), "VeltraTestSignal");
    EXPECT_EQ (device->getCurrentSampleRate(), 48000.0);
    EXPECT_EQ (partsOf (v).sampleRateMenu.getSelectedId(), 48000);
    EXPECT_EQ (partsOf (v).sampleRateMenu.getText(), "48000");
    EXPECT_EQ (partsOf (v).channelCheckBoxes.size(), jackTestChannels);
    EXPECT_EQ (partsOf (v).preRecordMenu.getText(), "Off") << "a file from before pre-record loads as Off";
}

// Plugging in an interface or starting JACK shifts the list: the device of the
// saved name opens, wherever it now stands; the position is the fallback.
TEST_F (SettingsViewTest, TheSavedDeviceComesBackByNameWhenTheListHasShifted)
{
    makeView();
    const int deviceId = deviceItemId (jackTestDevice);
    const int otherId = deviceId > 1 ? deviceId - 1 : deviceId + 1;   // the neighbour
    const auto otherName = partsOf (*view).deviceMenu.getItemText (partsOf (*view).deviceMenu.indexOfItemId (otherId));
    ASSERT_GT (deviceId, 0);
    view.reset();

    struct Case { const char* what; int savedId; juce::String savedName; juce::String opens; };
    const Case cases[] = {
        { "one more device in front: the name wins", otherId, jackTestDevice, jackTestDevice },
        { "a name no longer in the list: the position", otherId, "JACK - UnpluggedInterface", otherName },
        { "an older file without a name: the position", deviceId, {}, jackTestDevice },
    };

    for (auto& c : cases)
    {
        SCOPED_TRACE (c.what);
        const auto file = settingsFile();
        ASSERT_TRUE (file.create().wasOk());
        ASSERT_TRUE (file.replaceWithText (
            "<vrSettings>\n"
            "  <SETTING ID=\"0\" Obj=\"deviceAsioCombo\" Value=\"" + juce::String (c.savedId) + "\"/>\n"
            + (c.savedName.isEmpty() ? juce::String() : "  <SETTING ID=\"1\" Obj=\"deviceName\" Value=\"" + c.savedName + "\"/>\n")
            + "</vrSettings>\n"));

        auto& v = makeView();
        EXPECT_EQ (partsOf (v).deviceMenu.getText(), c.opens);
        closeModalBoxes();
        view.reset();
    }
}

TEST_F (SettingsViewTest, WithoutASettingsFileTheDefaultsStayAndNothingIsWritten)
{
    auto& v = makeView();
    pump (100);

    EXPECT_EQ (partsOf (v).prefixField.getText(), "Track");
    EXPECT_EQ (partsOf (v).folderField.getText(), defaultRecordingFolder());
    EXPECT_EQ (partsOf (v).bitDepthMenu.getSelectedId(), 16);
    EXPECT_TRUE (partsOf (v).core.getStoredSettings().empty());
    EXPECT_FALSE (orlenziaConfigEntry().exists()) << "no settings file or folder before a save";
}

TEST_F (SettingsViewTest, AnUnwritableSettingsLocationShowsAnErrorInsteadOfSaved)
{
    // A plain file where the settings folder's parent should be.
    ASSERT_TRUE (orlenziaConfigEntry().replaceWithText ("in the way"));

    auto& v = makeViewOnJackDevice();
    ASSERT_TRUE (alertTexts().isEmpty());

    {
        ModalAnswer answer ("OK"); // would catch a "Settings saved." box
        EXPECT_FALSE (v.saveGlobalSettings());
        EXPECT_FALSE (answer.answered) << "a modal box was shown: " << answer.title;
    }

    ASSERT_TRUE (waitFor ([] { return ! alertTexts().isEmpty(); }, 5000)) << "no error box";

    const auto texts = alertTexts();
    ASSERT_EQ (texts.size(), 1) << texts.joinIntoString (" | ");
    EXPECT_TRUE (texts[0].startsWith ("Error. ")) << texts[0];
    EXPECT_TRUE (texts[0].contains (settingsFile().getFullPathName())) << texts[0];
    EXPECT_FALSE (texts[0].contains ("Settings saved.")) << texts[0];

    const auto windows = alertWindows();
    ASSERT_EQ (windows.size(), 1);
    EXPECT_EQ (windows[0]->getName(), "Error");

    EXPECT_TRUE (orlenziaConfigEntry().existsAsFile());
    EXPECT_EQ (orlenziaConfigEntry().loadFileAsString(), "in the way");
}
