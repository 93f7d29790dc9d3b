// Construction and teardown of the main view.

#include "view/MainComponent.h"
#include "logic/StatusText.h"
#include "logic/TakeFolder.h"

#include <BinaryData.h>

// Builds the window's controls, wires them to their commands and then ties the view to the
// recorder core. The order matters: the controls exist before fillDeviceList() and the first
// layout use them, and the view listens to the core only once it can show a status. From then on
// input goes out through two routes, lambdas on single controls and the shared buttonClicked(),
// while the core's state comes back through recorderStatusChanged(). Most controls sit on
// mainPanel, which scrolls inside mainViewport; the disk figures and the halt overlay are children
// of the view itself.
MainComponent::MainComponent (RecorderCore& c)
    : core (c),
      tickAllButton (new CheckBox ("tickAll")),
      tooltips (*this, 700)
{
    // Screen refresh callbacks come on the message thread, which is busy here until the
    // constructor returns, so none can meet a half-built view.
    screenTick = juce::VBlankAttachment (this, [this]
    {
        core.refreshStatus();
        advanceMeters();
    });
    makeControls();
    fillDeviceList();
    // Going from no size to 800 x 550 calls resized() at once, so the controls must exist by now.
    // haltOverlay is still null during that first call, and resized() has to cope with it.
    centreWithSize (800, 550);

    // Added after mainViewport and infoPanel, so it lies in front of both and can cover the whole
    // view. addChildComponent() leaves it hidden until something shows it.
    haltOverlay.reset (new HaltOverlay());
    haltOverlay->setBounds (0, 0, 800, 550);
    addChildComponent (haltOverlay.get());

    core.addListener (this);
    // Shows the state the core is already in, instead of leaving the controls at their initial
    // values until something changes.
    recorderStatusChanged (core.status());
}

// Both listeners are taken off here, while the members they use still exist.
MainComponent::~MainComponent()
{
    // keyWindow is a safe pointer and reads as null if the window was deleted first. A window that
    // lives on would otherwise keep a pointer to markerKey, which is destroyed with this view.
    if (keyWindow != nullptr)
        keyWindow->removeKeyListener (&markerKey);

    // The core is held by reference and is not owned by the view, so it can go on publishing after
    // the view is gone.
    core.removeListener (this);
}

// A child added later lies in front of its earlier siblings, so moving a call can change what
// covers what. For example, makeStatusPanels() runs after makeScrollingPanel(), which puts
// infoPanel in front of mainViewport where the two overlap.
void MainComponent::makeControls()
{
    // In the order they were always added: that order is their stacking.
    makeWebSiteButton();
    makeTopRow();
    makeScrollingPanel();
    makeDonateButton();
    makeStatusPanels();
    makeTransportButtons();
    makeTakeChoices();
    makeChannelArea();
    makeFileSettings();
    makePreRecordControls();
}

// The logo, a link to the web site.
void MainComponent::makeWebSiteButton()
{
    auto logo = juce::ImageCache::getFromMemory (BinaryData::logo_orlenz_png, BinaryData::logo_orlenz_pngSize);
    // The flags keep the button's size independent of the image and scale the logo to the button
    // in proportion. The overlay colours have zero alpha, so hovering and pressing add no tint.
    // The last 0.0f is the hit-test threshold: transparent parts of the logo take clicks too.
    webSiteButton.setImages (false, true, true,
                             logo, 1.0f, juce::Colours::black.withAlpha (0.0f),
                             logo, 1.0f, juce::Colours::yellow.withAlpha (0.0f),
                             logo, 1.0f, juce::Colours::yellow.withAlpha (0.0f), 0.0f);
    webSiteButton.setTooltip ("Go to WebSite");
    webSiteButton.setMouseCursor (juce::MouseCursor::PointingHandCursor);
    webSiteButton.onClick = [] { juce::URL (VELTRA_WEBSITE_URL).launchInDefaultBrowser(); };
    mainPanel.addAndMakeVisible (webSiteButton);
}

