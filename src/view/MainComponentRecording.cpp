// Starting, stopping and finalising recordings; the view's button handler.

#include "MainComponent.h"
#include "StatusText.h"

//==============================================================================
MainComponent::HaltOverlayClass::HaltOverlayClass()
{
    juce::MouseCursor::showWaitCursor();
}

MainComponent::HaltOverlayClass::~HaltOverlayClass() = default;

void MainComponent::HaltOverlayClass::paint (juce::Graphics& g)
{
    const int w = getWidth(), h = getHeight();

    g.fillAll (juce::Colour (0x7f000000));
    g.setColour (juce::Colours::darkgrey);
    g.fillRoundedRectangle ((float) (w / 4), (float) (h / 4), (float) (w / 2), (float) (h / 2), 10.0f);
    g.setColour (juce::Colours::white);
    g.setFont (22.0f);
    g.drawFittedText ("Please wait...\nFinalizing recording files.", getLocalBounds(),
                      juce::Justification::centred, 5, 0.0f);
}

//==============================================================================
void MainComponent::buttonClicked (juce::Button* button)
{
    if (button == &saveSettingsButton)
        saveGlobalSettings();
    else if (button == &changeFolderButton)
        changeFolder();
    else if (button == checkALL.get())
        selectAll();
    else if (button == &recordButton)
        startRecording();
    else if (button == &stopButton)
        doStop (true);
}

void MainComponent::selectAll()
{
    for (auto* box : channelCheckBoxes)
        box->setToggleState (checkALL->getToggleState(), juce::dontSendNotification);

    CheckBoxState();
}

void MainComponent::changeFolder()
{
    const auto current = folderTB.getText();
    const juce::File start = current.isNotEmpty() ? juce::File (current)
                                                  : juce::File::getSpecialLocation (juce::File::currentApplicationFile);

    juce::FileChooser chooser ({}, start, {}, true, true, nullptr);

    if (chooser.browseForDirectory())
        chosenFolderPath = chooser.getResult().getFullPathName();

    if (chosenFolderPath.isNotEmpty())
    {
        folderTB.setText (chosenFolderPath, true);
        recordingFolder = juce::File (chosenFolderPath);
    }
}

void MainComponent::startRecording()
{
    recorder.waitUntilFinalised();

    recordButton.setEnabled (false);
    stopButton.setEnabled (true);
    SRcombo.setEnabled (false);
    bitsCombo.setEnabled (false);
    deviceAsioCombo.setEnabled (false);
    checkALL->setEnabled (false);

    auto* device = deviceManager.getCurrentAudioDevice();

    if (device == nullptr)
        return;

    const auto folder = juce::File::createLegalPathName (folderTB.getText());

    if (folder.isEmpty())
        return;

    auto prefix = prefixTB.getText();

    if (prefix.isEmpty())
        prefix = "Track";

    const juce::File recordingDirectory (juce::File::createLegalPathName (folder + "//" + prefix));

    if (recordingDirectory.createDirectory().failed())
    {
        juce::AlertWindow::showMessageBoxAsync (juce::AlertWindow::WarningIcon, "Error",
                                                "Unable to write on disk.", {}, nullptr, nullptr);
        doStop (false);
        return;
    }

    // The files of this take, one per ticked channel in ascending order.
    RecordingEngine::Take take;
    bool anyExists = false;

    for (int ch = 0; ch < numInputChannels; ++ch)
    {
        if (selectedChannels.contains (ch))
        {
            take.files.push_back (recordingDirectory.getChildFile (status::recordingFileName (prefix, ch)));
            take.slotChannels.push_back (ch);
            anyExists = anyExists || take.files.back().exists();
        }
    }

    // Ask before anything is created or deleted, so that "No" leaves the
    // folder exactly as it was.
    if (anyExists
         && ! juce::AlertWindow::showOkCancelBox (juce::AlertWindow::WarningIcon, "File(s) already exists.",
                                                  "Overwrite?", "Yes", "No", nullptr, nullptr))
    {
        stopButton.triggerClick();
        return;
    }

    take.sampleRate = device->getCurrentSampleRate();
    take.bitsPerSample = bitsCombo.getSelectedId();

    if (! take.files.empty())
        recordingFolder = take.files.back();

    for (auto* box : channelCheckBoxes)
        box->setEnabled (false);

    failureReported = false;
    takeRunning = true;
    recordStartMillis = juce::Time::getMillisecondCounter();

    const auto failedFiles = recorder.start (take);

    if (! failedFiles.isEmpty())
        juce::AlertWindow::showMessageBoxAsync (juce::AlertWindow::WarningIcon, "Warning",
                                                "These files could not be written, their channels are not recorded:\n"
                                                    + failedFiles.joinIntoString ("\n"),
                                                {}, nullptr, nullptr);
}

void MainComponent::doStop (bool inBackground)
{
    // Once this returns no callback writes into the take; the engine's disk
    // thread closes the files.
    recorder.stop();
    takeRunning = false;

    if (inBackground)
    {
        if (haltOverlay != nullptr)
        {
            haltOverlay->setSize (getWidth(), getHeight());
            haltOverlay->setVisible (true);
        }
    }
    else
    {
        recorder.waitUntilFinalised();
    }

    recordButton.setEnabled (true);
    stopButton.setEnabled (false);
    SRcombo.setEnabled (true);
    bitsCombo.setEnabled (true);
    deviceAsioCombo.setEnabled (true);
    checkALL->setEnabled (true);

    for (auto* box : channelCheckBoxes)
        box->setEnabled (true);
}
