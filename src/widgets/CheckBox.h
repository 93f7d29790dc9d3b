#pragma once

#include <juce_gui_basics/juce_gui_basics.h>

// The channel tick box: a filled box, red when ticked and white when not,
// with a short black text centred on it. It toggles on the release of any
// mouse button but the right one.
class CheckBox : public juce::ToggleButton
{
public:
    explicit CheckBox (const juce::String& name);
    ~CheckBox() override;

    void mouseUp (const juce::MouseEvent& e) override;

    // Drawn on the box, centred (the channel number; empty for select-all).
    juce::String labelText;

protected:
    void paintButton (juce::Graphics& g, bool shouldDrawButtonAsHighlighted, bool shouldDrawButtonAsDown) override;

private:
    JUCE_DECLARE_NON_COPYABLE_WITH_LEAK_DETECTOR (CheckBox)
};
