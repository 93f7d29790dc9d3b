/*
 * A toggle button that flips its own state on mouse release and paints itself as a flat box with
 * centred text, leaving out the highlighted and pressed looks.
 */
#include "widgets/CheckBox.h"

CheckBox::CheckBox (const juce::String& name)
    : juce::ToggleButton (name)
{
}

CheckBox::~CheckBox() = default;

void CheckBox::mouseUp (const juce::MouseEvent& e)
{
    if (! isEnabled())
        return;

    // At a release the modifiers still include the button that was let go, so this recognises a
    // right click.
    if (e.mods.isRightButtonDown())
        return;

    // The base class's click handling is bypassed on purpose: the release
    // toggles once, wherever the pointer is.
    setToggleState (! getToggleState(), juce::sendNotification);
}

void CheckBox::paintButton (juce::Graphics& g, bool, bool)
{
    const int w = getWidth();
    const int h = getHeight();

    g.setFont (juce::jmin ((float) h * 0.75f, 15.0f));

    auto fill = getToggleState() ? juce::Colours::red : juce::Colours::white;

    if (! isEnabled())
        fill = fill.withAlpha (0.6f);

    g.setColour (fill);
    // The fill stops 4 pixels short of each side, while the text may use the full width.
    g.fillRect (4, 0, w - 8, h);

    g.setColour (juce::Colours::black);
    g.drawText (labelText, 0, 0, w, h, juce::Justification::centred, true);
}
