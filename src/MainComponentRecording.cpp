// Starting, stopping and finalising recordings; the view's button handler.

#include "MainComponent.h"
#include "StatusText.h"
#include "WavRepair.h"

//==============================================================================
MainComponent::CheckedOutputStream::CheckedOutputStream (std::unique_ptr<juce::FileOutputStream> target,
                                                         std::atomic<bool>& failureFlag)
    : stream (std::move (target)), failed (failureFlag)
{
}

// Joins a call's own result with the stream's status, so an error that only the status shows is
// caught too. The flag is only ever set here, never cleared: startRecording passes the same
// streamWriteFailed to the stream of each file and resets it for the next recording.
bool MainComponent::CheckedOutputStream::check (bool ok)
{
    if (! ok || stream->getStatus().failed())
    {
        failed = true;
        return false;
    }

    return true;
}

void MainComponent::CheckedOutputStream::flush()
{
    // OutputStream::flush returns nothing, so true is passed and the stream's status alone
    // decides.
    stream->flush();
    check (true);
}

bool MainComponent::CheckedOutputStream::setPosition (juce::int64 newPosition)
{
    // Moving flushes the stream's buffer; FileOutputStream keeps that result to itself.
    return check (stream->setPosition (newPosition));
}

juce::int64 MainComponent::CheckedOutputStream::getPosition()
{
    return stream->getPosition();
}

bool MainComponent::CheckedOutputStream::write (const void* dataToWrite, size_t numberOfBytes)
{
    return check (stream->write (dataToWrite, numberOfBytes));
}

//==============================================================================
MainComponent::HaltOverlayClass::HaltOverlayClass()
{
    juce::MouseCursor::showWaitCursor();
}

MainComponent::HaltOverlayClass::~HaltOverlayClass() = default;

// Dims the view with half-transparent black and centres a panel of half its width and height: at
// 800 by 600 the panel starts at (200, 150) and measures 400 by 300.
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
    // The sender is recognised by its address. Stop passes true, so the finalising runs on its own
    // thread and the message thread stays free to paint the overlay.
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
    // The boxes change without notifying listeners, so CheckBoxState runs once below for the final
    // state rather than once for each box.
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

    // Cancelling leaves chosenFolderPath unchanged, so a folder chosen earlier is shown again; it
    // is empty only if nothing has been chosen so far.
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
    // The finaliser of the last stop takes writers out of threadedWriters and reads recordFiles,
    // both of which are refilled below, so it has to be done first.
    waitForFinaliser();

    recordButton.setEnabled (false);
    stopButton.setEnabled (true);
    SRcombo.setEnabled (false);
    bitsCombo.setEnabled (false);
    deviceAsioCombo.setEnabled (false);
    checkALL->setEnabled (false);

    bytesRecorded = 0;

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

    // An existing directory counts as success, so recording again with the same prefix gets past
    // this point and reaches the overwrite question.
    if (recordingDirectory.createDirectory().failed())
    {
        juce::AlertWindow::showMessageBoxAsync (juce::AlertWindow::WarningIcon, "Error",
                                                "Unable to write on disk.", {}, nullptr, nullptr);
        // The controls already show the recording state and doStop puts them back; false does the
        // clean-up on this thread, without the overlay.
        doStop (false);
        return;
    }

    // The files of this recording, one per ticked channel in ascending order.
    juce::Array<juce::File> files;
    bool anyExists = false;

    // With channels 0, 2 and 5 ticked, files[1] belongs to channel 2. The loop that opens the
    // writers must use the same test and order, because it finds its file by slot number.
    for (int ch = 0; ch < numInputChannels; ++ch)
    {
        if (selectedChannels.contains (ch))
        {
            files.add (recordingDirectory.getChildFile (status::recordingFileName (prefix, ch)));
            anyExists = anyExists || files.getLast().exists();
        }
    }

    // Ask before anything is created or deleted, so that "No" leaves the
    // folder exactly as it was.
    if (anyExists
         && ! juce::AlertWindow::showOkCancelBox (juce::AlertWindow::WarningIcon, "File(s) already exists.",
                                                  "Overwrite?", "Yes", "No", nullptr, nullptr))
    {
        // triggerClick only posts the click, so this method returns first and buttonClicked then
        // runs doStop, which enables the controls again.
        stopButton.triggerClick();
        return;
    }

    // The item ids of bitsCombo are the bit depths themselves: id 24 gives 3 bytes per sample
    // below.
    const int bitsPerSample = bitsCombo.getSelectedId();
    const double sampleRate = device->getCurrentSampleRate();
    juce::WavAudioFormat wav;
    juce::StringArray failedFiles;

    {
        // The capture callback only looks at the writers while it holds this
        // lock, so it never sees the slots half built.
        const juce::ScopedLock sl (audioWriteLock);

        threadedWriters.clear();
        recordFiles = files;
        // Four inputs with channels 1 and 3 ticked end up as {-1, 0, -1, 1}.
        recordSlots.assign ((size_t) juce::jmax (0, numInputChannels), -1);
        recordBytesPerSample = bitsPerSample / 8;
        // Reset after the old writers are cleared, since their last writes could still set it, and
        // before any new stream can.
        streamWriteFailed = false;

        int slot = 0;

        for (int ch = 0; ch < numInputChannels; ++ch)
        {
            if (selectedChannels.contains (ch))
            {
                auto file = files[slot];
                recordingFolder = file;

                std::unique_ptr<juce::AudioFormatWriter::ThreadedWriter> threaded;

                // JUCE opens an existing file for appending, so without the delete the new audio
                // would land behind the old content.
                file.deleteFile();
                std::unique_ptr<juce::FileOutputStream> fileStream (file.createOutputStream (32768));

                if (fileStream != nullptr && fileStream->openedOk())
                {
                    auto stream = std::make_unique<CheckedOutputStream> (std::move (fileStream), streamWriteFailed);

                    // If no writer can be made, the stream still belongs to the unique_ptr, which
                    // closes the file. Each file is mono, one for each ticked channel.
                    if (auto* writer = wav.createWriterFor (stream.get(), sampleRate, 1, bitsPerSample, {}, 0))
                    {
                        stream.release(); // now owned by the writer

                        // Takes over the writer; the disk work happens on writerThread. At 44100
                        // Hz the buffer holds 5 * 44100 = 220500 samples. Once it is full, write
                        // returns false and the capture callback ends the recording with
                        // diskWriteError.
                        threaded = std::make_unique<juce::AudioFormatWriter::ThreadedWriter> (
                                       writer, writerThread, currentSampleRate * writerBufferSeconds);

                        // Bring the WAV header up to date every second, so that a killed
                        // process still leaves playable files.
                        threaded->setFlushInterval (juce::jmax (1, (int) sampleRate));
                    }
                }

                if (threaded == nullptr)
                    failedFiles.add (file.getFullPathName());

                threadedWriters.add (threaded.release()); // an empty slot when the file failed
                recordSlots[(size_t) ch] = slot++;
            }

            // Ticked or not, each box is locked, because the slots were built from the present
            // selection.
            if (auto* box = channelCheckBoxes[ch])
                box->setEnabled (false);
        }
    }

    // Cleared before isRecording is set: from then on the callback may raise it, and a later reset
    // would lose that error.
    diskWriteError = false;
    recordStartMillis = juce::Time::getMillisecondCounter();
    isRecording = true;

    // The other channels are already recording, so this only informs and does not wait for an
    // answer.
    if (! failedFiles.isEmpty())
        juce::AlertWindow::showMessageBoxAsync (juce::AlertWindow::WarningIcon, "Warning",
                                                "These files could not be written, their channels are not recorded:\n"
                                                    + failedFiles.joinIntoString ("\n"),
                                                {}, nullptr, nullptr);
}

