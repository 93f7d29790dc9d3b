#pragma once

#include <juce_gui_basics/juce_gui_basics.h>

// The information panel at the bottom of the main view: free disk space,
// recording time left and space occupied; the disk buffer (its size, and
// during a take how full it is) and the gaps a stalling disk left. The status timer writes the
// figures and the label texts; the panel only lays out and fills.
class DiskInfoPanel : public juce::Component
{
public:
    DiskInfoPanel();
    ~DiskInfoPanel() override;

    void paint (juce::Graphics& g) override;
    void resized() override;

    juce::File folder;                 // folder whose volume's free space is shown
    float bytesRecorded = 0.0f;
    float sampleRate = 0.0f;
    int bitDepth = 0;
    int channelCount = 0;
    juce::Colour backgroundColour { 0x00000000 };

    juce::Label diskSpaceLabel;
    juce::Label timeRemainingLabel;
    juce::Label spaceOccupiedLabel;
    juce::Label bufferLabel;
    juce::Label gapsLabel;

    // Figures that need attention are shown in this colour.
    static constexpr juce::uint32 warningColour = 0xffff8060;

private:
    JUCE_DECLARE_NON_COPYABLE_WITH_LEAK_DETECTOR (DiskInfoPanel)
};
