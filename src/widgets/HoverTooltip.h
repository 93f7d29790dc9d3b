#pragma once

#include <juce_gui_basics/juce_gui_basics.h>

#include <memory>

// Shows the tooltip of the component the pointer rests on, inside `area`
// (the window's content), as juce::TooltipWindow does, in its look: after
// `delayMs` of rest over a component with a tip, until the pointer moves to
// another tip (which then shows at once), presses, turns the wheel or leaves.
//
// juce::TooltipWindow asks the X server where the pointer is about eight
// times a second for as long as it exists, and its global mouse listener
// makes the desktop ask ten times a second more. Here the pointer's own
// events over `area` start a one-shot wait instead, and end the tip: with
// the pointer still, nothing runs, whether a tip shows or not.
class HoverTooltip  : private juce::MouseListener,
                      private juce::Timer
{
public:
    HoverTooltip (juce::Component& area, int delayMs);
    ~HoverTooltip() override;

    // The tip showing now; empty while none shows.
    juce::String tipShowing() const;

    // The box that shows it, in `area`, while one does.
    const juce::Component* window() const noexcept;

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
    class TipWindow;
    std::unique_ptr<TipWindow> tipWindow;
    juce::String shownTip;

    JUCE_DECLARE_NON_COPYABLE (HoverTooltip)
};
