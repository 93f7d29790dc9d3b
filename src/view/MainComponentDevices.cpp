// Input devices, sample rates and the channel strips.

#include "MainComponent.h"

void MainComponent::getDevices()
{
    int id = 0;

    for (auto* type : deviceManager.getAvailableDeviceTypes())
    {
        type->scanForDevices();

        for (auto& name : type->getDeviceNames (true))
            deviceAsioCombo.addItem (type->getTypeName() + " - " + name, ++id);
    }
}

// Reads the device list again (an interface plugged in, a JACK server
// started) and keeps the open device, by name, when it is still there.
void MainComponent::rescanDevices()
{
    const auto current = deviceAsioCombo.getText();
    deviceAsioCombo.clear (juce::dontSendNotification);
    getDevices();

    for (int i = 0; i < deviceAsioCombo.getNumItems(); ++i)
    {
        if (current.isNotEmpty() && deviceAsioCombo.getItemText (i) == current)
        {
            deviceAsioCombo.setSelectedItemIndex (i, juce::dontSendNotification);
            return;
        }
    }

    // The open device is gone.
    if (current.isNotEmpty())
        closeDevice();
}

// Only while no callback can run (the player detached from the view).
void MainComponent::clearStrip()
{
    channelCheckBoxes.clear();
    channelMeters.clear();
    channelLevels.clear();
    channelPeaks.clear();
    channelFollowers.clear();
    channelContainer.removeAllChildren();
}

// Closes the device and empties the strip: nothing can be ticked or recorded
// until a device is chosen again.
void MainComponent::closeDevice()
{
    shutdownAudio();
    clearStrip();
    numInputChannels = 0;

    deviceAsioCombo.setSelectedId (0, juce::dontSendNotification);
    SRcombo.clear (juce::dontSendNotification);
    SRcombo.setEnabled (false);
    bitsCombo.setEnabled (false);
    checkALL->setToggleState (false, juce::dontSendNotification);
    CheckBoxState();
    ChannelContainerResize();
}

void MainComponent::setAudioChannels (int numInputs, int numOutputs)
{
    deviceManager.initialise (numInputs, numOutputs, nullptr, true);
    deviceManager.addAudioCallback (&audioSourcePlayer);
    audioSourcePlayer.setSource (this);
}

void MainComponent::shutdownAudio()
{
    audioSourcePlayer.setSource (nullptr);
    deviceManager.removeAudioCallback (&audioSourcePlayer);
    deviceManager.closeAudioDevice();
}

void MainComponent::prepareToPlay (int, double sampleRate)
{
    currentSampleRate = (int) sampleRate;
    deviceStopped = false;
}

// The device stopped: closed by the view, or gone (a JACK server that shut
// down, an interface unplugged). The status timer tells the two apart.
void MainComponent::releaseResources()
{
    deviceStopped = true;
}

