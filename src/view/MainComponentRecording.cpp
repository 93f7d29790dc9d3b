// Starting, stopping and finalising recordings; the view's button handler.

#include "MainComponent.h"
#include "StatusText.h"
#include "TakeFolder.h"

//==============================================================================
MainComponent::HaltOverlayClass::HaltOverlayClass()
{
    // The wait cursor shows over the overlay only, so only while it shows.
    setMouseCursor (juce::MouseCursor::WaitCursor);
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

    checkRecordingFolder();
}

juce::String MainComponent::recordingFolderProblem() const
{
    const auto text = folderTB.getText();

    if (text.isEmpty())
        return "No recording folder is set: choose one with \"Change folder\".";

    if (! juce::File::isAbsolutePath (text))
        return "This is not a full path to a folder.";

    const juce::File folder (text);

    if (folder.existsAsFile())
        return "This is a file, not a folder.";

    // The nearest part of the path that exists must be a folder that takes new files.
    auto existing = folder;

    while (! existing.exists() && existing.getParentDirectory() != existing)
        existing = existing.getParentDirectory();

    if (existing == folder && ! folder.hasWriteAccess())
        return "This folder cannot be written to.";

    if (! existing.isDirectory())
        return "This folder cannot be made: " + existing.getFullPathName() + " is a file.";

    if (! existing.hasWriteAccess())
        return "This folder cannot be made: " + existing.getFullPathName() + " cannot be written to.";

    return {};
}

// The path field shows a folder that cannot be used in red, with the reason
// as its tooltip: found before Record, not by it.
void MainComponent::checkRecordingFolder()
{
    const auto problem = recordingFolderProblem();
    folderTB.setColour (juce::TextEditor::textColourId, problem.isEmpty() ? juce::Colours::black : juce::Colours::white);
    folderTB.setColour (juce::TextEditor::backgroundColourId,
                        problem.isEmpty() ? juce::Colours::white : juce::Colour (CounterComponent::recordingColour));
    folderTB.applyColourToAllText (folderTB.findColour (juce::TextEditor::textColourId));
    folderTB.setTooltip (problem.isEmpty() ? folderTB.getText() : problem);
    folderTB.repaint();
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
    take.note = takeNoteFile;

    recordingFolder = plan.folder;

    recordButton.setEnabled (false);
    stopButton.setEnabled (true);
    SRcombo.setEnabled (false);
    bitsCombo.setEnabled (false);
    deviceAsioCombo.setEnabled (false);
    preRecordCombo.setEnabled (false);
    checkALL->setEnabled (false);

    for (auto* box : channelCheckBoxes)
        box->setEnabled (false);

    // What must not change mid-take: the disk figures describe this folder.
    prefixTB.setEnabled (false);
    changeFolderButton.setEnabled (false);
    rescanButton.setEnabled (false);
    counter.setRecording (true);

    failureReported = false;
    takeRunning = true;
    takeEnding = {};
    xrunsAtStart = device->getXRunCount();
    lastBlockCount = blocksSeen.load();
    lastBlockMillis = juce::Time::getMillisecondCounter();
    stoppedSinceMillis = 0;
    dropoutLabel.setText ("Dropouts: 0", juce::dontSendNotification);

    const auto failedFiles = recorder.start (take);

    takeLog = {};
    takeLog.started = juce::Time::getCurrentTime();
    takeLog.device = deviceAsioCombo.getText();
    takeLog.sampleRate = take.sampleRate;
    takeLog.bitsPerSample = take.bitsPerSample;
    takeLog.preRecorded = recorder.getPreRecordedFrames();

    for (size_t k = 0; k < take.files.size(); ++k)
    {
        const bool opened = ! failedFiles.contains (take.files[k].getFullPathName());
        takeLog.files.push_back ({ take.files[k], take.slotChannels[k], opened });

        // A channel whose file could not be opened is not recorded: it must not look armed.
        if (auto* box = channelCheckBoxes[take.slotChannels[k]]; box != nullptr && ! opened)
        {
            box->setToggleState (false, juce::dontSendNotification);
            box->setTooltip ("Not recorded: its file could not be written");
        }
    }

    takeLogFile = plan.folder.getChildFile (TakeLog::fileName);
    writeTakeLog();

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

    // The counter shows the take's final length at once (its last tick may
    // be older than the last samples), and messages about the end quote it.
    updateCounter();

    if (takeRunning)
    {
        takeRunning = false;

        if (takeEnding.isEmpty())
            takeEnding = "Stop was pressed";

        writeTakeLog();

        const int dropouts = getDropoutCount();
        dropoutLabel.setText (dropouts == 0 ? juce::String ("Last take: no dropouts")
                                            : "Last take: " + juce::String (dropouts) + (dropouts == 1 ? " dropout" : " dropouts"),
                              juce::dontSendNotification);
    }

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
    preRecordCombo.setEnabled (true);
    checkALL->setEnabled (true);

    for (auto* box : channelCheckBoxes)
        box->setEnabled (true);

    prefixTB.setEnabled (true);
    changeFolderButton.setEnabled (true);
    rescanButton.setEnabled (true);

    for (int ch = 0; ch < channelCheckBoxes.size(); ++ch)
        channelCheckBoxes[ch]->setTooltip (channelNames[ch]);
    counter.setRecording (false);
    CheckBoxState();
}
