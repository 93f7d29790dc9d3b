/*
 * Gives a test or benchmark one object through which it reads and drives the controls of a main
 * window. partsOf builds a Parts from a window, and what is read or set through it acts on the
 * window itself, since no control is copied. Parts is nested in MainComponent, so its constructor
 * may reach members that outside code cannot. The prefix and folder fields go through TypedField,
 * which works a field the way typing does. The references hold for as long as the window lives,
 * and no longer.
 */
#pragma once

#include "view/MainComponent.h"

// The window's own controls and panels, reached by the code that drives and
// looks at them as a person would: the window tests and the load benchmark.
struct MainComponent::Parts
{
    // Binding references changes nothing in the window, so a Parts is cheap to make afresh for
    // each use. A new entry needs a member below and a line here: a reference without an
    // initialiser does not compile. A Parts kept while the window is rebuilt, as
    // ViewTest::makeView does, is left with dangling references.
    explicit Parts (MainComponent& w)
        : core (w.core),
          dropoutLabel (w.dropoutLabel),
          deviceWaitLabel (w.deviceWaitLabel),
          takeWhereLabel (w.takeWhereLabel),
          dbScale (w.dbScale),
          preRecordMenu (w.preRecordMenu),
          preRecordLabel (w.preRecordLabel),
          preRecordCostLabel (w.preRecordCostLabel),
          deviceMenu (w.deviceMenu),
          sampleRateMenu (w.sampleRateMenu),
          bitDepthMenu (w.bitDepthMenu),
          deviceLabel (w.deviceLabel),
          selectAllLabel (w.selectAllLabel),
          channelListLabel (w.channelListLabel),
          sampleRateLabel (w.sampleRateLabel),
          resolutionLabel (w.resolutionLabel),
          prefixLabel (w.prefixLabel),
          pathLabel (w.pathLabel),
          channelViewport (w.channelViewport),
          fileSettingsViewport (w.fileSettingsViewport),
          channelContainer (w.channelContainer),
          prefixPanel (w.prefixPanel),
          folderPanel (w.folderPanel),
          fileSettingsPanel (w.fileSettingsPanel),
          mainPanel (w.mainPanel),
          mainViewport (w.mainViewport),
          donateButton (w.donateButton),
          recordButton (w.recordButton),
          stopButton (w.stopButton),
          markerButton (w.markerButton),
          changeFolderButton (w.changeFolderButton),
          saveSettingsButton (w.saveSettingsButton),
          rescanButton (w.rescanButton),
          namesInFileNamesButton (w.namesInFileNamesButton),
          keepRecordingButton (w.keepRecordingButton),
          checkCardButton (w.checkCardButton),
          prefixField { w.prefixField },
          folderField { w.folderField },
          channelCheckBoxes (w.channelCheckBoxes),
          channelMeters (w.channelMeters),
          channelNameFields (w.channelNameFields),
          tickAllButton (w.tickAllButton),
          infoPanel (w.infoPanel),
          counter (w.counter),
          elapsedText (w.elapsedText),
          webSiteButton (w.webSiteButton),
          remoteButton (w.remoteButton),
          haltOverlay (w.haltOverlay)
    {
    }

    RecorderCore& core;
    juce::Label& dropoutLabel;
    juce::Label& deviceWaitLabel;
    juce::Label& takeWhereLabel;
    DbScale& dbScale;
    juce::ComboBox& preRecordMenu;
    juce::Label& preRecordLabel;
    juce::Label& preRecordCostLabel;
    juce::ComboBox& deviceMenu;
    juce::ComboBox& sampleRateMenu;
    juce::ComboBox& bitDepthMenu;
    juce::Label& deviceLabel;
    juce::Label& selectAllLabel;
    juce::Label& channelListLabel;
    juce::Label& sampleRateLabel;
    juce::Label& resolutionLabel;
    juce::Label& prefixLabel;
    juce::Label& pathLabel;
    juce::Viewport& channelViewport;
    juce::Viewport& fileSettingsViewport;
    PanelBackground& channelContainer;
    PanelBackground& prefixPanel;
    PanelBackground& folderPanel;
    PanelBackground& fileSettingsPanel;
    PanelBackground& mainPanel;
    juce::Viewport& mainViewport;
    juce::ImageButton& donateButton;
    juce::TextButton& recordButton;
    juce::TextButton& stopButton;
    juce::TextButton& markerButton;
    juce::TextButton& changeFolderButton;
    juce::TextButton& saveSettingsButton;
    juce::TextButton& rescanButton;
    juce::ToggleButton& namesInFileNamesButton;
    juce::ToggleButton& keepRecordingButton;
    juce::TextButton& checkCardButton;
    // A text field as a person uses it: typing opens its editor, types at
    // the end and leaves it (which takes what was typed); its text is what
    // it shows, or what is being typed.
    struct TypedField
    {
        TextField& field;

        // The methods can be const though they change the field, because the wrapper holds just a
        // reference. With notify the change handler has run by the time this returns, so a test
        // can check its effect on the next line.
        void setText (const juce::String& text, bool notify = true) const
        {
            field.setText (text, notify ? juce::sendNotificationSync : juce::dontSendNotification);
        }

        // The text goes to the end wherever the caret was: with "Track" in the field, typing "2"
        // gives "Track2".
        void insertTextAtCaret (const juce::String& typed) const
        {
            field.showEditor();

            if (auto* editor = field.getCurrentTextEditor())
            {
                // Moving the caret also drops any selection, which the insertion would otherwise
                // replace.
                editor->moveCaretToEnd();
                editor->insertTextAtCaret (typed);
            }

            // false means the editor's contents are kept, not discarded.
            field.hideEditor (false);
        }

        juce::String getText() const                 { return field.getText (true); }
        bool isEnabled() const                       { return field.isEnabled(); }
        bool isReadOnly() const                      { return field.isReadOnly(); }
        juce::String getTooltip() const              { return field.getTooltip(); }
        juce::Colour findColour (int colourId) const { return field.findColour (colourId); }
        bool keyPressed (const juce::KeyPress& key) const { return field.keyPressed (key); }
        juce::Component* getParentComponent() const  { return field.getParentComponent(); }
        // Lets the wrapper be passed where a component is expected, such as to
        // ViewTest::saveScreenshot.
        operator juce::Component&() const            { return field; }
    };

    TypedField prefixField;
    TypedField folderField;
    // Indexed from 0. The array itself is referenced, so boxes the window adds or removes later
    // are seen too; an index out of range gives a null pointer.
    juce::OwnedArray<CheckBox>& channelCheckBoxes;
    juce::OwnedArray<LevelMeter>& channelMeters;
    juce::OwnedArray<InputNameField>& channelNameFields;
    // The owning pointer, not the button: it can be null, and it follows the window when the
    // button is replaced.
    std::unique_ptr<CheckBox>& tickAllButton;
    DiskInfoPanel& infoPanel;
    CounterComponent& counter;
    juce::String& elapsedText;
    juce::ImageButton& webSiteButton;
    juce::TextButton& remoteButton;
    // Also the window's own pointer, so check it for null at the moment of use.
    std::unique_ptr<HaltOverlay>& haltOverlay;
};

// The temporary Parts may die at the end of the statement: a reference taken from it, as
// ViewTest::deviceItemId does with deviceMenu, refers to the window's control.
inline MainComponent::Parts partsOf (MainComponent& window)   { return MainComponent::Parts (window); }
