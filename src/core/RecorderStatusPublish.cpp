// The recorder core's status: built on each tick, published to the clients
// only when it shows something new.
#include "core/RecorderCore.h"

#include "logic/DiskBuffer.h"
#include "logic/PreRecord.h"
#include "logic/StatusText.h"


//==============================================================================
void RecorderCore::publishStatus()
{
    // Listeners are called and the status number rises even where nothing shown has changed.
    publish (true);
}

void RecorderCore::setGroupView (GroupView view)
{
    if (view == groupView)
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

    // The unsigned difference survives the counter's wrap: published at 4294967290 and asked at
    // 10, it is 16 ms. publishedMillis moves only when a status goes out, so after a quiet stretch
    // longer than the interval each call builds the status again.
    if (juce::Time::getMillisecondCounter() - publishedMillis >= (juce::uint32) statusIntervalMs)
        publish (false);
}

// Each part of the status is built into `next` (reused, so a tick that
// changes nothing allocates nothing); a field that only changes now and then
// is copied only when it did.
void RecorderCore::fillDevicePart (DeviceStatus& s) const
{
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
}

void RecorderCore::fillInputsPart (InputsStatus& s)
{
    if (s.inputLabels != namesOfInputs)
        s.inputLabels = namesOfInputs;

    s.namesInFileNames = namesInFileNames;
    s.inputs.resize ((size_t) device.getNumInputs());

    for (int i = 0; i < device.getNumInputs(); ++i)
    {
        auto& in = s.inputs[(size_t) i];
        in.ticked = ticked.contains (i);
        // notRecorded keeps the last take's inputs until the next take starts, so it counts only
        // while recording.
        in.notRecorded = state == TakeState::recording && notRecorded.contains (i);
        in.level = device.getLevel (i);
        in.peak = device.peakForStatus (i);
    }
}

void RecorderCore::fillSetupPart (SetupStatus& s, int inputsBefore, double rateBefore, int tickedBefore) const
{
    // s still holds the last tick's preRecordSeconds here; assigned before this test, a change
    // would go unnoticed. Ticked inputs are compared by number, as the cost takes only their
    // count. The empty text lets the first build through.
    if (s.preRecordSeconds != preRecordSeconds || inputsBefore != device.getNumInputs()
        || rateBefore != device.getSampleRate() || tickedBefore != ticked.size() || s.preRecordCost.isEmpty())
    {
        s.preRecordFits = prerecord::fits (preRecordSeconds, ticked.size(), device.getSampleRate());
        s.preRecordCost = prerecord::costText (preRecordSeconds, ticked.size(), device.getSampleRate());
    }

    s.prefix = prefix;
    s.folderPath = folderPath;
    s.folderProblem = folderProblemText;
    s.folderAway = folderAway;
    s.preRecordSeconds = preRecordSeconds;
    s.keepRecording = keepRecording;
    s.keepRecordingForRun = keepRecordingForRun;
}

void RecorderCore::fillTakePart (TakeStatus& s) const
{
    s.take = state;
    s.markers = (int) takeLog.markers.size();
    s.lastMarker = takeLog.markers.empty() ? juce::String() : takeLog.markers.back().label;
    s.takeFolder = takeFolder;
    // endTake() leaves the recording state before it publishes, so that status already carries the
    // ending.
    s.takeEnding = state == TakeState::recording ? juce::String() : takeEnding;

    if (s.takeFiles.size() != takeFiles.size() || s.takeFiles != takeFiles)
        s.takeFiles = takeFiles;

    s.takeFilesRemoved = state == TakeState::idle ? removedTakeFiles : 0;
    s.takeProblem = takeProblem;
    s.samplesRecorded = engine.getSamplesRecorded();
    s.bytesRecorded = engine.getBytesRecorded();
    s.takeSampleRate = takeLog.sampleRate;
    s.dropouts = (int) takeLog.dropouts.size();
    s.suspectedDropouts = takeLog.suspectedDropouts();
    s.hadTake = hadTake;
    s.groupStartNote = state == TakeState::recording ? groupStartNote : juce::String();
    fillGaps (s);
}

