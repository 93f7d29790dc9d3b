#pragma once

#include <juce_gui_basics/juce_gui_basics.h>

#include <optional>

// A one-line text field that looks as a juce::TextEditor does (its colours
// are the TextEditor's: textColourId, backgroundColourId, outlineColourId)
// but holds an editor only while it is typed in, opened with one click.
// A TextEditor registers a global mouse listener for the whole of its life,
// and while there is one, JUCE's Desktop asks the X server for the pointer's
// position every 100 ms: a window of fields that were editors would do so
// for as long as it is open.
//
// onTextChange is called on every keystroke and once more when the typing
// ends (Return or the focus leaving it; Escape takes back what was typed).
class TextField : public juce::Label
{
public:
    explicit TextField (const juce::String& fieldName);
    ~TextField() override;

    // What may be typed: at most maxLength characters (0: any number) of
    // those in allowedCharacters (empty: any).
    void setInputRestrictions (int maxLength, const juce::String& allowedCharacters);

    // A read-only field shows its text and never opens for typing.
    void setReadOnly (bool readOnly);
    bool isReadOnly() const noexcept { return readOnly; }

    void paint (juce::Graphics& g) override;
    void mouseUp (const juce::MouseEvent&) override;

protected:
    juce::TextEditor* createEditorComponent() override;
    void editorShown (juce::TextEditor* shown) override;
    void colourChanged() override;

private:
    int maximumLength = 0;
    juce::String allowedCharacters;
    bool readOnly = false;
    std::optional<juce::Point<int>> clickedAt;   // the click that opens the editor: its caret goes there

    JUCE_DECLARE_NON_COPYABLE_WITH_LEAK_DETECTOR (TextField)
};
