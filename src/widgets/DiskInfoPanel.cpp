/*
 * Sets up five labels once and places them in two rows along the panel's left and right edges.
 * Their texts are set from outside; resized() gives them fixed sizes, except for the gaps label,
 * which takes what the first row has left.
 */
#include "widgets/DiskInfoPanel.h"

DiskInfoPanel::DiskInfoPanel()
{
    addAndMakeVisible (diskSpaceLabel);
    addAndMakeVisible (timeRemainingLabel);
    spaceOccupiedLabel.setJustificationType (juce::Justification::centredRight);
    addAndMakeVisible (spaceOccupiedLabel);
    bufferLabel.setJustificationType (juce::Justification::centredRight);
    // A long text is squeezed to 80 % of its width before it is cut short.
    bufferLabel.setMinimumHorizontalScale (0.8f);
    addAndMakeVisible (bufferLabel);
    gapsLabel.setJustificationType (juce::Justification::centred);
    gapsLabel.setColour (juce::Label::textColourId, juce::Colour (warningColour));
    addAndMakeVisible (gapsLabel);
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
    bufferLabel.setBounds (width - 362, timeRemainingLabel.getY(), 360, 20);
    // The two neighbours must be placed first, as their edges bound this label. A panel 1000 wide
    // gives it 202 to 798.
    gapsLabel.setBounds (diskSpaceLabel.getRight(), diskSpaceLabel.getY(), spaceOccupiedLabel.getX() - diskSpaceLabel.getRight(), 20);
}
