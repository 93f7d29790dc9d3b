// Starting, stopping and finalising recordings; the view's button handler.

#include "view/MainComponent.h"
#include "logic/StatusText.h"
#include "logic/TakeFolder.h"

//==============================================================================
MainComponent::HaltOverlay::HaltOverlay()
{
    // The wait cursor shows over the overlay only, so only while it shows.
    setMouseCursor (juce::MouseCursor::WaitCursor);
}

MainComponent::HaltOverlay::~HaltOverlay() = default;

void MainComponent::HaltOverlay::paint (juce::Graphics& g)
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
    else if (button == &checkCardButton)
    {
        // What it finds comes as an event; a refusal is said at once.
        if (const auto result = core.checkCard(); ! result)
            tellUser ("Card check", result.reason, true);
    }
    else if (button == tickAllButton.get())
        selectAll();
    else if (button == &recordButton)
        startRecording();
    else if (button == &stopButton)
        stopRecording();
    else if (button == &markerButton)
        addMarker();
}

bool MainComponent::keyPressed (const juce::KeyPress& key)
{
    const auto c = key.getTextCharacter() != 0 ? key.getTextCharacter() : (juce::juce_wchar) key.getKeyCode();
    const auto mods = key.getModifiers();

    if ((c == 'm' || c == 'M') && ! mods.isCtrlDown() && ! mods.isAltDown() && ! mods.isCommandDown())
    {
        addMarker();
        return true;
    }

    return false;
}

void MainComponent::parentHierarchyChanged()
{
    if (keyWindow != nullptr)
        keyWindow->removeKeyListener (&markerKey);

    keyWindow = getTopLevelComponent() != this ? getTopLevelComponent() : nullptr;

    if (keyWindow != nullptr)
        keyWindow->addKeyListener (&markerKey);
}

void MainComponent::addMarker()
{
    // Refused only when no take runs: nothing to say then.
    core.addMarker();
}

void MainComponent::selectAll()
{
    for (auto* box : channelCheckBoxes)
        box->setToggleState (tickAllButton->getToggleState(), juce::dontSendNotification);

    tickedInputsChanged();
}

// The folder chooser runs on its own: the window and the other controls go
// on while it is open.
void MainComponent::changeFolder()
{
    const auto current = folderField.getText();
    const juce::File start = current.isNotEmpty() ? juce::File (current)
                                                  : juce::File::getSpecialLocation (juce::File::currentApplicationFile);

    folderChooser = std::make_unique<juce::FileChooser> ("Choose the recording folder", start, juce::String(), true, true, nullptr);
    folderChooser->launchAsync (juce::FileBrowserComponent::openMode | juce::FileBrowserComponent::canSelectDirectories,
                                [safe = juce::Component::SafePointer<MainComponent> (this)] (const juce::FileChooser& chooser)
                                {
                                    if (safe == nullptr)
                                        return;

                                    const auto chosen = chooser.getResult();

                                    if (chosen != juce::File())
                                    {
                                        safe->folderField.setText (chosen.getFullPathName(), juce::dontSendNotification);
                                        safe->core.setFolder (chosen.getFullPathName());
                                    }

                                    safe->checkRecordingFolder();
                                });
}

juce::String MainComponent::recordingFolderProblem() const
{
    return RecorderCore::folderProblem (folderField.getText());
}

// The path field shows a folder that cannot be used in red, with the reason
// as its tooltip: found before Record, not by it.
void MainComponent::checkRecordingFolder()
{
    const auto problem = recordingFolderProblem();
    folderField.setColour (juce::TextEditor::textColourId, problem.isEmpty() ? juce::Colours::black : juce::Colours::white);
    folderField.setColour (juce::TextEditor::backgroundColourId,
                        problem.isEmpty() ? juce::Colours::white : juce::Colour (CounterComponent::recordingColour));
    folderField.setTooltip (problem.isEmpty() ? folderField.getText() : problem);
    folderField.repaint();
}

// What the window shows is what Record records: its fields go to the core
// first (each also goes as it changes).
void MainComponent::pushChoices()
{
    core.setPrefix (prefixField.getText (true));

    if (folderField.getText() != core.status().folderPath)
        core.setFolder (folderField.getText());

    if (bitDepthMenu.getSelectedId() != 0)
        core.setBitsPerSample (bitDepthMenu.getSelectedId());
}

// The question runs on its own: page and OSC commands go on while it is
// open, and a take started meanwhile from elsewhere closes it untouched.
void MainComponent::askAboutExistingFiles (const juce::StringArray& existing)
{
    // Return starts a new take, Escape answers No: replacing a take takes a
    // deliberate click on "Yes".
    namespace words = status::overwrite;
    question = std::make_unique<juce::AlertWindow> (words::title,
                                                    juce::String (words::question) + "\n\n" + words::filesHeading + "\n"
                                                        + existing.joinIntoString ("\n") + "\n\n" + words::newTakeNote,
                                                    juce::AlertWindow::WarningIcon);
    // Each answer's number is what the box returns; No, like closing it, is 0.
    enum Answer { no = 0, newTake, overwrite };
    question->addButton (words::newTakeButton, newTake, juce::KeyPress (juce::KeyPress::returnKey));
    question->addButton (words::yesButton, overwrite);
    question->addButton (words::noButton, no, juce::KeyPress (juce::KeyPress::escapeKey));

    question->enterModalState (true, juce::ModalCallbackFunction::create (
        [safe = juce::Component::SafePointer<MainComponent> (this), asked = question.get()] (int answer)
        {
            if (safe == nullptr || safe->question.get() != asked)
                return;

            juce::MessageManager::callAsync ([safe] { if (safe != nullptr) safe->question.reset(); });

            if (answer == newTake || answer == overwrite)
                safe->startRecording (answer == newTake ? RecorderCore::WhenTaken::newTake : RecorderCore::WhenTaken::overwrite);
        }));
}

bool MainComponent::startRecording (RecorderCore::WhenTaken whenTaken)
{
    pushChoices();

    const auto result = core.record (whenTaken);

    if (result)
        return true;

    // Anything else that keeps the take from starting is said, with why.
    if (! result.existingFiles.isEmpty() && whenTaken == RecorderCore::WhenTaken::refuse)
        askAboutExistingFiles (result.existingFiles);
    else if (result.reason.startsWith ("Unable to write on disk."))
        tellUser ("Error", result.reason);
    else
        tellUser ("Record", result.reason);

    return false;
}

void MainComponent::stopRecording()
{
    core.stop();
}

void MainComponent::tellUser (const juce::String& title, const juce::String& text, bool warning)
{
    juce::AlertWindow::showMessageBoxAsync (warning ? juce::AlertWindow::WarningIcon : juce::AlertWindow::InfoIcon,
                                            title, text, {}, nullptr, nullptr);
}
