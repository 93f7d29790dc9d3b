// The recorder core's status: built on each tick, published to the clients
// only when it shows something new.
#include "RecorderCore.h"

#include "DiskBuffer.h"
#include "PreRecord.h"
#include "StatusText.h"


//==============================================================================
void RecorderCore::publishStatus()
{
    publish (true);
}

void RecorderCore::setGroupView (GroupView view)
{
    const auto& v = groupView;

    if (view.boardName == v.boardName && view.problem == v.problem && view.groupId == v.groupId
        && view.joinCode == v.joinCode && view.boards == v.boards && view.boardNameInFileNames == v.boardNameInFileNames
        && view.summary == v.summary && view.stopNote == v.stopNote)
        return;

    groupView = std::move (view);
    publish (false);
}

void RecorderCore::setLevelsOnDemand (bool onDemand)
{
    levelsOnDemand = onDemand;
    levelsAskedMillis = juce::Time::getMillisecondCounter();
    device.setLevelsWanted (true);
}

void RecorderCore::refreshStatus()
{
    levelsAskedMillis = juce::Time::getMillisecondCounter();
    device.setLevelsWanted (true);

    if (juce::Time::getMillisecondCounter() - publishedMillis >= (juce::uint32) statusIntervalMs)
        publish (false);
}

namespace
{
    // A level as the meters show it, to the step a change is worth showing.
    int shownLevel (float level)
    {
        return juce::roundToInt (status::meterLevel (level, -42.0f, 0.0f) * 1000.0f);
    }

    // Whether publishing `next` would show anything that `shown` does not.
    bool showsTheSame (const RecorderStatus& shown, const RecorderStatus& next)
    {
        if (shown.inputs.size() != next.inputs.size())
            return false;

        for (size_t i = 0; i < next.inputs.size(); ++i)
        {
            const auto& a = shown.inputs[i];
            const auto& b = next.inputs[i];

            // An over is news each time, even one like the last.
            if (a.ticked != b.ticked || a.notRecorded != b.notRecorded || shownLevel (a.level) != shownLevel (b.level)
                || b.peak >= RecorderCore::overThreshold)
                return false;
        }

        return shown.take == next.take && shown.device == next.device && shown.deviceOpen == next.deviceOpen
            && shown.deviceListNote == next.deviceListNote
            && shown.waitingForDevice == next.waitingForDevice
            && shown.sampleRate == next.sampleRate && shown.sampleRates == next.sampleRates
            && shown.bitsPerSample == next.bitsPerSample && shown.inputNames == next.inputNames
            && shown.prefix == next.prefix && shown.folderPath == next.folderPath
            && shown.folderProblem == next.folderProblem && shown.folderAway == next.folderAway
            && shown.takeFolder == next.takeFolder
            && shown.takeFiles == next.takeFiles && shown.takeEnding == next.takeEnding
            && shown.takeFilesRemoved == next.takeFilesRemoved && shown.takeProblem == next.takeProblem
            && shown.preRecordSeconds == next.preRecordSeconds && shown.preRecordCost == next.preRecordCost
            && shown.preRecordFits == next.preRecordFits && shown.keepRecording == next.keepRecording
            && shown.keepRecordingForRun == next.keepRecordingForRun && shown.samplesRecorded == next.samplesRecorded
            && shown.bytesRecorded == next.bytesRecorded && shown.takeSampleRate == next.takeSampleRate
            && shown.dropouts == next.dropouts && shown.suspectedDropouts == next.suspectedDropouts && shown.hadTake == next.hadTake
            && shown.inputLabels == next.inputLabels && shown.namesInFileNames == next.namesInFileNames
            && shown.markers == next.markers && shown.lastMarker == next.lastMarker
            && shown.gaps == next.gaps && shown.gapSamples == next.gapSamples && shown.lastGaps == next.lastGaps
            && shown.bufferSize == next.bufferSize
            && shown.cardCheckRunning == next.cardCheckRunning && shown.cardCheck == next.cardCheck
            && juce::roundToInt (shown.bufferFill * 100.0f) == juce::roundToInt (next.bufferFill * 100.0f)
            && juce::roundToInt (shown.highestBufferFill * 100.0f) == juce::roundToInt (next.highestBufferFill * 100.0f)
            && shown.diskFolder == next.diskFolder && shown.freeBytes == next.freeBytes
            && shown.boardName == next.boardName && shown.boards == next.boards && shown.boardsProblem == next.boardsProblem
            && shown.groupId == next.groupId && shown.joinCode == next.joinCode
            && shown.boardNameInFileNames == next.boardNameInFileNames
            && shown.groupSummary == next.groupSummary && shown.groupStopNote == next.groupStopNote
            && shown.groupStartNote == next.groupStartNote;
    }
}

