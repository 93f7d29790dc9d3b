#include "CounterComponent.h"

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
    g.fillAll (backgroundColour);
}

void CounterComponent::resized()
{
}
