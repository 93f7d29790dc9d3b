#include "widgets/HoverTooltip.h"

// The tip drawn as juce::TooltipWindow draws it (the look and feel's
// drawTooltip, at getTooltipBounds from the pointer), above everything in
// `area`, and letting the pointer's events through to what is under it.
class HoverTooltip::TipWindow  : public juce::Component
{
public:
    TipWindow()
    {
        setAlwaysOnTop (true);
        setInterceptsMouseClicks (false, false);
        setAccessible (false);
    }

    void show (const juce::String& tip, juce::Point<int> pointerOnScreen)
    {
        auto* parent = getParentComponent();
        text = tip;
        setBounds (getLookAndFeel().getTooltipBounds (tip, parent->getLocalPoint (nullptr, pointerOnScreen), parent->getLocalBounds()));
        setVisible (true);
        toFront (false);
        repaint();
    }

    void paint (juce::Graphics& g) override   { getLookAndFeel().drawTooltip (g, text, getWidth(), getHeight()); }

private:
    juce::String text;
};

HoverTooltip::HoverTooltip (juce::Component& a, int delay)
    : area (a), delayMs (delay)
{
    area.addMouseListener (this, true);
}

HoverTooltip::~HoverTooltip()
{
    area.removeMouseListener (this);
}

juce::String HoverTooltip::tipShowing() const
{
    return tipWindow != nullptr ? shownTip : juce::String();
}

const juce::Component* HoverTooltip::window() const noexcept
{
    return tipWindow.get();
}

// A tip as juce::TooltipWindow finds one: the component's own, none while a
// button is held or a modal box covers it.
juce::String HoverTooltip::tipOf (juce::Component* c)
{
    if (c == nullptr || juce::ModifierKeys::currentModifiers.isAnyMouseButtonDown()
        || c->isCurrentlyBlockedByAnotherModalComponent())
        return {};

    if (auto* client = dynamic_cast<juce::TooltipClient*> (c))
        return client->getTooltip();

    return {};
}

void HoverTooltip::mouseEnter (const juce::MouseEvent& e)   { pointerAt (e); }
void HoverTooltip::mouseMove (const juce::MouseEvent& e)    { pointerAt (e); }

// The pointer moved: a tip that shows follows it at once to another tip (or
// goes where there is none); otherwise the wait for rest starts again.
void HoverTooltip::pointerAt (const juce::MouseEvent& e)
{
    if (! e.source.canHover())
        return;

    const bool sameComponent = e.eventComponent == under.getComponent();
    under = e.eventComponent;
    pointerOnScreen = e.getScreenPosition();

    if (tipWindow != nullptr)
    {
        if (! sameComponent)
            show();

        return;
    }

    startTimer (delayMs);
}

// Leaving a component for another inside `area` brings the other's enter;
// leaving `area` brings only this.
void HoverTooltip::mouseExit (const juce::MouseEvent& e)
{
    if (! area.getScreenBounds().contains (e.getScreenPosition()))
    {
        stopTimer();
        hide();
        under = nullptr;
    }
}

void HoverTooltip::mouseDown (const juce::MouseEvent&)
{
    stopTimer();
    hide();
}

void HoverTooltip::mouseWheelMove (const juce::MouseEvent&, const juce::MouseWheelDetails&)
{
    stopTimer();
    hide();
}

void HoverTooltip::timerCallback()
{
    stopTimer();
    show();
}

void HoverTooltip::show()
{
    const auto tip = tipOf (under.getComponent());

    if (tip.isEmpty())
    {
        hide();
        return;
    }

    if (tipWindow == nullptr)
    {
        tipWindow = std::make_unique<TipWindow>();
        area.addChildComponent (tipWindow.get());
    }

    shownTip = tip;
    tipWindow->show (tip, pointerOnScreen);
}

void HoverTooltip::hide()
{
    tipWindow.reset();
    shownTip.clear();
}
