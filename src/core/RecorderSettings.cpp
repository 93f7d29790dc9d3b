// The recorder core's settings: read at start-up (the device opened, or
// waited for, with its ticks), written on request, with the keys of the
// clients' own settings parts.
#include "core/RecorderCore.h"
#include "core/FolderVolume.h"

#include "logic/PreRecord.h"
#include "logic/SettingsFormat.h"
#include "logic/TakeFolder.h"


//==============================================================================
void RecorderCore::addSettingsPart (SettingsPart part)
{
    settingsParts.push_back (std::move (part));
}

// One key of the settings file: the core's own choices are taken at once,
// the device's are gathered for openStoredDevice().
void RecorderCore::takeStoredSetting (const juce::String& storedKey, const juce::String& value, StoredDevice& stored)
{
    namespace keys = settings::keys;
    const auto key = settings::currentKey (storedKey);

    if (key == keys::prefix)
        prefix = value;   // as the file has it, as the window always took it
    else if (key == keys::recordingFolder)
        folderPath = value;
    else if (key == keys::folderVolume)
    {
        folderVolume = value;
        folderVolumeStored = true;
    }
    else if (key == keys::devicePosition)
        stored.itemId = settings::idFromNumber (value);
    else if (key == keys::device)
        stored.item = value;
    else if (key == keys::sampleRate)
        stored.rate = settings::sampleRateFromValue (value);
    else if (key == keys::bitsPerSample)
        setBitsPerSample (settings::idFromNumber (value));
    else if (key == keys::namesInFileNames)
        namesInFileNames = value == "1";
    else if (key.startsWith (keys::inputNamePrefix) && key.substring (juce::String (keys::inputNamePrefix).length()).containsOnly ("0123456789"))
    {
        if (const auto input = key.substring (juce::String (keys::inputNamePrefix).length()).getIntValue() - 1; input >= 0 && input < 1024)
        {
            while (namesOfInputs.size() <= input)
                namesOfInputs.add ({});

            namesOfInputs.set (input, takefolder::inputName (value));
        }
    }
    else if (key == keys::preRecordSeconds)
        preRecordSeconds = prerecord::secondsFromSetting (value);
    else if (key == keys::keepRecording)
        keepRecording = value.trim() == "1";
    else if (key == keys::tickedInputs)
    {
        stored.ticksStored = true;

        for (auto& token : juce::StringArray::fromTokens (value, ",", ""))
            if (token.isNotEmpty() && token.containsOnly ("0123456789"))
                stored.ticks.add (token.getIntValue());
    }
}

void RecorderCore::openStoredDevice (StoredDevice& stored)
{
    // The list's positions shift when a device is plugged in or JACK
    // starts: a device of the saved name wins over the saved position.
    // With no window, the saved device is the one: it is waited for if it
    // is not there yet (or does not open), never swapped for another.
    if (watch.keepsDeviceOpen() && stored.item.isNotEmpty())
    {
        if (! device.getList().contains (stored.item) || ! openDevice (stored.item, stored.rate))
            watch.waitAtStart (stored.item, stored.ticks);
    }
    else
    {
        // A device by its place in the list (an older file, or a name not
        // there now): the place is in the list of what can record, so the
        // ALSA probe's answer is waited for (a few seconds at most).
        if (! device.getList().contains (stored.item) && stored.itemId > 0)
            device.waitForProbe();

        if (! device.getList().contains (stored.item))
            stored.item = stored.itemId > 0 ? device.getList()[stored.itemId - 1] : juce::String();

        openDevice (stored.item, stored.rate);
    }
}

void RecorderCore::loadSettings()
{
    const auto pairs = settings::readFile (settingsFile);
    storedSettings.insert (storedSettings.end(), pairs.begin(), pairs.end());
    StoredDevice stored;

    for (auto& [storedKey, value] : pairs)
        takeStoredSetting (storedKey, value, stored);

    openStoredDevice (stored);

    if (stored.ticksStored)
        setTickedInputs (stored.ticks);

    // Settings from before the volume was remembered: the folder's volume
    // as it is now, when the folder is there.
    if (! folderVolumeStored && juce::File (folderPath).isDirectory() && juce::File::isAbsolutePath (folderPath))
        folderVolume = foldervolume::volumeToRemember (juce::File (folderPath));

    // A saved choice that no longer fits the memory allowed is kept but holds nothing.
    updatePreRecord();

    for (auto& part : settingsParts)
        if (part.load)
            part.load (pairs);

    checkDisk (true);
    publishStatus();
}

RecorderCore::Result RecorderCore::saveSettings()
{
    namespace keys = settings::keys;
    Pairs pairs;
    pairs.emplace_back (keys::prefix, prefix);
    pairs.emplace_back (keys::recordingFolder, folderPath);

    if (folderVolume.isNotEmpty())
        pairs.emplace_back (keys::folderVolume, folderVolume);
    pairs.emplace_back (keys::devicePosition, juce::String (device.getList().indexOf (device.getItem()) + 1));
    pairs.emplace_back (keys::sampleRate, juce::String ((int) device.getSampleRate()));
    pairs.emplace_back (keys::bitsPerSample, juce::String (bitsPerSample));
    pairs.emplace_back (keys::device, device.getItem());

    juce::StringArray tickedText;

    for (int ch : ticked)
        tickedText.add (juce::String (ch));

    pairs.emplace_back (keys::tickedInputs, tickedText.joinIntoString (","));

    for (auto& part : settingsParts)
        if (part.save)
            part.save (pairs);

    pairs.emplace_back (keys::preRecordSeconds, juce::String (preRecordSeconds));

    if (keepRecording)
        pairs.emplace_back (keys::keepRecording, "1");

    // Names only for the inputs that have one; the option only when on:
    // the settings of a recorder that names nothing stay as they were.
    for (int i = 0; i < namesOfInputs.size(); ++i)
        if (namesOfInputs[i].isNotEmpty())
            pairs.emplace_back (keys::inputNamePrefix + juce::String (i + 1), namesOfInputs[i]);

    if (namesInFileNames)
        pairs.emplace_back (keys::namesInFileNames, "1");
    storedSettings = pairs;

    if (! settings::writeFile (settingsFile, storedSettings))
        return Result::refused ("The settings could not be saved to\n" + settingsFile.getFullPathName());

    return Result::ok();
}
