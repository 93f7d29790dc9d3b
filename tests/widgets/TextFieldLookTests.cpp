// The window's prefix and folder fields were juce::TextEditors; they are
// TextFields now, which hold an editor only while typed in. At rest a field
// must look as the editor did, pixel for pixel.

#include "widgets/TextField.h"

#include <BinaryData.h>

#include <gtest/gtest.h>

#include <cstdlib>
#include <iostream>

namespace fieldlook
{
    // The window's look for its fields: JUCE's LookAndFeel_V4 with Bitstream
    // Vera as its sans-serif face, as the application sets it up (the
    // window's own look-and-feel changes only how a message box is drawn).
    struct WindowLook
    {
        WindowLook()
        {
            look.setDefaultSansSerifTypeface (juce::Typeface::createSystemTypefaceFor (BinaryData::Vera_ttf, BinaryData::Vera_ttfSize));
            juce::LookAndFeel::setDefaultLookAndFeel (&look);
        }

        ~WindowLook()
        {
            juce::LookAndFeel::setDefaultLookAndFeel (nullptr);
            juce::Typeface::clearTypefaceCache();
        }

        juce::LookAndFeel_V4 look;
    };

    // As the window lays the fields out and sets them up.
    enum class Field { prefix, folder };

    constexpr int fieldHeight = 20;
    int widthOf (Field f)                { return f == Field::prefix ? 140 : 330; }
    juce::Font fontOf (Field f)          { return juce::Font (f == Field::prefix ? 14.0f : 12.0f, juce::Font::plain); }
    const juce::Colour recordingColour { 0xFFFF0000 };   // the folder field's background when the folder will not do

    struct Case
    {
        const char* what;
        Field field;
        const char* text;
        bool enabled;        // the prefix field is disabled while a take is recorded
        bool folderProblem;  // the folder field white on red
    };

    void applyFolderColours (juce::Component& c, bool problem)
    {
        c.setColour (juce::TextEditor::textColourId, problem ? juce::Colours::white : juce::Colours::black);
        c.setColour (juce::TextEditor::backgroundColourId, problem ? recordingColour : juce::Colours::white);
    }

    juce::Image render (juce::Component& c)
    {
        juce::Image img (juce::Image::ARGB, c.getWidth(), c.getHeight(), true);
        juce::Graphics g (img);
        g.fillAll (juce::Colours::darkgrey);   // the window behind its panels
        c.paintEntireComponent (g, true);
        return img;
    }

    // The field as the window had it: a TextEditor, read-only for the folder.
    juce::Image asTextEditor (const Case& c)
    {
        juce::TextEditor editor;
        editor.setFont (fontOf (c.field));
        editor.setText (c.text, false);

        if (c.field == Field::folder)
        {
            editor.setReadOnly (true);
            editor.moveCaretToStartOfLine (false);
            applyFolderColours (editor, c.folderProblem);
            editor.applyColourToAllText (editor.findColour (juce::TextEditor::textColourId));
        }

        editor.setEnabled (c.enabled);
        editor.setBounds (0, 0, widthOf (c.field), fieldHeight);
        return render (editor);
    }

    juce::Image asTextField (const Case& c)
    {
        TextField field (c.field == Field::prefix ? "prefixField" : "folderField");
        field.setFont (fontOf (c.field));
        field.setText (c.text, juce::dontSendNotification);

        if (c.field == Field::folder)
        {
            field.setReadOnly (true);
            applyFolderColours (field, c.folderProblem);
        }

        field.setEnabled (c.enabled);
        field.setBounds (0, 0, widthOf (c.field), fieldHeight);
        return render (field);
    }

    // No tolerance, not even for anti-aliased glyph edges: the field lays
    // its glyphs out at the editor's positions (the baseline on the same
    // whole pixel) and the same rasteriser draws them, so every pixel of
    // fill, outline and text, and where the text is cut off, must match.
    constexpr int glyphEdgeTolerance = 0;

    struct Differences
    {
        int count = 0;
        juce::Rectangle<int> where;
        int largest = 0;
    };

