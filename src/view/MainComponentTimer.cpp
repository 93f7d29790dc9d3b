// The status timer: meters, write errors, the overlay, disk figures and the
// elapsed-time counter. Runs on the message thread.

#include "MainComponent.h"
#include "StatusText.h"

void MainComponent::timerCallback()
{
    if (++meterTickCount >= meterTicks)
    {
        meterTickCount = 0;
        updateMeters();
        watchTake();

        // The disk fell behind, or a write failed (a full disk), during the
        // take or while its files were being closed.
        if (recorder.failure() != RecordingEngine::Failure::none && ! failureReported)
            reportDiskWriteError();

        if (! recorder.hasOpenFiles() && haltOverlay != nullptr && haltOverlay->isVisible())
            haltOverlay->setVisible (false);
    }

    if (++diskInfoTickCount >= diskInfoTicks)
    {
        diskInfoTickCount = 0;
        updateDiskInfo();
    }

    if (++counterTickCount >= counterTicks)
    {
        counterTickCount = 0;
        updateCounter();
    }
}

void MainComponent::updateMeters()
{
    // Each meter repaints itself only when what it draws changes.
    const auto now = juce::Time::getMillisecondCounter();

    for (int i = 0; i < numInputChannels; ++i)
    {
        auto* value = channelLevels[i];
        auto* peak = channelPeaks[i];
        const float v = value != nullptr ? value->load (std::memory_order_relaxed) : 0.0f;
        const float largest = peak != nullptr ? peak->exchange (0.0f, std::memory_order_relaxed) : 0.0f;

        if (auto* meter = channelMeters[i])
            meter->update (v, largest, now);

        // Overs of the take, counted per meter interval, for the take log.
        if (takeRunning && largest >= vuMeter2::clipThreshold)
            for (auto& f : takeLog.files)
                f.overs += f.inputChannel == i ? 1 : 0;
    }
}

void MainComponent::reportDiskWriteError()
{
    failureReported = true;
    const auto reason = recorder.getWriteFailureText();

    if (recorder.failure() == RecordingEngine::Failure::fellBehind)
    {
        juce::AlertWindow::showMessageBoxAsync (juce::AlertWindow::WarningIcon, "Disk write error",
                                                "There was an error while writing on disk.\n"
                                                "Make sure your disk is fast enough to record "
                                                    + juce::String ((int) recorder.getFiles().size()) + " channels.",
                                                {}, nullptr, nullptr);
        takeEnding = "the disk did not keep up (disk write error)";
    }
    else if (reason.containsIgnoreCase ("no space") || isVolumeFull (recordingFolder))
    {
        juce::AlertWindow::showMessageBoxAsync (juce::AlertWindow::WarningIcon, "Disk full",
                                                "The disk is full. The recording was stopped; its files are complete "
                                                "up to there.\nFolder: " + recordingFolder.getFullPathName(),
                                                {}, nullptr, nullptr);
        takeEnding = "the disk was full";
    }
    else
    {
        juce::AlertWindow::showMessageBoxAsync (juce::AlertWindow::WarningIcon, "Disk write error",
                                                "A write to the disk failed"
                                                    + (reason.isNotEmpty() ? " (" + reason + ")" : juce::String())
                                                    + ". The recording was stopped; its files are complete up to there.\n"
                                                      "Folder: " + recordingFolder.getFullPathName(),
                                                {}, nullptr, nullptr);
        takeEnding = "a write to the disk failed" + (reason.isNotEmpty() ? " (" + reason + ")" : juce::String());
    }

    if (takeRunning)
        doStop (true);
    else
        writeTakeLog(); // the write failed while the files were being closed
}

// Less room than a second of the take would need, or none at all.
bool MainComponent::isVolumeFull (const juce::File& folder) const
{
    const auto perSecond = (juce::int64) status::bytesPerSecond (bitsCombo.getSelectedId(), (float) SRcombo.getSelectedId(),
                                                                 juce::jmax (1, numSelectedChannels));
    return folder.getBytesFreeOnVolume() < juce::jmax ((juce::int64) 65536, perSecond);
}

