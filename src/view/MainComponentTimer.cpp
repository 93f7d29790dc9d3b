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
    }
}

void MainComponent::reportDiskWriteError()
{
    failureReported = true;

    juce::AlertWindow::showMessageBoxAsync (juce::AlertWindow::WarningIcon, "Disk write error",
                                            "There was an error while writing on disk.\n"
                                            "Make sure your disk is fast enough to record "
                                                + juce::String ((int) recorder.getFiles().size()) + " channels.",
                                            {}, nullptr, nullptr);
    if (takeRunning)
        doStop (true);
}

void MainComponent::updateDiskInfo()
{
    infoPanel.folder = recordingFolder;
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

void MainComponent::updateCounter()
{
    if (recorder.isRecording())
        lastTimerMillis = juce::Time::getMillisecondCounter();

    elapsedText = status::elapsedText (lastTimerMillis - recordStartMillis);
    counter.timeText = elapsedText;
    counter.timeLabel.setText (counter.timeText, juce::dontSendNotification);
}