void RecorderCore::fillGaps (TakeStatus& s) const
{
    s.gaps = takeLog.gapCount;
    s.gapSamples = takeLog.gapSamples;

    // A gap added below on the last tick and still unlisted makes the size or the last position
    // differ: the list is rebuilt without it, then it is added again with its present length, not
    // twice. Equal sizes also ensure that takeLog.gaps is not empty when its back() is read.
    if (s.lastGaps.size() != juce::jmin (takeLog.gaps.size(), RecorderStatus::lastGapsShown)
        || (! s.lastGaps.empty() && s.lastGaps.back().first != takeLog.gaps.back().position))
    {
        s.lastGaps.clear();

        // With 12 gaps listed and room for 5, this would copy indexes 7 to 11; jmin keeps the
        // unsigned start from going below zero.
        for (auto i = takeLog.gaps.size() - juce::jmin (takeLog.gaps.size(), RecorderStatus::lastGapsShown); i < takeLog.gaps.size(); ++i)
            s.lastGaps.emplace_back (takeLog.gaps[i].position, takeLog.gaps[i].length);
    }

    // The last gap, while it grows, is shown too.
    if (state == TakeState::recording && takeLog.gapCount > (int) takeLog.gaps.size() && takeLog.gapCount > 0)
    {
        // watchTake() lists a gap only once the next one begins or the take ends, so the newest is
        // read from the engine: with 3 counted and 2 listed, index 2.
        const auto g = engine.getGap (takeLog.gapCount - 1);
        s.lastGaps.emplace_back (g.position, g.length);

        if (s.lastGaps.size() > RecorderStatus::lastGapsShown)
            s.lastGaps.erase (s.lastGaps.begin());
    }
}

void RecorderCore::fillDiskPart (DiskStatus& s)
{
    s.bufferFill = state == TakeState::recording ? engine.getBufferFill() : 0.0f;
    s.highestBufferFill = hadTake ? engine.getHighestBufferFill() : 0.0f;

    if (const auto key = std::make_tuple (ticked.size(), device.getSampleRate(), engine.getPreRecordBytes()); key != shownBufferKey)
    {
        // The key belongs to the core, not to s: the text is written only when the key changes,
        // which relies on s being the same reused status on each tick.
        shownBufferKey = key;
        s.bufferSize = diskbuffer::sizeText (ticked.size(), device.getSampleRate(), engine.getPreRecordBytes());
    }

    s.diskFolder = diskFolder;
    s.freeBytes = freeBytes;
}

void RecorderCore::fillCardPart (CardStatus& s) const
{
    // Running until its result is in: never "done" beside the last check's figures.
    s.cardCheckRunning = cardCheck.isRunning() || cardCheckPending;
    // watchCardCheck() sets the text and the verdict together and clears cardCheckPending before
    // it publishes.
    s.cardCheck = cardCheckText;
    s.cardKeepsUp = cardCheckKeepsUp;
}

// Builds the status into `next` and publishes a copy when it shows something new.
void RecorderCore::publish (bool evenIfUnchanged)
{
    auto& s = next;

    // The pre-record's cost is made again where what it depends on changed
    // since the last tick: compared with what `next` held, before it changes.
    fillSetupPart (s, (int) s.inputs.size(), s.sampleRate, s.tickedCount());
    fillDevicePart (s);
    fillInputsPart (s);
    fillTakePart (s);
    fillDiskPart (s);
    fillCardPart (s);

    if (! (static_cast<const GroupStatus&> (s) == groupView))
        static_cast<GroupStatus&> (s) = groupView;

    if (! evenIfUnchanged && s.showsTheSame (*current))
        return;

    // Done only past the return above: a tick that publishes nothing must not drop a peak that
    // clients have not seen.
    device.forgetPeaksForStatus();

    s.number = current->number + 1;
    publishedMillis = juce::Time::getMillisecondCounter();
    // Clients get a copy, as the next tick writes over s.
    current = std::make_shared<const RecorderStatus> (s);

    // A listener may call back into the core and publish again, which replaces current; this
    // second owner keeps the status alive until the last listener returns.
    const auto snapshot = current;
    callListeners ([&] (Listener& l) { l.recorderStatusChanged (*snapshot); });
}
