#include "TextField.h"

TextField::TextField (const juce::String& fieldName)
    : juce::Label (fieldName)
{
    setBorderSize ({ 5, 5, 0, 1 });   // where the editor puts its text: its border and indents
    setMinimumHorizontalScale (1.0f);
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

// As the editor draws itself: its background and outline, the text from its
// top left, cut off where the field ends.
void TextField::paint (juce::Graphics& g)
{
    g.fillAll (findColour (juce::TextEditor::backgroundColourId));
    g.setColour (findColour (juce::TextEditor::outlineColourId));
    g.drawRect (getLocalBounds());

    if (isBeingEdited())
        return;

    g.setColour (findColour (juce::TextEditor::textColourId).withMultipliedAlpha (isEnabled() ? 1.0f : 0.5f));
    g.setFont (getFont());
    g.drawText (getText(), getBorderSize().subtractedFrom (getLocalBounds()), juce::Justification::topLeft, false);
}

juce::TextEditor* TextField::createEditorComponent()
{
    auto* made = juce::Label::createEditorComponent();
    made->setInputRestrictions (maximumLength, allowedCharacters);
    return made;   // with the field's own colours (the Label copies them)
}

void TextField::editorShown (juce::TextEditor* shown)
{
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
