/*
 * Shows a time text on a panel that has two looks, idle and recording. setRecording() switches the
 * state and the label's colour, and paint() picks the panel's fill from that state. The label's
 * fixed width also decides where the REC mark starts.
 */
#include "widgets/CounterComponent.h"

CounterComponent::CounterComponent()
{
    addAndMakeVisible (timeLabel);

    const juce::Font font (24.0f, juce::Font::plain);
    timeLabel.setColour (juce::Label::textColourId, juce::Colours::yellow);
    timeLabel.setFont (font);

    // The label is sized once, to the width of the initial text.
    timeLabel.setBounds (0, 0, font.getStringWidth (timeText), 30);
    timeLabel.setText (timeText, juce::dontSendNotification);
}

CounterComponent::~CounterComponent() = default;

void CounterComponent::paint (juce::Graphics& g)
{
    if (! recording)
    {
        g.fillAll (backgroundColour);
        return;
    }

    g.fillAll (juce::Colour (recordingColour));

    // A white dot and "REC" to the right of the time.
    const auto mark = getLocalBounds().removeFromRight (juce::jmax (0, getWidth() - timeLabel.getRight())).reduced (4, 0);
    g.setColour (juce::Colours::white);
    g.fillEllipse (mark.withWidth (10).withSizeKeepingCentre (10, 10).toFloat());
    g.setFont (juce::Font (16.0f, juce::Font::bold));
    // The dot takes the first 10 pixels of the mark, which leaves a gap of 3 before the text.
    g.drawText ("REC", mark.withTrimmedLeft (13), juce::Justification::centredLeft, false);
}

void CounterComponent::setRecording (bool isRecording)
{
    // Repeated calls with the same state cost no repaint.
    if (recording == isRecording)
        return;

    recording = isRecording;
    timeLabel.setColour (juce::Label::textColourId, recording ? juce::Colours::white : juce::Colours::yellow);
    // The label's colour change does not cover the panel's own fill and mark, so the whole panel
    // is redrawn.
    repaint();
}

void CounterComponent::resized()
{
}
