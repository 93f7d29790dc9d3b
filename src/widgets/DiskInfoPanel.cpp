#include "DiskInfoPanel.h"

DiskInfoPanel::DiskInfoPanel()
{
    addAndMakeVisible (diskSpaceLabel);
    addAndMakeVisible (timeRemainingLabel);
    spaceOccupiedLabel.setJustificationType (juce::Justification::centredRight);
    addAndMakeVisible (spaceOccupiedLabel);
}

DiskInfoPanel::~DiskInfoPanel() = default;

void DiskInfoPanel::paint (juce::Graphics& g)
{
    g.fillAll (backgroundColour);
}

void DiskInfoPanel::resized()
{
    const int width = getScreenBounds().getWidth();

    diskSpaceLabel.setBounds (2, 3, 200, 20);
    timeRemainingLabel.setBounds (2, 30, 250, 20);
    spaceOccupiedLabel.setBounds (width - 202, diskSpaceLabel.getY(), 200, 20);
}