// The device, its rate and resolution, and the settings and remote buttons.
void MainComponent::makeTopRow()
{
    deviceLabel.setFont (juce::Font (16.0f, juce::Font::bold));
    deviceLabel.setText ("Select device:", juce::dontSendNotification);
    mainPanel.addAndMakeVisible (deviceLabel);

    remoteButton.setButtonText ("Remote");
    remoteButton.setTooltip ("Control the recorder from a phone or over OSC");
    // The callback is looked up at the click, so it may be set after construction. The check is
    // needed because calling an empty std::function throws.
    remoteButton.onClick = [this] { if (onRemoteButton) onRemoteButton (remoteButton); };
    mainPanel.addAndMakeVisible (remoteButton);

    saveSettingsButton.setButtonText ("Save global settings");
    // Buttons wired with addListener() all arrive in buttonClicked(), which has to tell them
    // apart; those with onClick do not pass through it.
    saveSettingsButton.addListener (this);
    mainPanel.addAndMakeVisible (saveSettingsButton);

    sampleRateMenu.onChange = [this] { sampleRateChosen(); };
    sampleRateMenu.setEnabled (false);
    mainPanel.addAndMakeVisible (sampleRateMenu);

    // The item ids are the bit depths themselves, so the selected id goes to the core unconverted:
    // choosing "24 bit" sends 24. A new item needs its real depth as its id.
    bitDepthMenu.addItem ("16 bit", 16);
    bitDepthMenu.addItem ("24 bit", 24);
    // Selected without a notification, so building the menu sends the core no command.
    bitDepthMenu.setSelectedId (16, juce::dontSendNotification);
    bitDepthMenu.setEnabled (false);
    bitDepthMenu.onChange = [this] { core.setBitsPerSample (bitDepthMenu.getSelectedId()); };
    mainPanel.addAndMakeVisible (bitDepthMenu);

    channelListLabel.setText ("Channel list", juce::dontSendNotification);
    sampleRateLabel.setText ("SampleRate", juce::dontSendNotification);
    resolutionLabel.setText ("Resolution", juce::dontSendNotification);
    mainPanel.addAndMakeVisible (channelListLabel);
    mainPanel.addAndMakeVisible (sampleRateLabel);
    mainPanel.addAndMakeVisible (resolutionLabel);

    mainPanel.addAndMakeVisible (deviceMenu);
    deviceMenu.onChange = [this] { deviceChosen(); };

    rescanButton.setButtonText ("Rescan");
    rescanButton.setTooltip ("Read the list of devices again, after plugging in an interface or starting JACK");
    rescanButton.onClick = [this] { rescanDevices(); };
    mainPanel.addAndMakeVisible (rescanButton);
}

// mainPanel is a member of the view, so the viewport is told (false) not to delete it. The
// viewport is added to the view, not to mainPanel, because it is what holds mainPanel.
void MainComponent::makeScrollingPanel()
{
    // On a small screen the panels scroll: a scroll bar that shows, and a
    // drag of the content scrolls it too (a touch display sends mouse drags).
    mainViewport.setViewedComponent (&mainPanel, false);
    mainViewport.setScrollOnDragMode (juce::Viewport::ScrollOnDragMode::all);
    mainViewport.setScrollBarThickness (14);
    mainViewport.getVerticalScrollBar().setColour (juce::ScrollBar::thumbColourId, juce::Colours::lightgrey);
    mainViewport.getVerticalScrollBar().setColour (juce::ScrollBar::trackColourId, juce::Colour (0xff303030));
    addAndMakeVisible (mainViewport);
}

