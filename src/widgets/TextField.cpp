#include "widgets/TextField.h"

TextField::TextField (const juce::String& fieldName)
    : juce::Label (fieldName)
{
    // A Label gives itself black text, no background and no outline in the
    // editor's colours; a field has the look-and-feel's, as an editor has.
    for (auto id : { juce::TextEditor::textColourId, juce::TextEditor::backgroundColourId, juce::TextEditor::outlineColourId })
        removeColour (id);

    setReadOnly (false);
}

TextField::~TextField() = default;

void TextField::setInputRestrictions (int maxLength, const juce::String& allowed)
{
    maximumLength = juce::jmax (0, maxLength);
    allowedCharacters = allowed;

    if (auto* open = getCurrentTextEditor())
        open->setInputRestrictions (maximumLength, allowedCharacters);
}

void TextField::setReadOnly (bool shouldBeReadOnly)
{
    readOnly = shouldBeReadOnly;

    if (readOnly)
        hideEditor (false);

    setEditable (! readOnly, false, false);
    setMouseCursor (readOnly ? juce::MouseCursor::NormalCursor : juce::MouseCursor::IBeamCursor);
}

// As a one-line editor draws itself: its background, the text from 5 px in
// on a baseline at a whole pixel, cut off where the editor's viewport (a
// border of 1 px, 3 px on the right) and its line (4 px indent and the
// font's height) end, and its outline only while it is enabled (neither
// the text nor the background dims).
void TextField::paint (juce::Graphics& g)
{
    g.fillAll (findColour (juce::TextEditor::backgroundColourId));

    if (! isBeingEdited() && getText().isNotEmpty())
    {
        constexpr int edge = 1, rightEdge = 3, indent = 4;
        const auto shownFont = getFont();
        const int lineBottom = edge + indent + juce::roundToInt (shownFont.getHeight());
        const juce::Rectangle<int> shown (edge, edge, getWidth() - edge - rightEdge,
                                          juce::jmin (getHeight() - edge, lineBottom) - edge);

        juce::Graphics::ScopedSaveState saved (g);
        g.reduceClipRegion (shown);
        g.setColour (findColour (juce::TextEditor::textColourId));

        juce::GlyphArrangement line;
        line.addLineOfText (shownFont, getText(), (float) (edge + indent),
                            (float) (edge + indent + juce::roundToInt (shownFont.getHeight() - shownFont.getDescent())));
        line.draw (g);
    }

    if (isEnabled())
    {
        g.setColour (findColour (juce::TextEditor::outlineColourId));
        g.drawRect (getLocalBounds());
    }
}

juce::TextEditor* TextField::createEditorComponent()
{
    auto* made = juce::Label::createEditorComponent();
    made->setInputRestrictions (maximumLength, allowedCharacters);
    return made;   // with the field's own colours (the Label copies them)
}

// A click opens the field with the caret where it was, as a click into a
// TextEditor places it.
void TextField::mouseUp (const juce::MouseEvent& e)
{
    clickedAt = e.getPosition();
    juce::Label::mouseUp (e);
    clickedAt.reset();
}

void TextField::editorShown (juce::TextEditor* shown)
{
    if (clickedAt)
        shown->setCaretPosition (shown->getTextIndexAt (clickedAt->x - shown->getX(), clickedAt->y - shown->getY()));

    shown->onTextChange = [this]
    {
        if (onTextChange != nullptr)
            onTextChange();
    };
}

void TextField::colourChanged()
{
    repaint();
}
