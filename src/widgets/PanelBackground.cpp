/*
 * Paints back to front from public members read afresh each time, so an owner that changes one
 * must call repaint() itself.
 */
#include "widgets/PanelBackground.h"

PanelBackground::PanelBackground() = default;

PanelBackground::~PanelBackground() = default;

void PanelBackground::paint (juce::Graphics& g)
{
    if (image.isValid())
    {
        g.drawImage (image, getLocalBounds().toFloat(), juce::RectanglePlacement::stretchToFit, false);
    }
    else
    {
        const auto r = getLocalBounds().toFloat();
        const float t = borderThickness;
        auto fillArea = r;

        if (drawBorder)
        {
            g.setColour (borderColour);
            g.drawRect (r, t);
            // Inset so the fill doesn't show through a translucent border; a 1 px wide panel with
            // thickness 1 gives 1 - 2 = -1, held at 0.
            fillArea = { r.getX() + t, r.getY() + t,
                         juce::jmax (0.0f, r.getWidth() - 2.0f * t),
                         juce::jmax (0.0f, r.getHeight() - 2.0f * t) };
        }

        g.setColour (backgroundColour);
        g.fillRect (fillArea);
    }

    if (text.isNotEmpty())
    {
        // The default textColour has zero alpha: a caption stays invisible until the owner sets
        // one.
        g.setColour (textColour);
        g.drawText (text, getLocalBounds(), juce::Justification::centred, true);
    }
}

void PanelBackground::resized()
{
}
