/*
 * Lays three labels over a plain fill, two stacked at the left and one at the right edge.
 */
#include "infoComponent.h"

infoComponent::infoComponent()
{
    addAndMakeVisible (diskSpaceLabel);
    addAndMakeVisible (timeRemainingLabel);
    spaceOccupiedLabel.setJustificationType (juce::Justification::centredRight);
    addAndMakeVisible (spaceOccupiedLabel);
}

infoComponent::~infoComponent() = default;

void infoComponent::paint (juce::Graphics& g)
{
    g.fillAll (backgroundColour);
}

void infoComponent::resized()
{
    const int width = getScreenBounds().getWidth();

    diskSpaceLabel.setBounds (2, 3, 200, 20);
    timeRemainingLabel.setBounds (2, 30, 250, 20);
    // At width 800 this spans 598 to 798, matching the 2 px margin at the left.
    spaceOccupiedLabel.setBounds (width - 202, diskSpaceLabel.getY(), 200, 20);
}
