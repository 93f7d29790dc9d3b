// Reading the settings file at start-up and saving it on request.

#include "MainComponent.h"
#include "PreRecord.h"
#include "SettingsFormat.h"
#include "ViewRemote.h"

void MainComponent::getGlobalSettings()
{
    auto read = settings::readFile (settingsFile);
    storedSettings.insert (storedSettings.end(), read.begin(), read.end());

    const auto pairs = storedSettings;

    for (auto& [key, value] : pairs)
    {
        if (key == "prefixTB")
            prefixTB.setText (value, true);
        else if (key == "folderTB")
            folderTB.setText (value, true);
        else if (key == "deviceAsioCombo")
            deviceAsioCombo.setSelectedId (settings::idFromNumber (value), juce::dontSendNotification);
        else if (key == "SRcombo")
            SRcombo.setSelectedId (settings::sampleRateFromValue (value), juce::dontSendNotification);
        else if (key == "bitsCombo")
            bitsCombo.setSelectedId (settings::idFromNumber (value), juce::dontSendNotification);
        else if (key == "deviceName")
            savedDeviceName = value;
        else if (key == "preRecord")
            setPreRecordSeconds (prerecord::secondsFromSetting (value));
    }

    // The list's positions shift when a device is plugged in or JACK starts:
    // a device of the saved name wins over the saved position.
    if (savedDeviceName.isNotEmpty())
        for (int i = 0; i < deviceAsioCombo.getNumItems(); ++i)
            if (deviceAsioCombo.getItemText (i) == savedDeviceName)
                deviceAsioCombo.setSelectedItemIndex (i, juce::dontSendNotification);

    SetAsioDevice (true, false);
    checkRecordingFolder();

    // The ticked channels and the remote control, once the strip is built.
    if (remote != nullptr)
        remote->loadSettings (pairs);
}

bool MainComponent::saveGlobalSettings()
{
    currentSettings.clear();
    currentSettings.emplace_back ("prefixTB", prefixTB.getText());
    currentSettings.emplace_back ("folderTB", folderTB.getText());
    currentSettings.emplace_back ("deviceAsioCombo", juce::String (deviceAsioCombo.getSelectedId()));
    currentSettings.emplace_back ("SRcombo", juce::String (SRcombo.getSelectedId()));
    currentSettings.emplace_back ("bitsCombo", juce::String (bitsCombo.getSelectedId()));
    currentSettings.emplace_back ("deviceName", deviceAsioCombo.getText());

    if (remote != nullptr)
        remote->addSettings (currentSettings);

    currentSettings.emplace_back ("preRecord", juce::String (preRecordSeconds));

    storedSettings = currentSettings;

    if (! settings::writeFile (settingsFile, storedSettings))
    {
        juce::AlertWindow::showMessageBoxAsync (juce::AlertWindow::WarningIcon, "Error",
                                                "The settings could not be saved to\n" + settingsFile.getFullPathName(),
                                                {}, nullptr, nullptr);
        return false;
    }

    juce::AlertWindow::showMessageBox (juce::AlertWindow::InfoIcon, "Settings saved.", {}, {}, nullptr);
    return true;
}
