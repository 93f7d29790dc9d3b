#pragma once

#include <juce_gui_basics/juce_gui_basics.h>

// The user's name of an input, under its box on the strip: a field a finger
// can hit, opened for typing with one tap. Without a name it shows a dim
// placeholder, so that every strip shows where its name goes.
class InputNameField : public juce::Label
{
public:
    explicit InputNameField (const juce::String& fieldName);
    ~InputNameField() override;

    void paint (juce::Graphics& g) override;

    // Opens for typing with one tap while `editable`; never on a double click.
    void setEditableByTap (bool editable);

    juce::String placeholder { "name" };

    static constexpr juce::uint32 fieldColour       = 0xff2a4170;   // a shade lighter than the strip
    static constexpr juce::uint32 outlineColour     = 0xff4a6494;
    static constexpr juce::uint32 nameColour        = 0xffffffff;
    static constexpr juce::uint32 placeholderColour = 0xff9aa8c4;   // dimmer than a name, still readable

protected:
    juce::TextEditor* createEditorComponent() override;

private:
    JUCE_DECLARE_NON_COPYABLE_WITH_LEAK_DETECTOR (InputNameField)
};
