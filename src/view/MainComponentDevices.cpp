// Input devices, sample rates and the channel strips.

#include "view/MainComponent.h"

namespace
{
    // A text cut into lines of at most about `width` characters, at spaces.
    juce::StringArray linesOf (const juce::String& text, int width)
    {
        juce::StringArray lines;
        juce::String line;

        for (const auto& word : juce::StringArray::fromTokens (text, " ", ""))
        {
            if (line.isNotEmpty() && line.length() + 1 + word.length() > width)
            {
                lines.add (line);
                line.clear();
            }

            line += (line.isEmpty() ? "" : " ") + word;
        }

        if (line.isNotEmpty())
            lines.add (line);

        return lines;
    }
}

void MainComponent::fillDeviceList()
{
    deviceListShown = core.getDeviceList();
    deviceListNoteShown = core.status().deviceListNote;
    deviceMenu.clear (juce::dontSendNotification);

    for (int i = 0; i < deviceListShown.size(); ++i)
        deviceMenu.addItem (deviceListShown[i], i + 1);

    // What the list says of itself comes last in its menu, as lines that
    // cannot be chosen, and as the box's tooltip.
    if (deviceListNoteShown.isNotEmpty())
    {
        if (! deviceListShown.isEmpty())
            deviceMenu.addSeparator();

        for (const auto& line : linesOf (deviceListNoteShown, 64))
            deviceMenu.addSectionHeading (line);
    }

    deviceMenu.setTooltip (deviceListNoteShown);
    deviceMenu.setSelectedItemIndex (deviceListShown.indexOf (core.status().device), juce::dontSendNotification);
}

// Reads the device list again (an interface plugged in, a JACK server
// started); the open device stays open while it is still there.
void MainComponent::rescanDevices()
{
    core.rescanDevices();   // its status brings the new list
}

void MainComponent::deviceChosen()
{
    const auto item = deviceMenu.getText();

    if (item.isEmpty() || item == core.status().device)
        return;

    // A device that cannot be opened is said by the core's event.
    core.openDevice (item);
}

void MainComponent::sampleRateChosen()
{
    const int id = sampleRateMenu.getSelectedId();

    if (id > 0 && (double) id != core.status().sampleRate)
        core.setSampleRate ((double) id);
}

// The window's ticks go to the core; what it accepted comes back in the status.
void MainComponent::tickedInputsChanged()
{
    juce::Array<int> ticks;

    for (int ch = 0; ch < channelCheckBoxes.size(); ++ch)
        if (channelCheckBoxes[ch]->getToggleState())
            ticks.add (ch);

    core.setTickedInputs (ticks);   // its status shows what was accepted
}

void MainComponent::showDevice (const RecorderStatus& s)
{
    if (deviceListShown != core.getDeviceList() || deviceListNoteShown != s.deviceListNote)
        fillDeviceList();

    deviceMenu.setSelectedItemIndex (deviceListShown.indexOf (s.device), juce::dontSendNotification);

    // The rates the open device offers.
    bool sameRates = sampleRateMenu.getNumItems() == (int) s.sampleRates.size();

    for (int i = 0; sameRates && i < sampleRateMenu.getNumItems(); ++i)
        sameRates = sampleRateMenu.getItemId (i) == (int) s.sampleRates[(size_t) i];

    if (! sameRates)
    {
        sampleRateMenu.clear (juce::dontSendNotification);

        for (auto rate : s.sampleRates)
            sampleRateMenu.addItem (juce::String (rate), (int) rate);
    }

    sampleRateMenu.setSelectedId ((int) s.sampleRate, juce::dontSendNotification);
    if (s.bitsPerSample != shownBits)
    {
        shownBits = s.bitsPerSample;
        bitDepthMenu.setSelectedId (s.bitsPerSample, juce::dontSendNotification);
    }

    const bool open = s.deviceOpen;
    const bool idle = s.take != TakeState::recording;
    deviceMenu.setEnabled (idle);
    rescanButton.setEnabled (idle);
    sampleRateMenu.setEnabled (open && idle);
    bitDepthMenu.setEnabled (open && idle);

    if (s.device != stripDevice || s.inputNames != channelNames || s.sampleRate != stripRate)
        rebuildStrip (s);

    // A device that stopped leaves no strip standing at its last levels:
    // the strips go, and this line says what the window waits for. With
    // nothing to choose from, it says what to do.
    const bool waiting = s.waitingForDevice.isNotEmpty() && ! open;
    const bool nothingToChoose = deviceListShown.isEmpty() && ! open;
    deviceWaitLabel.setText (waiting           ? "Waiting for the audio device \"" + s.waitingForDevice
                                                     + "\": it is opened again as soon as it is there."
                             : nothingToChoose ? s.deviceListNote
                                               : juce::String(),
                             juce::dontSendNotification);
    const bool showLine = waiting || (nothingToChoose && s.deviceListNote.isNotEmpty());

    // Over the strips' viewport, which was added after it.
    if (showLine && ! deviceWaitLabel.isVisible())
        deviceWaitLabel.toFront (false);

    deviceWaitLabel.setVisible (showLine);
}

