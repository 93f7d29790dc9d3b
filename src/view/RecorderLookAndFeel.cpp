/*
 * Draws JUCE's alert box in two passes: the base class paints the box and its icon with an empty
 * text layout, then the real text goes on top under a transform. textScale() derives that
 * transform's shrink factor from the widths of box and text.
 */
#include "view/RecorderLookAndFeel.h"

namespace
{
    constexpr int iconWidth = 80;     // as JUCE's box leaves for its icon
    constexpr int textTop = 30;
    constexpr int rightMargin = 12;
}

float RecorderLookAndFeel::textScale (const juce::AlertWindow& alert, float textWidth)
{
    const int icon = alert.getAlertType() != juce::MessageBoxIconType::NoIcon ? iconWidth : 0;
    const auto room = (float) (alert.getWidth() - 2 - icon - rightMargin);
    // A 600 pixel box with an icon leaves 506, so text 700 wide gets about 0.72. The factor stops
    // at 0.5, however long the text.
    return textWidth > room && textWidth > 0.0f ? juce::jmax (0.5f, room / textWidth) : 1.0f;
}

void RecorderLookAndFeel::drawAlertBox (juce::Graphics& g, juce::AlertWindow& alert,
                                        const juce::Rectangle<int>& textArea, juce::TextLayout& textLayout)
{
    // The box and its icon as JUCE draws them, then the text, fitted.
    juce::TextLayout none;
    juce::LookAndFeel_V4::drawAlertBox (g, alert, textArea, none);

    const auto bounds = alert.getLocalBounds().reduced (1);
    const int icon = alert.getAlertType() != juce::MessageBoxIconType::NoIcon ? iconWidth : 0;
    const float scale = textScale (alert, textLayout.getWidth());

    g.setColour (alert.findColour (juce::AlertWindow::textColourId));
    g.saveState();
    g.addTransform (juce::AffineTransform::scale (scale).translated ((float) (bounds.getX() + icon), (float) textTop));
    // The height is divided by the scale because the transform shrinks it again.
    textLayout.draw (g, { 0.0f, 0.0f, textLayout.getWidth(),
                          (float) (bounds.getHeight() - getAlertWindowButtonHeight() - 20) / scale });
    g.restoreState();
}
