// The recorder's status and events, shown: the strips and meters, the
// transport, the counter, the disk figures and the messages.

#include "view/MainComponent.h"
#include "logic/DiskBuffer.h"
#include "logic/StatusText.h"

void MainComponent::recorderStatusChanged (const RecorderStatus& s)
{
    showDevice (s);
    showStrip (s);
    showTransport (s);
    showFileSettings (s);
    showTakeProgress (s);
    showPreRecord (s);
    showDiskInfo (s);

    // A take started from elsewhere while the overwrite question was open:
    // the question goes, and touches nothing.
    if (s.take != TakeState::idle && question != nullptr)
        question.reset();
}

void MainComponent::showTransport (const RecorderStatus& s)
{
    const bool recording = s.take == TakeState::recording;

    recordButton.setEnabled (s.canRecord());
    stopButton.setEnabled (recording);
    markerButton.setEnabled (recording);
    namesInFileNamesButton.setToggleState (s.namesInFileNames, juce::dontSendNotification);
    namesInFileNamesButton.setEnabled (! recording);

    // --record keeps recording for the whole run, whatever the setting says.
    keepRecordingButton.setToggleState (s.keepRecording || s.keepRecordingForRun, juce::dontSendNotification);
    keepRecordingButton.setEnabled (! s.keepRecordingForRun);

    // What must not change mid-take: the disk figures describe this folder.
    prefixField.setEnabled (! recording);
    changeFolderButton.setEnabled (! recording);
    checkCardButton.setEnabled (s.take == TakeState::idle && ! s.cardCheckRunning);
    preRecordMenu.setEnabled (! recording);

    if (! transportTexts.changes (recording, s.markers, s.keepRecordingForRun, s.cardCheckRunning))
        return;

    markerButton.setButtonText (recording && s.markers > 0 ? "Marker " + juce::String (s.markers + 1) : juce::String ("Marker"));
    keepRecordingButton.setTooltip (s.keepRecordingForRun
                                        ? "On for this run: the recorder was started with --record."
                                        : "A take that a lost device ended goes on in a new take as soon as the device is back.");
    checkCardButton.setButtonText (s.cardCheckRunning ? "Checking..." : "Check card");
}

// The fields follow the core when its choice changed (from here or from
// elsewhere); what is typed goes to the core as it is typed.
void MainComponent::showFileSettings (const RecorderStatus& s)
{
    if (s.prefix != shownPrefix)
    {
        shownPrefix = s.prefix;

        if (prefixField.getText (true) != s.prefix)
            prefixField.setText (s.prefix, juce::dontSendNotification);
    }

    if (s.folderPath != shownFolder)
    {
        shownFolder = s.folderPath;

        if (folderField.getText() != s.folderPath)
            folderField.setText (s.folderPath, juce::dontSendNotification);

        checkRecordingFolder();
    }
}

// The counter, the dropouts and the take's folder; the overlay while its
// files are closed.
void MainComponent::showTakeProgress (const RecorderStatus& s)
{
    const bool recording = s.take == TakeState::recording;

    counter.setRecording (recording);

    // The time of audio actually recorded, from the samples written: it
    // cannot run on while nothing is recorded.
    if (elapsedFrom.changes (s.samplesRecorded, s.takeSampleRate))
        elapsedText = s.elapsedText();

    if (counter.timeText != elapsedText)
    {
        counter.timeText = elapsedText;
        counter.timeLabel.setText (elapsedText, juce::dontSendNotification);
    }

    if (takeTexts.changes (s.take, s.hadTake, s.dropouts, s.suspectedDropouts, s.takeFolder, s.takeFiles.size(),
                           s.takeFilesRemoved, elapsedText))
        showTakeTexts (s);

    // The overlay covers the window while the last take's files are closed.
    if (haltOverlay != nullptr)
    {
        const bool finalising = s.take == TakeState::finalising;

        if (finalising && ! haltOverlay->isVisible())
            haltOverlay->setSize (getWidth(), getHeight());

        haltOverlay->setVisible (finalising);
    }
}