// Builds the status into `next` (reused, so a tick that changes nothing
// allocates nothing) and publishes a copy when it shows something new.
void RecorderCore::publish (bool evenIfUnchanged)
{
    auto& s = next;

    // Compared with what `next` held from the last tick, before it changes.
    if (s.preRecordSeconds != preRecordSeconds || s.inputs.size() != (size_t) device.getNumInputs()
        || s.sampleRate != device.getSampleRate() || s.tickedCount() != ticked.size() || s.preRecordCost.isEmpty())
    {
        s.preRecordFits = prerecord::fits (preRecordSeconds, ticked.size(), device.getSampleRate());
        s.preRecordCost = prerecord::costText (preRecordSeconds, ticked.size(), device.getSampleRate());
    }

    s.take = state;
    s.device = device.getItem();

    if (s.deviceListNote != device.getListNote())
        s.deviceListNote = device.getListNote();

    s.deviceOpen = device.isOpen();
    s.waitingForDevice = watch.waitingFor (device.getItem());
    s.sampleRate = device.getSampleRate();
    s.sampleRates = device.getSampleRates();
    s.bitsPerSample = bitsPerSample;

    if (s.inputNames != device.getInputNames())
        s.inputNames = device.getInputNames();

    if (s.inputLabels != namesOfInputs)
        s.inputLabels = namesOfInputs;

    s.namesInFileNames = namesInFileNames;
    s.markers = (int) takeLog.markers.size();
    s.lastMarker = takeLog.markers.empty() ? juce::String() : takeLog.markers.back().label;

    s.prefix = prefix;
    s.folderPath = folderPath;
    s.folderProblem = folderProblemText;
    s.folderAway = folderAway;
    s.takeFolder = takeFolder;
    s.takeEnding = state == TakeState::recording ? juce::String() : takeEnding;

    if (s.takeFiles.size() != takeFiles.size() || s.takeFiles != takeFiles)
        s.takeFiles = takeFiles;

    s.takeFilesRemoved = state == TakeState::idle ? removedTakeFiles : 0;
    s.takeProblem = takeProblem;

    s.preRecordSeconds = preRecordSeconds;
    s.keepRecording = keepRecording;
    s.keepRecordingForRun = keepRecordingForRun;
    s.samplesRecorded = engine.getSamplesRecorded();
    s.bytesRecorded = engine.getBytesRecorded();
    s.takeSampleRate = takeLog.sampleRate;
    s.dropouts = (int) takeLog.dropouts.size();
    s.suspectedDropouts = takeLog.suspectedDropouts();
    s.hadTake = hadTake;

    s.gaps = takeLog.gapCount;
    s.gapSamples = takeLog.gapSamples;

    if (s.lastGaps.size() != juce::jmin (takeLog.gaps.size(), RecorderStatus::lastGapsShown)
        || (! s.lastGaps.empty() && s.lastGaps.back().first != takeLog.gaps.back().position))
    {
        s.lastGaps.clear();

        for (auto i = takeLog.gaps.size() - juce::jmin (takeLog.gaps.size(), RecorderStatus::lastGapsShown); i < takeLog.gaps.size(); ++i)
            s.lastGaps.emplace_back (takeLog.gaps[i].position, takeLog.gaps[i].length);
    }

    // The last gap, while it grows, is shown too.
    if (state == TakeState::recording && takeLog.gapCount > (int) takeLog.gaps.size() && takeLog.gapCount > 0)
    {
        const auto g = engine.getGap (takeLog.gapCount - 1);
        s.lastGaps.emplace_back (g.position, g.length);

        if (s.lastGaps.size() > RecorderStatus::lastGapsShown)
            s.lastGaps.erase (s.lastGaps.begin());
    }

    s.cardCheckRunning = cardCheck.isRunning();
    s.cardCheck = cardCheckText;
    s.cardKeepsUp = cardCheckKeepsUp;

    s.bufferFill = state == TakeState::recording ? engine.getBufferFill() : 0.0f;
    s.highestBufferFill = hadTake ? engine.getHighestBufferFill() : 0.0f;

    if (const auto key = std::make_tuple (ticked.size(), device.getSampleRate(), engine.getPreRecordBytes()); key != shownBufferKey)
    {
        shownBufferKey = key;
        s.bufferSize = diskbuffer::sizeText (ticked.size(), device.getSampleRate(), engine.getPreRecordBytes());
    }
    s.diskFolder = diskFolder;
    s.freeBytes = freeBytes;

    s.boardName = groupView.boardName;
    s.boardsProblem = groupView.problem;
    s.groupId = groupView.groupId;
    s.joinCode = groupView.joinCode;
    s.boardNameInFileNames = groupView.boardNameInFileNames;
    s.groupSummary = groupView.summary;
    s.groupStopNote = groupView.stopNote;
    s.groupStartNote = state == TakeState::recording ? groupStartNote : juce::String();

    if (s.boards != groupView.boards)
        s.boards = groupView.boards;

    s.inputs.resize ((size_t) device.getNumInputs());

    for (int i = 0; i < device.getNumInputs(); ++i)
    {
        auto& in = s.inputs[(size_t) i];
        in.ticked = ticked.contains (i);
        in.notRecorded = state == TakeState::recording && notRecorded.contains (i);
        in.level = device.getLevel (i);
        in.peak = device.peakForStatus (i);
    }

    if (! evenIfUnchanged && showsTheSame (*current, s))
        return;

    device.forgetPeaksForStatus();

    s.number = current->number + 1;
    publishedMillis = juce::Time::getMillisecondCounter();
    current = std::make_shared<const RecorderStatus> (s);

    const auto snapshot = current;
    callListeners ([&] (Listener& l) { l.recorderStatusChanged (*snapshot); });
}
