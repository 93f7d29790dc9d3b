#pragma once

#include <juce_gui_basics/juce_gui_basics.h>

// The elapsed-time counter: one large yellow label on a filled panel. While a
// take records, the panel turns red with a REC mark, to be seen across a room.
class CounterComponent : public juce::Component
{
public:
    CounterComponent();
    ~CounterComponent() override;

    void paint (juce::Graphics& g) override;
    void resized() override;

    void setRecording (bool isRecording);
    bool isShowingRecording() const noexcept   { return recording; }

    static constexpr juce::uint32 recordingColour = 0xffc40000;

    juce::Label timeLabel;
    juce::Colour backgroundColour { 0x00000000 };
    juce::String timeText { "00:00:00.000" };

private:
    bool recording = false;

    JUCE_DECLARE_NON_COPYABLE_WITH_LEAK_DETECTOR (CounterComponent)
};