void MainComponent::showTakeTexts (const RecorderStatus& s)
{
    const bool recording = s.take == TakeState::recording;
    const auto suspected = s.suspectedDropouts > 0 ? " (" + juce::String (s.suspectedDropouts) + " suspected)" : juce::String();

    if (recording)
        dropoutLabel.setText ("Dropouts: " + juce::String (s.dropouts) + suspected, juce::dontSendNotification);
    else if (s.hadTake)
        dropoutLabel.setText (s.dropouts == 0 ? juce::String ("Last take: no dropouts")
                                              : "Last take: " + juce::String (s.dropouts) + (s.dropouts == 1 ? " dropout" : " dropouts") + suspected,
                              juce::dontSendNotification);

    const auto where = s.hadTake || s.take != TakeState::idle
                           ? status::takeWhereText (recording, s.takeFolder.getFileName(), s.takeFiles.size(), elapsedText,
                                                     s.takeFilesRemoved)
                           : juce::String();

    if (takeWhereLabel.getText() != where)
        takeWhereLabel.setText (where, juce::dontSendNotification);
}

static void warnWith (juce::Label& label, bool warning)
{
    if (warning)
        label.setColour (juce::Label::textColourId, juce::Colour (DiskInfoPanel::warningColour));
    else
        label.removeColour (juce::Label::textColourId);
}

void MainComponent::showDiskInfo (const RecorderStatus& s)
{
    const bool recording = s.take == TakeState::recording;

    if (! diskFigures.changes (s.diskFolder, s.bytesRecorded, s.sampleRate, s.bitsPerSample, s.tickedCount(), s.freeBytes,
                               recording, s.bufferFill, s.bufferSize, s.gaps, s.gapSamples, s.lastGaps, s.takeSampleRate))
        return;

    infoPanel.folder = s.diskFolder;
    infoPanel.bytesRecorded = (float) s.bytesRecorded;
    infoPanel.sampleRate = (float) s.sampleRate;
    infoPanel.bitDepth = s.bitsPerSample;
    infoPanel.channelCount = s.tickedCount();

    const float freeBytes = (float) s.freeBytes;
    const float perSecond = status::bytesPerSecond (infoPanel.bitDepth, infoPanel.sampleRate, infoPanel.channelCount);

    infoPanel.diskSpaceLabel.setText (status::diskSpaceText (freeBytes), juce::dontSendNotification);
    infoPanel.timeRemainingLabel.setText (status::timeRemainingText (freeBytes, perSecond), juce::dontSendNotification);
    infoPanel.spaceOccupiedLabel.setText (status::spaceOccupiedText (infoPanel.bytesRecorded), juce::dontSendNotification);

    // From diskbuffer::lowTimeSeconds left, the time remaining is a warning.
    warnWith (infoPanel.timeRemainingLabel, diskbuffer::isTimeShort (s.freeBytes, perSecond));

    // The disk gauge during a take, the buffer's size before it.
    const auto bufferText = recording ? diskbuffer::fillText (s.bufferFill) : s.bufferSize;
    infoPanel.bufferLabel.setText (bufferText, juce::dontSendNotification);
    warnWith (infoPanel.bufferLabel, recording && s.bufferFill >= diskbuffer::warningFill);

    const auto rate = s.takeSampleRate > 0.0 ? s.takeSampleRate : s.sampleRate;
    infoPanel.gapsLabel.setText (diskbuffer::gapsText (s.gaps, s.gapSamples, rate), juce::dontSendNotification);
    infoPanel.gapsLabel.setTooltip (diskbuffer::gapListText (s.lastGaps, rate));
}

void MainComponent::recorderEvent (const RecorderEvent& e)
{
    // The group's news is the Remote panel's to show, not a box's.
    if (e.title.isNotEmpty() && e.kind != RecorderEvent::Kind::groupNews)
        tellUser (e.title, e.text, e.warning);
}