void MainComponent::SetAsioDevice (bool restoringSettings, bool sampleRateChanged)
{
    const juce::ScopedLock sl (writersLock);

    // The capture callback must never see the channel arrays half rebuilt:
    // shutdownAudio() detaches the view from its player first. setSource()
    // takes the player's lock, so once it returns no callback is inside
    // getNextAudioBlock, and none enters again until the view is attached at
    // the end of the rebuild.
    shutdownAudio();
    ++deviceOpenings;

    if (! restoringSettings && ! sampleRateChanged)
        SRcombo.clear (juce::sendNotificationAsync);

    clearStrip();

    const auto itemText = deviceAsioCombo.getText();
    juce::String deviceName, openError;

    // Says why, in the device manager's words.
    auto reportCannotOpen = [&]
    {
        if (itemText.isNotEmpty())
            juce::AlertWindow::showMessageBoxAsync (juce::AlertWindow::WarningIcon, "Error",
                                                    "The audio device \"" + itemText + "\" could not be opened"
                                                        + (openError.isNotEmpty() ? ": " + openError : juce::String ("."))
                                                        + "\nChoose another device, or check that this one is connected"
                                                          " (for JACK: that its server runs).",
                                                    {}, nullptr, nullptr);
    };
    juce::AudioDeviceManager::AudioDeviceSetup setup;

    if (itemText.isNotEmpty())
    {
        const auto typeName = juce::StringArray::fromTokens (itemText, "-", "")[0].trim();
        deviceName = itemText.substring (typeName.length() + 3);

        // The raw id: at start-up the stored rate is set as the id before the
        // list holds any item (getSelectedId() would answer 0 then).
        const int requestedId = (int) SRcombo.getSelectedIdAsValue().getValue();
        const double requestedRate = requestedId > 0 ? (double) requestedId : 0.0;

        deviceManager.setCurrentAudioDeviceType (typeName, true);
        deviceManager.getAudioDeviceSetup (setup);

        setup.useDefaultOutputChannels = false;
        setup.inputDeviceName = deviceName;
        setup.bufferSize = 0;
        setup.sampleRate = requestedRate;

        openError = deviceManager.setAudioDeviceSetup (setup, true);
    }
    else
    {
        // Nothing chosen yet (a first start): the device manager's default
        // device, opened as at start-up; the steps below give it all its inputs.
        openError = deviceManager.initialise (2, 0, nullptr, true);
    }

    auto* device = deviceManager.getCurrentAudioDevice();

    if (device == nullptr)
    {
        shutdownAudio();
        CheckBoxState();

        reportCannotOpen();
        return;
    }

    bitsCombo.setEnabled (true);
    channelNames = device->getInputChannelNames();
    numInputChannels = channelNames.size();

    channelViewport.setScrollBarsShown (false, true, false, false);
    channelViewport.setScrollBarPosition (true, true);
    channelViewport.setScrollBarThickness (10);

    openError = deviceManager.initialise (numInputChannels, 0, nullptr, true, deviceName, &setup);
    deviceManager.addAudioCallback (&audioSourcePlayer);

    device = deviceManager.getCurrentAudioDevice();

    if (device == nullptr)
        reportCannotOpen();

    if (device != nullptr)
    {
        const double rate = device->getCurrentSampleRate();

        if (! sampleRateChanged)
        {
            auto rates = device->getAvailableSampleRates();

            for (int i = 0; i < rates.size(); ++i)
            {
                SRcombo.addItem (juce::String (rates[i]), (int) rates[i]);

                if (rates[i] == rate)
                    SRcombo.setSelectedItemIndex (i, juce::dontSendNotification);
            }
        }

        SRcombo.setEnabled (true);

        for (int ch = 0; ch < numInputChannels; ++ch)
        {
            auto* box = channelCheckBoxes.add (new CheckBox ("cb" + juce::String (ch)));
            box->setButtonText ({});
            box->setTooltip (channelNames[ch]);   // the device's own name: the JACK port, the ALSA channel
            box->labelText = juce::String (ch + 1);
            box->setColour (juce::TextButton::buttonColourId, juce::Colours::black);
            box->onClick = [this] { CheckBoxState(); };
            box->setBounds (40 * ch, 3, 40, 30);
            channelContainer.addAndMakeVisible (box);

            auto* meter = channelMeters.add (new vuMeter2());
            meter->setBounds (40 * ch + 5, 45, 30, 130);
            channelContainer.addAndMakeVisible (meter);

            channelLevels.add (new std::atomic<float> (0.0f));
            channelPeaks.add (new std::atomic<float> (0.0f));
            channelFollowers.add (new LevelFollower ((float) rate));
        }

        checkALL->addListener (this);
        mainPanel.addAndMakeVisible (selectAllLabel);
        mainPanel.addAndMakeVisible (checkALL.get());
        ChannelContainerResize();

        // The strip is complete: from here on the callback may use it.
        audioSourcePlayer.setSource (this);
    }

    CheckBoxState();
}

void MainComponent::SRcomboChanged()
{
    auto* device = deviceManager.getCurrentAudioDevice();

    if (device == nullptr)
    {
        SetAsioDevice (false, true);
        return;
    }

    const int id = SRcombo.getSelectedId();

    if (id == 0 || (double) id == device->getCurrentSampleRate())
        return;

    SetAsioDevice (false, true);
}

void MainComponent::CheckBoxState()
{
    recordButton.setEnabled (false);
    selectedChannels.clearQuick();

    for (int ch = 0; ch < numInputChannels; ++ch)
        if (auto* box = channelCheckBoxes[ch]; box != nullptr && box->getToggleState())
            selectedChannels.add (ch);

    numSelectedChannels = selectedChannels.size();
    recordButton.setEnabled (numSelectedChannels > 0);
    updatePreRecord();
}