// Ends the recording and hands the writers to CleanWriters. It changes widgets, so it belongs on
// the message thread; with inBackground true it returns before the files are complete.
void MainComponent::doStop (bool inBackground)
{
    isRecording = false;

    // A callback that saw isRecording still set may be inside a write: wait
    // for it to leave before any writer goes.
    {
        const juce::ScopedLock sl (audioWriteLock);
    }

    // Only one finalisation at a time.
    waitForFinaliser();

    if (inBackground)
    {
        // Set here as well as in CleanWriters, so that the 0 of an earlier stop is not still
        // showing while the new thread has yet to run.
        writersCleanupState = 1;

        if (haltOverlay != nullptr)
        {
            haltOverlay->setSize (getWidth(), getHeight());
            haltOverlay->setVisible (true);
        }

        // Assigning to a std::thread that is still joinable terminates the program, so the
        // previous one must have been joined by the wait above.
        cleanupThread = std::thread ([this] { CleanWriters(); });
    }
    else
    {
        CleanWriters();
    }

    // Enabled at once, even while a background finaliser runs; a new recording waits for it at the
    // top of startRecording.
    recordButton.setEnabled (true);
    stopButton.setEnabled (false);
    SRcombo.setEnabled (true);
    bitsCombo.setEnabled (true);
    deviceAsioCombo.setEnabled (true);
    checkALL->setEnabled (true);

    for (int ch = 0; ch < numInputChannels; ++ch)
        if (auto* box = channelCheckBoxes[ch])
            box->setEnabled (true);
}

// Runs on cleanupThread or on the caller's thread and touches no widget. It takes out one writer
// per round and deletes it outside the lock, so the slow disk work never holds audioWriteLock.
void MainComponent::CleanWriters()
{
    writersCleanupState = 1;
    juce::Array<juce::File> files;

    for (;;)
    {
        std::unique_ptr<juce::AudioFormatWriter::ThreadedWriter> writer;

        {
            const juce::ScopedLock sl (audioWriteLock);

            if (threadedWriters.isEmpty())
            {
                threadedWriters.clear (true);
                recordSlots.clear();
                files = recordFiles;
                break;
            }

            // Removing from the end leaves the other slot numbers valid. An empty slot comes out
            // as null, and resetting it does nothing.
            writer.reset (threadedWriters.removeAndReturn (threadedWriters.size() - 1));
        }

        // Writes out what is still buffered and completes the WAV header.
        writer.reset();
    }

    // After a full disk a header can claim more than reached the disk.
    for (auto& file : files)
        if (file.existsAsFile())
            wavrepair::trimToFileLength (file);

    // Comes last, so 0 means that the headers are written and the files trimmed.
    writersCleanupState = 0;
}
