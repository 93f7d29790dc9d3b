// Pre-record: the choice, what it costs, and keeping the engine's ring in
// step with the device, its rate and the ticked channels.

#include "MainComponent.h"
#include "PreRecord.h"

void MainComponent::setUpPreRecord()
{
    preRecordLabel.setText ("Pre-record", juce::dontSendNotification);
    preRecordLabel.setColour (juce::Label::textColourId, juce::Colours::white);
    mainPanel.addAndMakeVisible (preRecordLabel);

    for (int i = 0; i < (int) std::size (prerecord::choices); ++i)
        preRecordCombo.addItem (prerecord::choiceName (prerecord::choices[i]), i + 1);

    preRecordCombo.setSelectedId (1, juce::dontSendNotification);
    preRecordCombo.setTooltip ("Keep the last seconds of the ticked channels while not recording: "
                               "each take begins with them, so a late press loses nothing");
    preRecordCombo.onChange = [this] { preRecordChosen(); };
    mainPanel.addAndMakeVisible (preRecordCombo);

    preRecordCostLabel.setFont (juce::Font (13.0f));
    preRecordCostLabel.setMinimumHorizontalScale (0.8f);
    mainPanel.addAndMakeVisible (preRecordCostLabel);

    updatePreRecord();
}

void MainComponent::setPreRecordSeconds (int seconds)
{
    for (int i = 0; i < (int) std::size (prerecord::choices); ++i)
        if (prerecord::choices[i] == seconds)
            preRecordCombo.setSelectedId (i + 1, juce::dontSendNotification);

    preRecordSeconds = prerecord::choices[juce::jmax (0, preRecordCombo.getSelectedId() - 1)];
    updatePreRecord();
}

double MainComponent::openDeviceRate() const
{
    auto* device = deviceManager.getCurrentAudioDevice();
    return device != nullptr && numInputChannels > 0 ? device->getCurrentSampleRate() : 0.0;
}

// A choice from the list: refused, and the list back at the last choice,
// when it would need more memory than pre-record may take.
void MainComponent::preRecordChosen()
{
    const int index = preRecordCombo.getSelectedId() - 1;

    if (index < 0 || index >= (int) std::size (prerecord::choices))
        return;

    const int seconds = prerecord::choices[index];
    const auto refusal = prerecord::refusalText (seconds, selectedChannels.size(), openDeviceRate());

    if (refusal.isNotEmpty())
    {
        setPreRecordSeconds (preRecordSeconds);
        juce::AlertWindow::showMessageBoxAsync (juce::AlertWindow::WarningIcon, "Pre-record", refusal, {}, nullptr, nullptr);
        return;
    }

    preRecordSeconds = seconds;
    updatePreRecord();
}

// Brings the engine's ring in line with the choice, the open device, its
// rate and the ticked channels, and says what it costs. The ring is built
// anew only when one of them changed: it then starts from empty. During a
// take nothing changes; Stop calls this again.
void MainComponent::updatePreRecord()
{
    const double rate = openDeviceRate();
    const int channels = selectedChannels.size();
    const bool fits = prerecord::fits (preRecordSeconds, channels, rate);

    preRecordCostLabel.setText (prerecord::costText (preRecordSeconds, channels, rate), juce::dontSendNotification);
    preRecordCostLabel.setTooltip (fits ? juce::String() : prerecord::refusalText (preRecordSeconds, channels, rate));
    preRecordCostLabel.setColour (juce::Label::textColourId,
                                  fits ? juce::Colours::white : juce::Colour (0xffff8060));

    if (takeRunning)
        return;

    KeptSetup wanted;

    if (fits && preRecordSeconds > 0 && rate > 0.0)
    {
        wanted.channels.assign (selectedChannels.begin(), selectedChannels.end());
        wanted.sampleRate = rate;
        wanted.seconds = preRecordSeconds;
        wanted.deviceOpening = deviceOpenings;
    }

    if (wanted == keptSetup)
        return;

    recorder.setPreRecord (wanted.channels, wanted.sampleRate, wanted.seconds);
    keptSetup = wanted;
}
