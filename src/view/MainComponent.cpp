// Construction and teardown of the main view.

#include "MainComponent.h"
#include "StatusText.h"
#include "TakeRecovery.h"
#include "ViewRemote.h"

#include <BinaryData.h>

namespace
{
    juce::String orlenziaFolder (juce::File::SpecialLocationType where)
    {
        return juce::File::getSpecialLocation (where)
                   .getChildFile ("Orlenzia")
                   .getChildFile ("Veltra Recorder")
                   .getFullPathName();
    }

    const char* const prefixCharacters = "ABCDEFGHIJKLMNOPQRSTUVWXYZabcdefghijklmnopqrstuvwxyz0123456789-_";
}

MainComponent::MainComponent()
    : checkALL (new CheckBox ("checkALL")),
      recordingFolder (juce::File::getCurrentWorkingDirectory()),
      settingsFolderPath (orlenziaFolder (juce::File::userApplicationDataDirectory)),
      defaultRecordingPath (orlenziaFolder (juce::File::userDocumentsDirectory)),
      settingsFolder (settingsFolderPath),
      settingsFile (settingsFolder.getChildFile ("Settings.xml")),
      takeNoteFile (settingsFolder.getChildFile ("TakeInProgress.txt")),
      tooltipWindow (nullptr, 700)
{
    using juce::RuntimePermissions;

    if (RuntimePermissions::isRequired (RuntimePermissions::recordAudio)
         && ! RuntimePermissions::isGranted (RuntimePermissions::recordAudio))
    {
        RuntimePermissions::request (RuntimePermissions::recordAudio,
                                     [this] (bool granted) { setAudioChannels (granted ? 2 : 0, 0); });
    }
    else
    {
        setAudioChannels (2, 0);
    }

    startTimer (timerPeriodMs);

    setObjects();
    remote = std::make_unique<ViewRemote> (*this);
    getDevices();
    centreWithSize (800, 550);
    getGlobalSettings();

    haltOverlay.reset (new HaltOverlayClass());
    haltOverlay->setBounds (0, 0, 800, 550);
    addChildComponent (haltOverlay.get());

    recoverInterruptedTake();
}

// A take that did not finish (the program was killed, the power went) left
// its note: its files' headers are brought up to the audio on disk.
void MainComponent::recoverInterruptedTake()
{
    if (! takeNoteFile.existsAsFile())
        return;

    juce::StringArray lines;

    for (auto& r : takerecovery::recover (takeNoteFile))
        lines.add (r.file.getFullPathName() + ": "
                   + (r.frames >= 0 ? status::elapsedText ((juce::uint32) ((double) r.frames * 1000.0 / juce::jmax (1.0, r.sampleRate)))
                                    : juce::String ("could not be mended")));

    if (lines.isEmpty())
        return;

    juce::AlertWindow::showMessageBoxAsync (juce::AlertWindow::InfoIcon, "Take recovered",
                                            "The last take was cut short (the program was stopped by force, or the power "
                                            "went). Its files now hold all the audio that reached the disk:\n"
                                                + lines.joinIntoString ("\n"),
                                            {}, nullptr, nullptr);
}

MainComponent::~MainComponent()
{
    // The page and OSC go first: no command arrives while the view closes.
    remote.reset();

    const juce::ScopedLock sl (writersLock);

    stopTimer();
    isClosing = true;

    // Ends a running take and waits until every file is closed, also those
    // of a take that Stop is still finalising.
    if (takeRunning)
        takeEnding = "the window was closed";

    doStop (false);
    shutdownAudio();
}

