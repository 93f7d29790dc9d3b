// The view as it stands right after construction, before any device choice.

#include "ViewFixture.h"

namespace
{
    // Builds the expected path from the test's own documents folder instead of asking
    // RecorderCore, so a wrong default in the core shows up as a mismatch.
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

    EXPECT_FALSE (v.recordButton.isEnabled());
    EXPECT_FALSE (v.stopButton.isEnabled());
    EXPECT_FALSE (v.core.getEngine().isRecording());
    EXPECT_FALSE (v.core.getEngine().hasOpenFiles());

    EXPECT_EQ (v.bitsCombo.getText(), "16 bit");
    // The item's id is the bit depth itself, so the ids cannot be renumbered without changing what
    // the selection means.
    EXPECT_EQ (v.bitsCombo.getSelectedId(), 16);
    EXPECT_EQ (v.prefixTB.getText(), "Track");

    EXPECT_TRUE (v.folderTB.isReadOnly());
    EXPECT_EQ (v.folderTB.getText(), defaultRecordingFolder().getFullPathName());

    // ASSERT rather than EXPECT, because the next checks dereference the pointer.
    ASSERT_NE (v.haltOverlay, nullptr);
    EXPECT_FALSE (v.haltOverlay->isVisible());
    // above everything but the tooltip window, which JUCE keeps always on top
    EXPECT_GT (v.getIndexOfChildComponent (v.haltOverlay.get()), v.getIndexOfChildComponent (&v.mainViewport));
}

TEST_F (ViewTest, DefaultRecordingFolderIsCreatedEvenAfterDeletion)
{
    auto folder = defaultRecordingFolder();
    // An earlier test may have left the folder behind, and then the last check would pass without
    // the view creating anything.
    folder.deleteRecursively();
    ASSERT_FALSE (folder.exists());

    makeView();

    EXPECT_TRUE (folder.isDirectory());
}

TEST_F (ViewTest, SettingsAndRecordingPathsLiveUnderTheUsersFolders)
{
    auto& v = makeView();

    EXPECT_EQ (v.core.getSettingsFile().getFullPathName(),
               juce::String (testhome::configHome()) + "/Orlenzia/Veltra Recorder/Settings.xml");
    EXPECT_EQ (RecorderCore::defaultRecordingFolder().getFullPathName(), defaultRecordingFolder().getFullPathName());
    EXPECT_FALSE (v.core.getSettingsFile().exists()) << "nothing is written before the user saves";
}

TEST_F (ViewTest, PrefixEditorRefusesWhatCannotBeInAFileName)
{
    auto& v = makeView();

    struct Case { const char* typed; const char* expected; };
    // A refused character is dropped on its own and the rest is kept: of the seven characters in
    // a/b\c:d, four remain.
    const Case cases[] = {
        { "Take_1-b",                 "Take_1-b" },
        { "Take 1",                   "Take1" },                 // space refused
        { "Take.1",                   "Take1" },                 // dot refused
        { "a/b\\c:d",                 "abcd" },
        { "ABCDEFGHIJKLMNOPQRSTU",    "ABCDEFGHIJKLMNOPQRST" },  // the 21st character is refused
    };

    for (auto& c : cases)
    {
        // Emptied for each case, since text left from the last one would use up part of the 20
        // characters. setText bypasses the editor's input filter; insertTextAtCaret goes through
        // it, as typing does.
        v.prefixTB.setText ({}, false);
        v.prefixTB.insertTextAtCaret (c.typed);
        EXPECT_EQ (v.prefixTB.getText(), juce::String (c.expected)) << "typed: " << c.typed;
    }
}

TEST_F (ViewTest, FolderFieldCannotBeTypedInto)
{
    auto& v = makeView();
    const auto before = v.folderTB.getText();

    // Keys are handed straight to the editor, so the test needs no keyboard focus.
    for (auto c : juce::String ("/somewhere/else"))
        v.folderTB.keyPressed (juce::KeyPress ((int) c, {}, c));

    EXPECT_EQ (v.folderTB.getText(), before);
}

TEST_F (ViewTest, WidgetsSitInTheirPanels)
{
    auto& v = makeView();

    EXPECT_EQ (v.recordButton.getParentComponent(), &v.mainPanel);
    EXPECT_EQ (v.prefixTB.getParentComponent(), &v.prefixPanel);
    EXPECT_EQ (v.folderTB.getParentComponent(), &v.folderPanel);
    EXPECT_EQ (v.changeFolderButton.getParentComponent(), &v.folderPanel);
    // A JUCE viewport puts its content inside a holder component of its own, so the panel's direct
    // parent is not the viewport and the viewport is asked instead.
    EXPECT_EQ (v.mainViewport.getViewedComponent(), &v.mainPanel);
    EXPECT_EQ (v.channelViewport.getViewedComponent(), &v.channelContainer);
    EXPECT_EQ (v.fileSettingsViewport.getViewedComponent(), &v.fileSettingsPanel);

    EXPECT_EQ (v.webSiteButton.getTooltip(), "Go to WebSite");
    EXPECT_EQ (v.donateButton.getTooltip(), "Click to donate");
    EXPECT_EQ (v.prefixLabel.getTooltip(), "Set recording sub-Folder");
}