// One strip per input of the open device: its box and its meter.
void MainComponent::rebuildStrip (const RecorderStatus& s)
{
    channelCheckBoxes.clear();
    channelMeters.clear();
    channelNameFields.clear();
    channelContainer.removeAllChildren();

    stripDevice = s.device;
    stripRate = s.sampleRate;
    channelNames = s.inputNames;

    channelViewport.setScrollBarsShown (false, true, false, false);
    channelViewport.setScrollBarPosition (true, true);
    channelViewport.setScrollBarThickness (10);

    for (int ch = 0; ch < channelNames.size(); ++ch)
    {
        auto* box = channelCheckBoxes.add (new CheckBox ("cb" + juce::String (ch)));
        box->setButtonText ({});
        box->setTooltip (channelNames[ch]);   // the device's own name: the JACK port, the ALSA channel
        box->labelText = juce::String (ch + 1);
        box->setColour (juce::TextButton::buttonColourId, juce::Colours::black);
        box->onClick = [this] { tickedInputsChanged(); };
        box->setBounds (stripWidth * ch, 3, stripWidth, 30);
        channelContainer.addAndMakeVisible (box);

        // The input's name, under its box: one tap edits it.
        auto* name = channelNameFields.add (new InputNameField ("name" + juce::String (ch)));
        name->setText (s.labelOf (ch), juce::dontSendNotification);
        name->setTooltip ("Tap to name input " + juce::String (ch + 1));
        name->onTextChange = [this, ch, name]
        {
            // What the core keeps (cleaned, or the old name when refused) shows again.
            core.setInputName (ch, name->getText());
            name->setText (core.status().labelOf (ch), juce::dontSendNotification);
        };
        name->setBounds (stripWidth * ch, nameFieldTop, stripWidth, nameFieldHeight);
        channelContainer.addAndMakeVisible (name);

        auto* meter = channelMeters.add (new LevelMeter());
        meter->setBounds (stripWidth * ch + 5, meterTop, stripWidth - 10, meterHeight);
        channelContainer.addAndMakeVisible (meter);
    }

    if (channelNames.isEmpty())
    {
        tickAllButton->setToggleState (false, juce::dontSendNotification);
    }
    else
    {
        tickAllButton->addListener (this);
        mainPanel.addAndMakeVisible (selectAllLabel);
        mainPanel.addAndMakeVisible (tickAllButton.get());
    }

    layoutChannels();
}

void MainComponent::showStrip (const RecorderStatus& s)
{
    static const juce::String notRecordedTip ("Not recorded: its file could not be written");
    const bool idle = s.take != TakeState::recording;
    const auto now = juce::Time::getMillisecondCounter();

    for (int ch = 0; ch < channelCheckBoxes.size() && ch < (int) s.inputs.size(); ++ch)
    {
        const auto& in = s.inputs[(size_t) ch];
        auto* box = channelCheckBoxes[ch];
        box->setToggleState (in.ticked, juce::dontSendNotification);
        box->setEnabled (idle);
        box->setTooltip (in.notRecorded ? notRecordedTip : channelNames[ch]);

        if (auto* name = channelNameFields[ch]; name != nullptr && ! name->isBeingEdited())
        {
            if (name->getText() != s.labelOf (ch))
                name->setText (s.labelOf (ch), juce::dontSendNotification);

            // The files of a take already say the names.
            if (name->isEditableOnSingleClick() != idle)
                name->setEditableByTap (idle);
        }

        // Each meter repaints itself only when what it draws changes.
        if (auto* meter = channelMeters[ch])
            meter->update (in.level, in.peak, now);
    }

    lastStripMillis = now;
    tickAllButton->setEnabled (idle);

    // "Select all" shows whether every input is ticked, however they came to be.
    const bool allTicked = ! s.inputs.empty() && s.tickedCount() == (int) s.inputs.size();
    tickAllButton->setToggleState (allTicked, juce::dontSendNotification);
}

void MainComponent::advanceMeters()
{
    const auto now = juce::Time::getMillisecondCounter();

    // While statuses come, they move the meters.
    if (now - lastStripMillis < (juce::uint32) RecorderCore::watchIntervalMs / 2)
        return;

    for (auto* meter : channelMeters)
        if (! meter->isSettled())
            meter->advanceTo (now);
}