// The donation link, and the label of the select-all box.
void MainComponent::makeDonateButton()
{
    donateButton.setMouseCursor (juce::MouseCursor::PointingHandCursor);
    donateButton.setTooltip ("Click to donate");
    auto donateImage = juce::ImageCache::getFromMemory (BinaryData::PaypalButton_png, BinaryData::PaypalButton_pngSize);
    // One image serves all three states, and only the yellow overlay tells them apart: none at
    // rest, 0.3 alpha under the mouse, 0.5 while pressed.
    donateButton.setImages (false, true, true,
                            donateImage, 1.0f, juce::Colours::black.withAlpha (0.0f),
                            donateImage, 1.0f, juce::Colours::yellow.withAlpha (0.3f),
                            donateImage, 1.0f, juce::Colours::yellow.withAlpha (0.5f), 0.0f);
    donateButton.onClick = [] { juce::URL (VELTRA_DONATION_URL).launchInDefaultBrowser(); };
    mainPanel.addAndMakeVisible (donateButton);

    // Only the label's look is set here; this method gives it no parent, so it does not appear on
    // mainPanel through this call.
    selectAllLabel.setColour (juce::Label::textColourId, juce::Colours::yellow);
    selectAllLabel.setText ("Select all", juce::dontSendNotification);
}

// The disk figures, the counter, the dropouts, the take's folder and the dB scale.
void MainComponent::makeStatusPanels()
{
    // The disk figures belong to the view itself: on a small screen they
    // stay in sight while the panels above them scroll.
    infoPanel.backgroundColour = juce::Colour::fromString ("ff90906a");
    addAndMakeVisible (infoPanel);

    counter.backgroundColour = juce::Colour::fromString ("ff636262");
    mainPanel.addAndMakeVisible (counter);

    dropoutLabel.setColour (juce::Label::textColourId, juce::Colours::white);
    dropoutLabel.setFont (juce::Font (14.0f));
    dropoutLabel.setTooltip ("Periods the audio device could not deliver in time: each one is a gap in every file");
    mainPanel.addAndMakeVisible (dropoutLabel);

    deviceWaitLabel.setColour (juce::Label::textColourId, juce::Colours::white);
    deviceWaitLabel.setColour (juce::Label::backgroundColourId, juce::Colour (0xff7a3b12));
    deviceWaitLabel.setFont (juce::Font (16.0f));
    deviceWaitLabel.setJustificationType (juce::Justification::centred);
    // Added hidden, unlike its neighbours: it has something to say only while a stopped device is
    // waited for.
    mainPanel.addChildComponent (deviceWaitLabel);
    takeWhereLabel.setColour (juce::Label::textColourId, juce::Colours::white);
    takeWhereLabel.setFont (juce::Font (14.0f));
    // A long folder text is squeezed to as little as 70% of its width before it is cut short: text
    // 200 px wide still fits whole into 140 px.
    takeWhereLabel.setMinimumHorizontalScale (0.7f);
    mainPanel.addAndMakeVisible (takeWhereLabel);

    mainPanel.addAndMakeVisible (dbScale);
}

// All three buttons start disabled, because whether they may be pressed depends on the recorder's
// status, which the constructor shows last. Their clicks go to buttonClicked().
void MainComponent::makeTransportButtons()
{
    recordButton.setButtonText ("Record");
    recordButton.setName ("Record");
    recordButton.setEnabled (false);
    recordButton.addListener (this);
    mainPanel.addAndMakeVisible (recordButton);

    stopButton.setButtonText ("Stop");
    stopButton.setName ("Stop");
    stopButton.setEnabled (false);
    stopButton.addListener (this);
    mainPanel.addAndMakeVisible (stopButton);

    markerButton.setButtonText ("Marker");
    markerButton.setName ("Marker");
    markerButton.setTooltip ("Marks this moment of the take (key M): a cue point in every file and a line in the take log");
    markerButton.setEnabled (false);
    markerButton.addListener (this);
    mainPanel.addAndMakeVisible (markerButton);
}

// The two choices about takes, above the strips; and the marker key.
void MainComponent::makeTakeChoices()
{
    namesInFileNamesButton.setButtonText ("Input names in file names");
    namesInFileNamesButton.setName ("Input names in file names");
    namesInFileNamesButton.setColour (juce::ToggleButton::textColourId, juce::Colours::yellow);
    namesInFileNamesButton.setTooltip ("A named input's file is named after it too: Track01 Kick.wav");
    // A toggle button flips before onClick runs, so the state read here is the new one: a click on
    // an unticked box sends true.
    namesInFileNamesButton.onClick = [this] { core.setNamesInFileNames (namesInFileNamesButton.getToggleState()); };
    mainPanel.addAndMakeVisible (namesInFileNamesButton);

    keepRecordingButton.setButtonText ("Keep recording");
    keepRecordingButton.setName ("Keep recording");
    keepRecordingButton.setColour (juce::ToggleButton::textColourId, juce::Colours::yellow);
    keepRecordingButton.onClick = [this] { core.setKeepRecording (keepRecordingButton.getToggleState()); };
    mainPanel.addAndMakeVisible (keepRecordingButton);

    // M marks the take wherever the focus is, unless a text field takes the key.
    setWantsKeyboardFocus (true);
}

