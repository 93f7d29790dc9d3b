#pragma once

#include <juce_gui_basics/juce_gui_basics.h>

// The window's look: JUCE's, except that a message box shows its whole text.
// A box is at most 70 % of the screen wide; JUCE lays its text out for that
// width and then draws it beside the icon, so long lines (whole paths in
// "Take recovered", a device's long name) ran out at the right edge. Here
// the text is drawn smaller where it would not fit.
class RecorderLookAndFeel  : public juce::LookAndFeel_V4
{
public:
    void drawAlertBox (juce::Graphics&, juce::AlertWindow&, const juce::Rectangle<int>& textArea, juce::TextLayout&) override;

    // The scale that fits a text of that width into the box (at most 1).
    static float textScale (const juce::AlertWindow& alert, float textWidth);
};
