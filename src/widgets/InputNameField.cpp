/*
 * A label for a name that is edited in place and always shows its box, with a placeholder while
 * the name is empty. paint() replaces the label's own drawing, and createEditorComponent() adjusts
 * the text editor that opens on a click.
 */
#include "widgets/InputNameField.h"

// The argument becomes the component's name, not its text, so a new field starts with the
// placeholder.
InputNameField::InputNameField (const juce::String& fieldName)
    : juce::Label (fieldName)
{
    setFont (juce::Font (13.0f));
    setJustificationType (juce::Justification::centred);
    setMinimumHorizontalScale (0.7f);
    setColour (juce::Label::textColourId, juce::Colour (nameColour));
    setColour (juce::Label::backgroundWhenEditingColourId, juce::Colours::white);
    setColour (juce::Label::textWhenEditingColourId, juce::Colours::black);
    setColour (juce::Label::outlineWhenEditingColourId, juce::Colours::yellow);
    setEditableByTap (true);
}

InputNameField::~InputNameField() = default;

void InputNameField::setEditableByTap (bool editable)
{
    // One click opens the editor, a double click has no role of its own, and losing the focus
    // keeps what was typed.
    setEditable (editable, false, false);
    setMouseCursor (editable ? juce::MouseCursor::IBeamCursor : juce::MouseCursor::NormalCursor);
}

void InputNameField::paint (juce::Graphics& g)
{
    const auto area = getLocalBounds().toFloat().reduced (1.5f);
    g.setColour (juce::Colour (fieldColour));
    g.fillRoundedRectangle (area, 3.0f);
    g.setColour (juce::Colour (outlineColour));
    g.drawRoundedRectangle (area, 3.0f, 1.0f);

    // While editing, the text editor shows the name, so drawing it here as well would double it.
    if (isBeingEdited())
        return;

    const auto name = getText();
    const bool unnamed = name.isEmpty();
    g.setColour (juce::Colour (unnamed ? placeholderColour : nameColour).withMultipliedAlpha (isEnabled() ? 1.0f : 0.6f));
    g.setFont (unnamed ? getFont().italicised() : getFont());

    // A long name takes two lines before it is squeezed.
    const auto textArea = getLocalBounds().reduced (3, 2);
    // At font height 13, a field 30 high leaves 26 for text and gets two lines; one 28 high gets
    // one.
    const int lines = juce::jmax (1, (int) ((float) textArea.getHeight() / getFont().getHeight()));
    g.drawFittedText (unnamed ? placeholder : name, textArea, getJustificationType(), lines, getMinimumHorizontalScale());
}

juce::TextEditor* InputNameField::createEditorComponent()
{
    // The base class creates the editor with the label's font and colours, and the label takes
    // ownership of the one returned.
    auto* field = juce::Label::createEditorComponent();
    field->setJustification (juce::Justification::centred);
    field->setIndents (2, 0);
    field->setBorder ({});
    return field;
}
