// Starting, stopping and finalising recordings; the view's button handler.

#include "MainComponent.h"
#include "StatusText.h"
#include "TakeFolder.h"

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

MainComponent::PlannedTake MainComponent::planTake() const
{
    PlannedTake plan;
    const auto folderText = folderTB.getText();

    if (folderText.isEmpty())
        return plan;

    plan.prefix = prefixTB.getText().isEmpty() ? juce::String ("Track") : prefixTB.getText();
    plan.recordingFolder = juce::File (juce::File::createLegalPathName (folderText));
    plan.folder = juce::File (juce::File::createLegalPathName (folderText + "//" + plan.prefix));
    plan.files = filesIn (plan.folder, plan.prefix);
    return plan;
}

juce::Array<juce::File> MainComponent::filesIn (const juce::File& folder, const juce::String& prefix) const
{
    juce::Array<juce::File> files;

    for (int ch : selectedChannels)
        files.add (folder.getChildFile (status::recordingFileName (prefix, ch)));

    return files;
}

juce::Array<juce::File> MainComponent::filesThatWouldBeReplaced() const
{
    juce::Array<juce::File> existing;

    for (auto& file : planTake().files)
        if (file.exists())
            existing.add (file);

    return existing;
}

MainComponent::WhenFilesExist MainComponent::askAboutExistingFiles (const juce::Array<juce::File>& existing)
{
    juce::StringArray names;

    for (auto& file : existing)
        names.add (file.getFullPathName());

    // Return starts a new take, Escape answers No: replacing a take takes a
    // deliberate click on "Yes".
    juce::AlertWindow box ("File(s) already exists.",
                           "Overwrite?\n\nThese files would be replaced:\n" + names.joinIntoString ("\n")
                               + "\n\n\"New take\" records into a new sub-folder instead.",
                           juce::AlertWindow::WarningIcon);
    box.addButton ("New take", (int) WhenFilesExist::newTake, juce::KeyPress (juce::KeyPress::returnKey));
    box.addButton ("Yes", (int) WhenFilesExist::overwrite);
    box.addButton ("No", (int) WhenFilesExist::cancel, juce::KeyPress (juce::KeyPress::escapeKey));

    return (WhenFilesExist) box.runModalLoop();
}

bool MainComponent::startRecording (WhenFilesExist whenFilesExist)
{
    recorder.waitUntilFinalised();

    auto* device = deviceManager.getCurrentAudioDevice();

    if (takeRunning || device == nullptr || selectedChannels.isEmpty())
        return false;

    auto plan = planTake();

    if (plan.folder == juce::File())
    {
        juce::AlertWindow::showMessageBoxAsync (juce::AlertWindow::WarningIcon, "Error",
                                                "Unable to write on disk.\nNo recording folder is set: "
                                                "choose one with \"Change folder\".",
                                                {}, nullptr, nullptr);
        return false;
    }

    juce::Array<juce::File> existing;

    for (auto& file : plan.files)
        if (file.exists())
            existing.add (file);

    // Ask before anything is created or deleted, so that "No" leaves the
    // folder exactly as it was.
    if (! existing.isEmpty())
    {
        const auto answer = whenFilesExist == WhenFilesExist::ask ? askAboutExistingFiles (existing)
                                                                   : whenFilesExist;
        if (answer == WhenFilesExist::newTake)
        {
            plan.folder = takefolder::firstFree (plan.recordingFolder, plan.prefix);
            plan.files = filesIn (plan.folder, plan.prefix);
        }
        else if (answer != WhenFilesExist::overwrite)
        {
            return false;
        }
    }

    const auto created = plan.folder.createDirectory();

    if (created.failed())
    {
        juce::AlertWindow::showMessageBoxAsync (juce::AlertWindow::WarningIcon, "Error",
                                                "Unable to write on disk.\nThe folder " + plan.folder.getFullPathName()
                                                    + " could not be made: " + created.getErrorMessage(),
                                                {}, nullptr, nullptr);
        return false;
    }

    // The files of this take, one per ticked channel in ascending order.
    RecordingEngine::Take take;
    take.files.assign (plan.files.begin(), plan.files.end());
    take.slotChannels.assign (selectedChannels.begin(), selectedChannels.end());
    take.sampleRate = device->getCurrentSampleRate();
    take.bitsPerSample = bitsCombo.getSelectedId();

    recordingFolder = plan.folder;

    recordButton.setEnabled (false);
    stopButton.setEnabled (true);
    SRcombo.setEnabled (false);
    bitsCombo.setEnabled (false);
    deviceAsioCombo.setEnabled (false);
    checkALL->setEnabled (false);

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
    return true;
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
