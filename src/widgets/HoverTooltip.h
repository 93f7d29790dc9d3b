#pragma once

#include <juce_gui_basics/juce_gui_basics.h>

#include <memory>

// Shows the tooltip of the component the pointer rests on, inside `area`
// (the window's content), as a juce::TooltipWindow would: after `delayMs`
// of rest over a component with a tip, until the pointer moves to another
// tip, presses, turns the wheel or leaves.
//
// juce::TooltipWindow asks the X server where the pointer is about eight
// times a second for as long as it exists, and its global mouse listener
// makes the desktop ask ten times a second more. Here the pointer's own
// events over `area` start a one-shot wait instead; a TooltipWindow is made
// only to show a tip and goes with it. With no tip showing and the pointer
// still, nothing runs.
class HoverTooltip  : private juce::MouseListener,
                      private juce::Timer
{
public:
    HoverTooltip (juce::Component& area, int delayMs);
    ~HoverTooltip() override;

    // The tip showing now; empty while none shows.
    juce::String tipShowing() const;

    // The window that shows it, while one does.
    const juce::TooltipWindow* window() const noexcept   { return tipWindow.get(); }

private:
    void mouseEnter (const juce::MouseEvent&) override;
    void mouseMove (const juce::MouseEvent&) override;
    void mouseExit (const juce::MouseEvent&) override;
    void mouseDown (const juce::MouseEvent&) override;
    void mouseWheelMove (const juce::MouseEvent&, const juce::MouseWheelDetails&) override;
    void timerCallback() override;

    void pointerAt (const juce::MouseEvent&);
    void show();
    void hide();
    static juce::String tipOf (juce::Component*);

    juce::Component& area;
    const int delayMs;
    juce::Component::SafePointer<juce::Component> under;   // where the pointer last was, in `area`
    juce::Point<int> pointerOnScreen;
    std::unique_ptr<juce::TooltipWindow> tipWindow;
    juce::String shownTip;

    JUCE_DECLARE_NON_COPYABLE (HoverTooltip)
};