void MainComponent::setObjects()
{
    using juce::Colour;
    namespace Colours = juce::Colours;

    addAndMakeVisible (tooltipWindow);

    auto logo = juce::ImageCache::getFromMemory (BinaryData::logo_orlenz_png, BinaryData::logo_orlenz_pngSize);
    webSiteButton.setImages (false, true, true,
                             logo, 1.0f, Colours::black.withAlpha (0.0f),
                             logo, 1.0f, Colours::yellow.withAlpha (0.0f),
                             logo, 1.0f, Colours::yellow.withAlpha (0.0f), 0.0f);
    webSiteButton.setTooltip ("Go to WebSite");
    webSiteButton.setMouseCursor (juce::MouseCursor::PointingHandCursor);
    webSiteButton.onClick = [] { juce::URL (VELTRA_WEBSITE_URL).launchInDefaultBrowser(); };
    mainPanel.addAndMakeVisible (webSiteButton);

    deviceLabel.setFont (juce::Font (16.0f, juce::Font::bold));
    deviceLabel.setText ("Select device:", juce::dontSendNotification);
    mainPanel.addAndMakeVisible (deviceLabel);

    remoteButton.setButtonText ("Remote");
    remoteButton.setTooltip ("Control the recorder from a phone or over OSC");
    remoteButton.onClick = [this] { remote->showPanel (remoteButton); };
    mainPanel.addAndMakeVisible (remoteButton);

    saveSettingsButton.setButtonText ("Save global settings");
    saveSettingsButton.addListener (this);
    mainPanel.addAndMakeVisible (saveSettingsButton);

    SRcombo.onChange = [this] { SRcomboChanged(); };
    SRcombo.setEnabled (false);
    mainPanel.addAndMakeVisible (SRcombo);

    bitsCombo.addItem ("16 bit", 16);
    bitsCombo.addItem ("24 bit", 24);
    bitsCombo.setSelectedId (16, juce::dontSendNotification);
    bitsCombo.setEnabled (false);
    mainPanel.addAndMakeVisible (bitsCombo);

    channelListLabel.setText ("Channel list", juce::dontSendNotification);
    sampleRateLabel.setText ("SampleRate", juce::dontSendNotification);
    resolutionLabel.setText ("Resolution", juce::dontSendNotification);
    mainPanel.addAndMakeVisible (channelListLabel);
    mainPanel.addAndMakeVisible (sampleRateLabel);
    mainPanel.addAndMakeVisible (resolutionLabel);

    mainPanel.addAndMakeVisible (deviceAsioCombo);
    deviceAsioCombo.onChange = [this] { SetAsioDevice (false, false); };

    rescanButton.setButtonText ("Rescan");
    rescanButton.setTooltip ("Read the list of devices again, after plugging in an interface or starting JACK");
    rescanButton.onClick = [this] { rescanDevices(); };
    mainPanel.addAndMakeVisible (rescanButton);

    mainViewport.setViewedComponent (&mainPanel, false);
    addAndMakeVisible (mainViewport);

    donateButton.setMouseCursor (juce::MouseCursor::PointingHandCursor);
    donateButton.setTooltip ("Click to donate");
    auto donateImage = juce::ImageCache::getFromMemory (BinaryData::PaypalButton_png, BinaryData::PaypalButton_pngSize);
    donateButton.setImages (false, true, true,
                            donateImage, 1.0f, Colours::black.withAlpha (0.0f),
                            donateImage, 1.0f, Colours::yellow.withAlpha (0.3f),
                            donateImage, 1.0f, Colours::yellow.withAlpha (0.5f), 0.0f);
    donateButton.onClick = [] { juce::URL (VELTRA_DONATION_URL).launchInDefaultBrowser(); };
    mainPanel.addAndMakeVisible (donateButton);

    selectAllLabel.setColour (juce::Label::textColourId, Colours::yellow);
    selectAllLabel.setText ("Select all", juce::dontSendNotification);

    infoPanel.backgroundColour = Colour::fromString ("ff90906a");
    mainPanel.addAndMakeVisible (infoPanel);

    counter.backgroundColour = Colour::fromString ("ff636262");
    mainPanel.addAndMakeVisible (counter);

    dropoutLabel.setColour (juce::Label::textColourId, Colours::white);
    dropoutLabel.setFont (juce::Font (14.0f));
    dropoutLabel.setTooltip ("Periods the audio device could not deliver in time: each one is a gap in every file");
    mainPanel.addAndMakeVisible (dropoutLabel);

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

    channelContainer.backgroundColour = Colour::fromString ("ff182947");
    channelViewport.setViewedComponent (&channelContainer, true);
    mainPanel.addAndMakeVisible (channelViewport);

    prefixTB.setFont (juce::Font (14.0f, juce::Font::plain));
    prefixTB.setText ("Track", true);
    prefixTB.setInputRestrictions (20, prefixCharacters);

    prefixLabel.setMouseCursor (juce::MouseCursor::PointingHandCursor);
    prefixLabel.setTooltip ("Set recording sub-Folder");
    prefixLabel.setText ("Prefix", juce::dontSendNotification);

    prefixPanel.backgroundColour = Colour::fromString ("ff003366");
    prefixPanel.addAndMakeVisible (prefixLabel);
    prefixPanel.addAndMakeVisible (prefixTB);

    juce::File defaultFolder (defaultRecordingPath);

    if (! defaultFolder.exists())
        defaultFolder.createDirectory();

    folderTB.setFont (juce::Font (12.0f, juce::Font::plain));
    folderTB.setText (defaultRecordingPath, false);
    folderTB.setReadOnly (true);
    folderTB.moveCaretToStartOfLine (false);

    changeFolderButton.setColour (juce::TextButton::textColourOffId, Colours::yellow);
    changeFolderButton.setButtonText ("Change folder");
    changeFolderButton.addListener (this);

    pathLabel.setText ("Path", juce::dontSendNotification);

    folderPanel.backgroundColour = Colour::fromString ("ff003366");
    folderPanel.addAndMakeVisible (changeFolderButton);
    folderPanel.addAndMakeVisible (folderTB);
    folderPanel.addAndMakeVisible (pathLabel);

    fileSettingsPanel.backgroundColour = Colours::transparentWhite;
    fileSettingsPanel.addAndMakeVisible (prefixPanel);
    fileSettingsPanel.addAndMakeVisible (folderPanel);

    fileSettingsViewport.setViewedComponent (&fileSettingsPanel, true);
    mainPanel.addAndMakeVisible (fileSettingsViewport);

    setUpPreRecord();
}