// During a take: counts the device's dropouts, and notices a device that has
// gone (it stopped, or no block came for deviceSilenceMs).
void MainComponent::watchTake()
{
    if (! takeRunning)
        return;

    auto* device = deviceManager.getCurrentAudioDevice();

    if (device != nullptr)
    {
        const int dropouts = device->getXRunCount() - xrunsAtStart;

        while ((int) takeLog.dropouts.size() < dropouts)
            takeLog.dropouts.push_back (recorder.getSamplesRecorded());

        dropoutLabel.setText ("Dropouts: " + juce::String (getDropoutCount()), juce::dontSendNotification);
    }

    const auto now = juce::Time::getMillisecondCounter();
    const auto blocks = blocksSeen.load (std::memory_order_relaxed);

    if (blocks != lastBlockCount)
    {
        lastBlockCount = blocks;
        lastBlockMillis = now;
    }

    // A device that stopped by itself is let go only a little later: a JACK
    // server that shuts down tells us from the device's own thread, which is
    // still inside the device for a moment after.
    const bool stopped = device == nullptr || ! device->isPlaying() || deviceStopped.load();

    if (! stopped)
        stoppedSinceMillis = 0;
    else if (stoppedSinceMillis == 0)
        stoppedSinceMillis = juce::jmax ((juce::uint32) 1, now);

    if ((stopped && now - stoppedSinceMillis >= deviceStopGraceMs) || now - lastBlockMillis > deviceSilenceMs)
        deviceLost();
}

void MainComponent::deviceLost()
{
    const auto deviceName = deviceAsioCombo.getText();

    takeEnding = "the audio device stopped";
    doStop (true);
    closeDevice();

    juce::AlertWindow::showMessageBoxAsync (juce::AlertWindow::WarningIcon, "Audio device stopped",
                                            "The audio device \"" + deviceName + "\" stopped. The recording was stopped after "
                                                + elapsedText + "; its files are complete up to there.\n"
                                                "Connect the device again (for JACK: start its server) and choose it in the list.",
                                            {}, nullptr, nullptr);
}

void MainComponent::writeTakeLog()
{
    if (takeLogFile == juce::File())
        return;

    takeLog.samples = recorder.getSamplesRecorded();
    takeLog.ending = takeRunning ? juce::String() : takeEnding;
    takeLog.writeTo (takeLogFile);
}

void MainComponent::updateDiskInfo()
{
    // The volume of the folder the user sees (or, during a take, the take's
    // own): the nearest folder of that path that exists.
    auto shown = takeRunning ? recordingFolder : juce::File (folderTB.getText());

    while (shown != juce::File() && ! shown.isDirectory() && shown.getParentDirectory() != shown)
        shown = shown.getParentDirectory();

    infoPanel.folder = shown;
    infoPanel.bytesRecorded = (float) recorder.getBytesRecorded();
    infoPanel.sampleRate = (float) SRcombo.getSelectedId();
    infoPanel.bitDepth = bitsCombo.getSelectedId();
    infoPanel.channelCount = numSelectedChannels;

    const float freeBytes = (float) infoPanel.folder.getBytesFreeOnVolume();
    const float perSecond = status::bytesPerSecond (infoPanel.bitDepth, infoPanel.sampleRate, infoPanel.channelCount);

    infoPanel.diskSpaceLabel.setText (status::diskSpaceText (freeBytes), juce::dontSendNotification);
    infoPanel.timeRemainingLabel.setText (status::timeRemainingText (freeBytes, perSecond),
                                          juce::dontSendNotification);
    infoPanel.spaceOccupiedLabel.setText (status::spaceOccupiedText (infoPanel.bytesRecorded),
                                          juce::dontSendNotification);
}

// The time of audio actually recorded, from the samples written: it cannot
// run on while nothing is recorded.
void MainComponent::updateCounter()
{
    const auto rate = takeLog.sampleRate > 0 ? takeLog.sampleRate : 48000.0;
    elapsedText = status::elapsedText ((juce::uint32) ((double) recorder.getSamplesRecorded() * 1000.0 / rate));
    counter.timeText = elapsedText;
    counter.timeLabel.setText (counter.timeText, juce::dontSendNotification);
}
