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

void MainComponent::prepareToPlay (int, double sampleRate)
{
    currentSampleRate = (int) sampleRate;
}

void MainComponent::releaseResources()
{
}

void MainComponent::SetAsioDevice (bool restoringSettings, bool sampleRateChanged)
{
    const juce::ScopedLock sl (writersLock);

    // The capture callback must never see the channel arrays half rebuilt:
    // detach the view from its player first. setSource() takes the player's
    // lock, so once it returns no callback is inside getNextAudioBlock, and
    // none enters again until the view is attached at the end of the rebuild.
    audioSourcePlayer.setSource (nullptr);
    shutdownAudio();

    if (! restoringSettings && ! sampleRateChanged)
        SRcombo.clear (juce::sendNotificationAsync);

    channelCheckBoxes.clear();
    channelMeters.clear();
    channelLevels.clear();
    channelPeaks.clear();
    channelFollowers.clear();
    channelContainer.removeAllChildren();

    const auto itemText = deviceAsioCombo.getText();
    juce::String deviceName;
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

        deviceManager.setAudioDeviceSetup (setup, true);
    }
    else
    {
        // Nothing chosen yet (a first start): the device manager's default
        // device, opened as at start-up; the steps below give it all its inputs.
        deviceManager.initialise (2, 0, nullptr, true);
    }

    auto* device = deviceManager.getCurrentAudioDevice();

    if (device == nullptr)
    {
        shutdownAudio();
        CheckBoxState();
        return;
    }

    bitsCombo.setEnabled (true);
    numInputChannels = device->getInputChannelNames().size();

    channelViewport.setScrollBarsShown (false, true, false, false);
    channelViewport.setScrollBarPosition (true, true);
    channelViewport.setScrollBarThickness (10);

    deviceManager.initialise (numInputChannels, 0, nullptr, true, deviceName, &setup);
    deviceManager.addAudioCallback (&audioSourcePlayer);

    device = deviceManager.getCurrentAudioDevice();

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
}