// Where the channel strips go: rebuildStrip() fills it.
void MainComponent::makeChannelArea()
{
    channelContainer.backgroundColour = juce::Colour::fromString ("ff182947");
    channelViewport.setViewedComponent (&channelContainer, true);
    mainPanel.addAndMakeVisible (channelViewport);
}

// Fills prefixPanel but does not place it; makeFileSettings() puts it into the scrolling strip.
void MainComponent::makePrefixPanel()
{
    prefixField.setFont (juce::Font (14.0f, juce::Font::plain));
    prefixField.setText (takefolder::defaultPrefix, juce::sendNotificationAsync);
    // Length and characters are limited as the user types, by the same takefolder constants that
    // belong to the take folder's naming, so a change of the rules belongs there.
    prefixField.setInputRestrictions (takefolder::maxPrefixLength, takefolder::prefixCharacters);
    prefixField.onTextChange = [this] { core.setPrefix (prefixField.getText (true)); };

    prefixLabel.setMouseCursor (juce::MouseCursor::PointingHandCursor);
    prefixLabel.setTooltip ("Set recording sub-Folder");
    prefixLabel.setText ("Prefix", juce::dontSendNotification);

    prefixPanel.backgroundColour = juce::Colour::fromString ("ff003366");
    prefixPanel.addAndMakeVisible (prefixLabel);
    prefixPanel.addAndMakeVisible (prefixField);
}

// Fills folderPanel, which makeFileSettings() then puts beside the prefix. The core must already
// have its status, since the path shown first is read from it.
void MainComponent::makeFolderPanel()
{
    folderField.setFont (juce::Font (12.0f, juce::Font::plain));
    // The path comes from the core, so it is set without a notification: it is not a choice made
    // by the user.
    folderField.setText (core.status().folderPath, juce::dontSendNotification);
    // The field only displays the path; the user picks another with changeFolderButton.
    folderField.setReadOnly (true);

    changeFolderButton.setColour (juce::TextButton::textColourOffId, juce::Colours::yellow);
    changeFolderButton.setButtonText ("Change folder");
    changeFolderButton.addListener (this);

    checkCardButton.setColour (juce::TextButton::textColourOffId, juce::Colours::yellow);
    checkCardButton.setButtonText ("Check card");
    checkCardButton.setTooltip ("Writes a test file in the folder for a few seconds: does its disk keep up with the ticked inputs?");
    checkCardButton.addListener (this);

    pathLabel.setText ("Path", juce::dontSendNotification);

    folderPanel.backgroundColour = juce::Colour::fromString ("ff003366");
    folderPanel.addAndMakeVisible (changeFolderButton);
    folderPanel.addAndMakeVisible (checkCardButton);
    folderPanel.addAndMakeVisible (folderField);
    folderPanel.addAndMakeVisible (pathLabel);
}

// The prefix and the folder, side by side in a strip that scrolls.
void MainComponent::makeFileSettings()
{
    makePrefixPanel();
    makeFolderPanel();

    // Fully transparent, so what lies behind the strip shows between the two panels, which paint
    // their own backgrounds.
    fileSettingsPanel.backgroundColour = juce::Colours::transparentWhite;
    fileSettingsPanel.addAndMakeVisible (prefixPanel);
    fileSettingsPanel.addAndMakeVisible (folderPanel);

    fileSettingsViewport.setViewedComponent (&fileSettingsPanel, true);
    mainPanel.addAndMakeVisible (fileSettingsViewport);
}