    Differences compare (const juce::Image& a, const juce::Image& b)
    {
        Differences d;

        for (int y = 0; y < a.getHeight(); ++y)
            for (int x = 0; x < a.getWidth(); ++x)
            {
                const auto p = a.getPixelAt (x, y), q = b.getPixelAt (x, y);
                const int diff = juce::jmax (std::abs (p.getRed() - q.getRed()), std::abs (p.getGreen() - q.getGreen()),
                                             std::abs (p.getBlue() - q.getBlue()), std::abs (p.getAlpha() - q.getAlpha()));
                d.largest = juce::jmax (d.largest, diff);

                if (diff > glyphEdgeTolerance)
                {
                    d.where = d.count == 0 ? juce::Rectangle<int> (x, y, 1, 1) : d.where.getUnion ({ x, y, 1, 1 });
                    ++d.count;
                }
            }

        return d;
    }

    // Where the images differ, both go to the folder VELTRA_LOOK_DIFFS names
    // (when it does) for a look.
    void keepForALook (const char* what, const juce::Image& editor, const juce::Image& field)
    {
        const auto* named = std::getenv ("VELTRA_LOOK_DIFFS");

        if (named == nullptr || *named == 0)
            return;

        const juce::File folder (named);
        folder.createDirectory();

        for (auto [suffix, img] : { std::pair { "editor", &editor }, std::pair { "field", &field } })
        {
            juce::FileOutputStream out (folder.getChildFile (juce::String (what).replaceCharacter (' ', '-') + "-" + suffix + ".png"));
            out.truncate();
            juce::PNGImageFormat().writeImageToStream (*img, out);
        }
    }
}

TEST (TextFieldLook, DrawsItsTextAsTheTextEditorItReplaces)
{
    using namespace fieldlook;
    WindowLook windowLook;

    const Case cases[] = {
        { "ordinary prefix",             Field::prefix, "Track",          true,  false },
        { "prefix with descenders",      Field::prefix, "Gig_jpq-2027",   true,  false },
        { "empty prefix",                Field::prefix, "",               true,  false },
        { "prefix while recording",      Field::prefix, "Track",          false, false },
        { "folder that fits",            Field::folder, "/home/pi/Recordings", true, false },
        { "long folder",                 Field::folder, "/media/pi/USB-STICK/Veltra Recorder/Recordings/2027-01-04 Rehearsal with the whole band", true, false },
        { "long folder that will not do", Field::folder, "/media/pi/USB-STICK/Veltra Recorder/Recordings/2027-01-04 Rehearsal with the whole band", true, true },
        { "empty folder",                Field::folder, "",               true,  true },
    };

    for (const auto& c : cases)
    {
        const auto editor = asTextEditor (c);
        const auto field = asTextField (c);
        const auto d = compare (editor, field);

        EXPECT_EQ (d.count, 0) << c.what << ": " << d.count << " pixels differ (by up to " << d.largest
                               << " levels) within " << d.where.toString();

        if (d.count != 0)
            keepForALook (c.what, editor, field);
    }
}

// A click opens the field with the caret where the click was, as a click
// into the TextEditor it replaces placed it (not with the text selected).
TEST (TextFieldLook, AClickOpensItWithTheCaretWhereItWas)
{
    for (auto [x, atEnd] : { std::pair { 2.0f, false }, { 135.0f, true } })
    {
        TextField field ("prefixField");
        field.setFont (juce::Font (14.0f, juce::Font::plain));
        field.setText ("Band", juce::dontSendNotification);
        field.setBounds (0, 0, 140, 20);
        field.setVisible (true);
        field.addToDesktop (juce::ComponentPeer::windowIsTemporary);   // its editor takes the keyboard focus
        field.toFront (true);

        const auto now = juce::Time::getCurrentTime();
        const juce::MouseEvent up (juce::Desktop::getInstance().getMainMouseSource(), { x, 10.0f },
                                   juce::ModifierKeys (juce::ModifierKeys::leftButtonModifier),
                                   juce::MouseInputSource::defaultPressure, 0.0f, 0.0f, 0.0f, 0.0f,
                                   &field, &field, now, { x, 10.0f }, now, 1, false);
        static_cast<juce::Component&> (field).mouseUp (up);

        auto* editor = field.getCurrentTextEditor();
        ASSERT_NE (editor, nullptr) << x;
        EXPECT_TRUE (editor->getHighlightedRegion().isEmpty()) << x;
        EXPECT_EQ (editor->getCaretPosition(), atEnd ? 4 : 0) << x;
        field.hideEditor (true);
    }
}
