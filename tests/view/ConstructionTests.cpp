// The view as it stands right after construction, before any device choice.

#include "ViewFixture.h"

namespace
{
    // Builds the expected path independently of RecorderCore, so the tests compare two separate
    // derivations.
    juce::File defaultRecordingFolder()
    {
        return juce::File (testhome::documents()).getChildFile ("Orlenzia").getChildFile ("Veltra Recorder");
    }
}

TEST_F (ViewTest, StartsWithControlsDisabledAndDefaultsShown)
{
    auto& v = makeView();

    EXPECT_EQ (v.getWidth(), 800);
    EXPECT_EQ (v.getHeight(), 550);

    EXPECT_FALSE (partsOf (v).recordButton.isEnabled());
    EXPECT_FALSE (partsOf (v).stopButton.isEnabled());
    EXPECT_FALSE (partsOf (v).core.getEngine().isRecording());
    // Construction alone must not open any recording file.
    EXPECT_FALSE (partsOf (v).core.getEngine().hasOpenFiles());

    EXPECT_EQ (partsOf (v).bitDepthMenu.getText(), "16 bit");
    EXPECT_EQ (partsOf (v).bitDepthMenu.getSelectedId(), 16);
    EXPECT_EQ (partsOf (v).prefixField.getText(), "Track");

    EXPECT_TRUE (partsOf (v).folderField.isReadOnly());
    EXPECT_EQ (partsOf (v).folderField.getText(), defaultRecordingFolder().getFullPathName());

    ASSERT_NE (partsOf (v).haltOverlay, nullptr);
    EXPECT_FALSE (partsOf (v).haltOverlay->isVisible());
    // above everything but the tooltip window, which JUCE keeps always on top
    EXPECT_GT (v.getIndexOfChildComponent (partsOf (v).haltOverlay.get()), v.getIndexOfChildComponent (&partsOf (v).mainViewport));
}

TEST_F (ViewTest, DefaultRecordingFolderIsCreatedEvenAfterDeletion)
{
    auto folder = defaultRecordingFolder();
    folder.deleteRecursively();
    // Makes sure the folder is really gone; otherwise one left by an earlier view would let the
    // test pass without makeView() creating anything.
    ASSERT_FALSE (folder.exists());

    makeView();

    EXPECT_TRUE (folder.isDirectory());
}

TEST_F (ViewTest, SettingsAndRecordingPathsLiveUnderTheUsersFolders)
{
    auto& v = makeView();

    EXPECT_EQ (partsOf (v).core.getSettingsFile().getFullPathName(),
               juce::String (testhome::configHome()) + "/Orlenzia/Veltra Recorder/Settings.xml");
    // Ties the core's own default to this file's helper, which the other tests use for the folder
    // they expect.
    EXPECT_EQ (RecorderCore::defaultRecordingFolder().getFullPathName(), defaultRecordingFolder().getFullPathName());
    EXPECT_FALSE (partsOf (v).core.getSettingsFile().exists()) << "nothing is written before the user saves";
}

// Refused characters are dropped one by one and the rest of the insertion is kept: a/b\c:d loses
// its three separators and leaves abcd. The length limit works the same way, so 21 letters leave
// the first 20.
TEST_F (ViewTest, PrefixEditorRefusesWhatCannotBeInAFileName)
{
    auto& v = makeView();

    struct Case { const char* typed; const char* expected; };
    const Case cases[] = {
        { "Take_1-b",                 "Take_1-b" },
        { "Take 1",                   "Take1" },                 // space refused
        { "Take.1",                   "Take1" },                 // dot refused
        { "a/b\\c:d",                 "abcd" },
        { "ABCDEFGHIJKLMNOPQRSTU",    "ABCDEFGHIJKLMNOPQRST" },  // the 21st character is refused
    };

    for (auto& c : cases)
    {
        // Emptied for each case, so that the limit of 20 characters applies to this case's text
        // alone.
        partsOf (v).prefixField.setText ({}, false);
        partsOf (v).prefixField.insertTextAtCaret (c.typed);
        EXPECT_EQ (partsOf (v).prefixField.getText(), juce::String (c.expected)) << "typed: " << c.typed;
    }
}

// A juce::TextEditor keeps JUCE's Desktop asking the X server for the
// pointer every 100 ms for as long as it lives: the window holds one only
// while a field is typed in. A tap opens the prefix for typing, Return
// closes it and what was typed is the core's; nothing opens the folder's
// field.
TEST_F (ViewTest, TheWindowHoldsATextEditorOnlyWhileAFieldIsTypedIn)
{
    auto& v = makeView();
    pump (50);

    // Counts the text editors in a component and all its descendants, the component itself
    // included. The inner function is a std::function captured by reference because a plain lambda
    // cannot call itself by name.
    auto editorsIn = [] (juce::Component& c)
    {
        std::function<int (juce::Component&)> count = [&] (juce::Component& parent)
        {
            int n = dynamic_cast<juce::TextEditor*> (&parent) != nullptr ? 1 : 0;

            for (auto* child : parent.getChildren())
                n += count (*child);

            return n;
        };

        return count (c);
    };

    // At rest both fields show their text without an editor; the later counts are measured against
    // this zero.
    EXPECT_EQ (editorsIn (v), 0);

    auto& prefix = partsOf (v).prefixField.field;
    EXPECT_TRUE (prefix.isEditableOnSingleClick());
    prefix.showEditor();   // as a tap does
    // The label owns this editor and deletes it when editing ends, so the pointer must not be used
    // after Return has been handled.
    auto* editor = prefix.getCurrentTextEditor();
    ASSERT_NE (editor, nullptr);
    EXPECT_EQ (editorsIn (v), 1);

    // The editor opens with the label's present text, so it is emptied first to leave just what is
    // typed. insertTextAtCaret() goes through the editor's input filter as typing does, while
    // setText() bypasses it.
    editor->setText ({}, false);
    editor->insertTextAtCaret ("Solo");
    editor->keyPressed (juce::KeyPress (juce::KeyPress::returnKey));
    // Gives the message loop time to handle Return and close the editor before the checks.
    pump (50);
    EXPECT_EQ (prefix.getCurrentTextEditor(), nullptr);
    EXPECT_EQ (editorsIn (v), 0);
    EXPECT_EQ (partsOf (v).prefixField.getText(), "Solo");
    // The field showing the text is not enough: the core must have received the prefix too.
    EXPECT_EQ (partsOf (v).core.status().prefix, "Solo");

    // Neither kind of click may open an editor on the folder, which keeps the count at zero for
    // that field.
    EXPECT_FALSE (partsOf (v).folderField.field.isEditableOnSingleClick() || partsOf (v).folderField.field.isEditableOnDoubleClick());
}

TEST_F (ViewTest, FolderFieldCannotBeTypedInto)
{
    auto& v = makeView();
    const auto before = partsOf (v).folderField.getText();

    // Sends the path as single key presses, each with its text character, the way a keyboard would
    // deliver it.
    for (auto c : juce::String ("/somewhere/else"))
        partsOf (v).folderField.keyPressed (juce::KeyPress ((int) c, {}, c));

    EXPECT_EQ (partsOf (v).folderField.getText(), before);
}

TEST_F (ViewTest, WidgetsSitInTheirPanels)
{
    auto& v = makeView();

    EXPECT_EQ (partsOf (v).recordButton.getParentComponent(), &partsOf (v).mainPanel);
    EXPECT_EQ (partsOf (v).prefixField.getParentComponent(), &partsOf (v).prefixPanel);
    EXPECT_EQ (partsOf (v).folderField.getParentComponent(), &partsOf (v).folderPanel);
    EXPECT_EQ (partsOf (v).changeFolderButton.getParentComponent(), &partsOf (v).folderPanel);
    // Viewports are asked for their viewed component because JUCE puts the content inside an
    // internal holder, so the content's direct parent is not the viewport itself.
    EXPECT_EQ (partsOf (v).mainViewport.getViewedComponent(), &partsOf (v).mainPanel);
    EXPECT_EQ (partsOf (v).channelViewport.getViewedComponent(), &partsOf (v).channelContainer);
    EXPECT_EQ (partsOf (v).fileSettingsViewport.getViewedComponent(), &partsOf (v).fileSettingsPanel);

    EXPECT_EQ (partsOf (v).webSiteButton.getTooltip(), "Go to WebSite");
    EXPECT_EQ (partsOf (v).donateButton.getTooltip(), "Click to donate");
    EXPECT_EQ (partsOf (v).prefixLabel.getTooltip(), "Set recording sub-Folder");
}
