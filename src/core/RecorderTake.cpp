// The recorder core's take: Record and its checks, Stop, markers, the watch
// of a running take (dropouts, gaps, the device's silence, failures of the
// disk), a take that goes on after a loss, the card check between takes, and
// the mending of a take a crash cut short.
#include "core/RecorderCore.h"

#include "logic/ClockHealth.h"
#include "logic/DiskBuffer.h"
#include "logic/StatusText.h"
#include "logic/TakeFolder.h"
#include "engine/TakeRecovery.h"

#include <ctime>

juce::File RecorderCore::takeFolderFor (const juce::String& p) const
{
    return juce::File (juce::File::createLegalPathName (folderPath + "/" + p));
}

// Every file of a take in the folder: its recordings, whatever inputs they
// came from, and its log.
static juce::Array<juce::File> takeFilesIn (const juce::File& folder, const juce::String& prefix)
{
    juce::Array<juce::File> found;

    if (! folder.isDirectory())
        return found;

    juce::StringArray names;

    for (const auto& entry : juce::RangedDirectoryIterator (folder, false, "*", juce::File::findFiles))
        names.add (entry.getFile().getFileName());

    for (const auto& name : takeplan::takeFilesAmong (names, folder.getFileName(), prefix))
        found.add (folder.getChildFile (name));

    found.sort();
    return found;
}

RecorderCore::Result RecorderCore::record (WhenTaken whenTaken)
{
    if (isInGroup() && state == TakeState::idle && ! closingForExit)
        return group->record();

    return startTake (whenTaken, nullptr);
}

juce::int64 RecorderCore::wallClockMicros()
{
    timespec now {};
    ::clock_gettime (CLOCK_REALTIME, &now);
    return (juce::int64) now.tv_sec * 1000000 + now.tv_nsec / 1000;
}

RecorderCore::Result RecorderCore::recordAt (const GroupTake& groupTake)
{
    if (state != TakeState::idle)
        return startTake (WhenTaken::newTake, &groupTake);   // refused, saying why

    resumeFolder = takeFolderFor (takeplan::takeName (takefolder::prefixOf (groupTake.prefix), groupTake.takeNumber));
    const auto result = startTake (WhenTaken::newTake, &groupTake);
    resumeFolder = juce::File();
    return result;
}

RecorderCore::Result RecorderCore::startTake (WhenTaken whenTaken, const GroupTake* groupTake, LateJoin* join)
{
    if (const auto why = whyNoTakeStarts (join); why.isNotEmpty())
        return Result::refused (why);

    const auto p = takefolder::prefixOf (groupTake != nullptr ? groupTake->prefix : prefix);
    auto folder = resumeFolder != juce::File() ? resumeFolder : takeFolderFor (p);

    if (auto chosen = chooseTakeFolder (folder, p, whenTaken, join != nullptr ? join->part : 1); ! chosen)
        return chosen;

    if (const auto why = roomRefusalFor (folder); why.isNotEmpty())
        return Result::refused ("Unable to write on disk.\n" + why);

    const bool folderExisted = folder.isDirectory();

    if (const auto created = folder.createDirectory(); created.failed())
        return Result::refused ("Unable to write on disk.\nThe folder " + folder.getFullPathName()
                                + " could not be made: " + created.getErrorMessage());

    auto take = planTake (folder, p, groupTake, join);
    beginTakeLog (take, groupTake, join, folder);
    const auto logFile = folder.getChildFile (TakeLog::partFileName (join != nullptr ? join->part : 1));

    if (! writeTakeLog (take, logFile))
    {
        if (! folderExisted)
            folder.deleteRecursively();

        return Result::refused ("Unable to write on disk.\nThe take's log " + logFile.getFullPathName() + " could not be written.");
    }

    listedDropouts = 0;
    listedGaps = 0;
    const auto failedFiles = engine.start (take);

    if (! engine.hasOpenFiles())
    {
        logFile.deleteFile();

        if (! folderExisted)
            folder.deleteRecursively();

        updatePreRecord();
        return Result::refused ("Unable to write on disk.\nNone of the take's files could be written:\n"
                                + failedFiles.joinIntoString ("\n"));
    }

    takeBegan (take, groupTake, join, folder);
    noteUnopenedFiles (failedFiles);
    watch.takeStarted();
    checkDisk (true);
    publishStatus();

    tell (RecorderEvent::Kind::takeStarted, {}, {}, false);

    if (! failedFiles.isEmpty())
        tell (RecorderEvent::Kind::filesNotRecorded, "Warning",
              "These files could not be written, their channels are not recorded:\n" + failedFiles.joinIntoString ("\n"));

    return Result::ok();
}

// Why no take can start now; empty when one can. A late join learns the
// frame its device takes in now.
juce::String RecorderCore::whyNoTakeStarts (LateJoin* join)
{
    if (closingForExit)
        return "The recorder is closing.";

    if (state != TakeState::idle)
        return busyReason (state);

    if (device.getDevice() == nullptr || device.getNumInputs() == 0 || device.getSampleRate() <= 0.0)
        return "No audio device is open: choose one first.";

    if (ticked.isEmpty())
        return "No input is ticked: tick the inputs to record.";

    watch.followBlocks();

    if (watch.deliversNothing())
        return "The audio device \"" + device.getItem() + "\" delivers no audio: its source is gone, or its sound server "
               "(jackd or PipeWire) stopped. It is opened again as soon as it is back.";

    if (cardCheck.isRunning())
        return "The card check is running: Record once it has finished, in a few seconds.";

    if (folderPath.isEmpty())
        return "Unable to write on disk.\nNo recording folder is set: choose one with \"Change folder\".";

    if (! juce::File::isAbsolutePath (folderPath))
        return "Unable to write on disk.\nThis is not a full path to a folder.";

    if (const auto away = folderAwayReason(); away.isNotEmpty())
        return away;

    if (join != nullptr && ! findJoinFrame (*join))
        return "The audio device \"" + device.getItem() + "\" has delivered no audio yet.";

    return {};
}

// The folder holds a take (any of its files, or its log): it is never
// mixed with this one (a late join's next part goes on beside its own).
RecorderCore::Result RecorderCore::chooseTakeFolder (juce::File& folder, const juce::String& takePrefix, WhenTaken whenTaken, int part)
{
    const auto existing = takeFilesIn (folder, takePrefix);
    juce::StringArray names;

    for (auto& f : existing)
        names.add (f.getFullPathName());

    switch (takeplan::folderUse (! existing.isEmpty(), part, whenTaken))
    {
        case takeplan::FolderUse::asIs:
            break;

        case takeplan::FolderUse::refused:
            return Result::refused ("Files of a take are already in " + folder.getFullPathName() + ".", names);

        case takeplan::FolderUse::nextFree:
            folder = takefolder::firstFree (juce::File (folderPath), takePrefix);
            break;

        case takeplan::FolderUse::emptied:
            for (auto& f : existing)
                if (! f.deleteFile())
                    return Result::refused ("Unable to write on disk.\n" + f.getFullPathName() + " could not be replaced.", names);
            break;
    }

    return Result::ok();
}

// Too little room is said now, not found out after the first seconds
// (the nearest folder of the take's path that exists: its volume).
juce::String RecorderCore::roomRefusalFor (const juce::File& folder) const
{
    auto existing = folder;

    while (! existing.isDirectory() && existing.getParentDirectory() != existing)
        existing = existing.getParentDirectory();

    const auto perSecond = (double) bitsPerSample / 8.0 * device.getSampleRate() * ticked.size();
    return diskbuffer::roomRefusal (existing.getBytesFreeOnVolume(), perSecond);
}

// The take as the engine starts it: its plan, and what the device and the
// disk say of it. A group's take begins with the frame the device took in
// at the group's instant, where the device's timing is known (see
// deviceFrameAt()); a late join with the frame it took in when it joined.
RecordingEngine::Take RecorderCore::planTake (const juce::File& folder, const juce::String& takePrefix,
                                              const GroupTake* groupTake, const LateJoin* join)
{
    const auto rate = device.getSampleRate();
    const auto latency = device.getDevice()->getInputLatencyInSamples();

    takeplan::Request request;
    request.folder = folder;
    request.prefix = takePrefix;
    request.ticked = ticked;
    request.inputNames = namesOfInputs;
    request.namesInFileNames = namesInFileNames;
    request.sampleRate = rate;
    request.preRecordSeconds = preRecordSeconds;

    if (groupTake != nullptr)
        request.fileNameTag = groupTake->fileNameTag;

    if (join != nullptr)
    {
        request.part = join->part;
        request.at = takeplan::Beginning { join->micros, join->frame };
    }
    else if (groupTake != nullptr)
    {
        request.at = takeplan::Beginning { groupTake->instantMicros,
                                           deviceFrameAt (groupTake->instantMicros, rate, latency).value_or (-1) };
    }

    auto take = takeplan::take (request);
    take.inputLatencyFrames = latency;
    take.bitsPerSample = bitsPerSample;
    take.note = takeNoteFile;
    take.bufferFrames = diskbuffer::framesFor (ticked.size(), rate, engine.getPreRecordBytes());
    take.maxFileBytes = RecordingEngine::fileSizeLimitFor (folder);   // FAT32: files go on in parts
    return take;
}

// What the take's log says before its first sample: when, from what, on
// which board, and its files.
void RecorderCore::beginTakeLog (const RecordingEngine::Take& take, const GroupTake* groupTake, const LateJoin* join,
                                 const juce::File& folder)
{
    takeLog = {};
    takeLog.started = juce::Time::getCurrentTime();

    // A take that goes on after the device came back says from where.
    if (resumingTake)
    {
        const auto gap = takeLog.started - lostAt;
        takeLog.follows = lostTakeName + ", which " + lostCause + " ended at "
                          + lostAt.formatted ("%H:%M:%S") + " (a gap of "
                          + juce::String (gap.inSeconds(), 1) + " s)";
    }
    else if (join != nullptr)
        takeLog.follows = joinedText (*groupTake, *join, folder, take.sampleRate);

    takeLog.device = device.getItem();
    takeLog.sampleRate = take.sampleRate;
    takeLog.bitsPerSample = take.bitsPerSample;
    takeLog.clock = clockhealth::now().text();

    if (groupTake != nullptr)
        takeLog.board = groupTake->board.substring (0, 120);

    for (size_t k = 0; k < take.files.size(); ++k)
        takeLog.files.push_back ({ take.files[k], take.slotChannels[k], true, 0, -1, take.slotNames[k] });
}

// The log is made with all the room it can need before the first sample:
// a full disk later cannot leave the take without one. The engine's disk
// thread keeps it from there.
bool RecorderCore::writeTakeLog (RecordingEngine::Take& take, const juce::File& logFile)
{
    auto logOutput = std::make_shared<TakeLogFile>();

    if (! logOutput->create (logFile, takeLog.toText(), takeLog.room()))
        return false;

    take.logFile = logOutput;
    take.log = takeLog;
    return true;
}

// The engine records the take: the core's state of a running take.
void RecorderCore::takeBegan (const RecordingEngine::Take& take, const GroupTake* groupTake, const LateJoin* join,
                              const juce::File& folder)
{
    followDeviceClock();  // the blocks from before the take are none of its rate's
    state = TakeState::recording;
    deviceRate = {};
    frameShortfall = FrameShortfall (take.sampleRate);
    pendingStop = {};
    framesMissing = 0;
    groupTakeStartMicros = -1;
    groupStartNote = {};

    if (groupTake != nullptr)
        noteGroupStart (*groupTake, take, join);

    waitingForFolder = false;
    hadTake = true;
    failureReported = false;
    takeEnding = {};
    takeFolder = folder;
    takeLog.preRecorded = engine.getPreRecordedFrames();

    // Record pressed again: what ended the last take is past news.
    if (! resumingTake)
        takeProblem = {};
}

// An input whose file could not be opened is not recorded: it must not look armed.
void RecorderCore::noteUnopenedFiles (const juce::StringArray& failedFiles)
{
    notRecorded.clear();
    takeFiles.clear();

    for (auto& f : takeLog.files)
    {
        f.opened = ! failedFiles.contains (f.file.getFullPathName());

        if (f.opened)
        {
            takeFiles.add (f.file.getFullPathName());
        }
        else
        {
            notRecorded.add (f.inputChannel);
            ticked.removeFirstMatchingValue (f.inputChannel);
        }
    }
}

RecorderCore::Result RecorderCore::stop (const juce::String& ending)
{
    if (isInGroup() && state == TakeState::recording)
        return group->stop (ending);

    return stopHere (ending);
}

RecorderCore::Result RecorderCore::stopHere (const juce::String& ending)
{
    if (state != TakeState::recording)
        return Result::refused ("No take is running." + (takeProblem.isNotEmpty() ? " " + takeProblem : juce::String()));

    endTake (ending);
    return Result::ok();
}

// The frame the device took in at an instant of the wall clock: on the
// monotonic clock the block moments are on, later by the device's input
// latency (its frames come in that much after they were taken). None while
// the device's timing is not known yet.
std::optional<juce::int64> RecorderCore::deviceFrameAt (juce::int64 instantMicros, double rate, int latencyFrames, double minSpan)
{
    const auto wallNow = wallClockMicros();
    timespec mono {};
    ::clock_gettime (CLOCK_MONOTONIC, &mono);
    const double monoNow = (double) mono.tv_sec + (double) mono.tv_nsec * 1.0e-9;
    const double instant = monoNow - (double) (wallNow - instantMicros) * 1.0e-6 + juce::jmax (0, latencyFrames) / rate;
    followDeviceClock();

    if (const auto frame = deviceClock.frameAt (instant, rate, minSpan))
        return juce::jmax ((juce::int64) 0, (juce::int64) std::llround (*frame));

    return std::nullopt;
}

RecorderCore::Result RecorderCore::stopAt (const juce::String& ending, juce::int64 instantMicros)
{
    if (state != TakeState::recording)
        return Result::refused ("No take is running." + (takeProblem.isNotEmpty() ? " " + takeProblem : juce::String()));

    // A group's take: its length is the time from its first sample to the
    // instant at the device's pace, less what went missing. Every board of
    // the group counts from the same instants, so that the takes hold the
    // same frames where their devices run at one rate. The pace is the
    // nominal rate unless the rate measured over a long enough take is
    // clearly off it (over a few seconds the fit is less exact than a
    // device's crystal). Else the frame the device took in at the instant.
    juce::int64 samples = -1;
    followDeviceClock();

    if (groupTakeStartMicros >= 0)
    {
        auto rate = takeLog.sampleRate;

        if (const auto measured = deviceRate.rate (stopPaceSpanSeconds);
            measured && std::abs (RateFit::ppm (*measured, rate)) > stopPacePpm && std::abs (*measured / rate - 1.0) < 0.005)
            rate = *measured;

        samples = (juce::int64) std::llround ((double) (instantMicros - groupTakeStartMicros) * 1.0e-6 * rate) - framesMissing;
    }
    else if (auto* audioDevice = device.getDevice())
    {
        if (const auto frame = deviceFrameAt (instantMicros, takeLog.sampleRate, audioDevice->getInputLatencyInSamples()))
            samples = engine.takePositionOf (*frame);
    }

    // Where the device's timing is not known, or the instant lies further
    // ahead than a clock off by a little explains, the take ends now.
    if (samples < 0 || samples > engine.getSamplesRecorded() + (juce::int64) (2.0 * takeLog.sampleRate))
        return stopHere (ending);

    const auto late = (double) (wallClockMicros() - instantMicros) * 1.0e-6;
    pendingStop = { ending + "; the take ends at " + instantText (instantMicros) + ", with its sample " + juce::String (juce::jmax ((juce::int64) 0, samples))
                        + (late >= 0.5 ? " (this board heard the Stop " + juce::String (late, 1) + " s later)" : juce::String()),
                    juce::jmax ((juce::int64) 0, samples) };

    if (late >= 0.5)
        groupNews ("The group's Stop came " + juce::String (late, 1) + " s late: the take ends at its instant, " + instantText (instantMicros) + ".");

    // The instant may still be to come here: the take records on until then.
    if (engine.getSamplesRecorded() >= pendingStop.samples)
        endAtPendingStop();

    return Result::ok();
}

void RecorderCore::endAtPendingStop()
{
    const auto ending = pendingStop.ending;
    engine.endAt (pendingStop.samples);
    pendingStop = {};
    endTake (ending);
}

bool RecorderCore::closeForExit (const juce::String& ending)
{
    closingForExit = true;

    if (state == TakeState::recording)
        endTake (ending);

    return state == TakeState::idle;
}

// Ends the running take: no audio reaches it once this returns, and the disk
// thread closes its files in the background (finalising). The ending goes
// to the disk thread first: it writes it into the log at once, and again
// with what the files hold once they are closed.
void RecorderCore::endTake (const juce::String& ending)
{
    pendingStop = {};

    if (takeEnding.isEmpty())
        takeEnding = ending;

    // The device's real rate over the take, once it spans a few seconds.
    followDeviceClock();

    if (const auto rate = deviceRate.rate (minRateSpanSeconds); rate && takeLog.sampleRate > 0.0)
        takeLog.measuredRate = RateFit::describe (*rate, takeLog.sampleRate) + " (against the system clock, over "
                               + juce::String (juce::roundToInt (deviceRate.spanSeconds())) + " s)";

    takeLog.ending = takeEnding;
    engine.updateLog (takeLog);
    engine.stop();
    state = TakeState::finalising;

    watchTake();   // the last dropouts the callback noted
    publishStatus();
    tell (RecorderEvent::Kind::takeEnded, {}, {}, false);
}

RecorderCore::Result RecorderCore::addMarker (const juce::String& typedLabel)
{
    if (isInGroup() && state == TakeState::recording)
        return group->addMarker (typedLabel);

    return addMarkerAt (typedLabel, -1);
}

RecorderCore::Result RecorderCore::markerAt (const juce::String& label, juce::int64 instantMicros)
{
    if (state != TakeState::recording || groupTakeStartMicros < 0)
        return addMarkerAt (label, -1);

    const auto position = (juce::int64) std::llround ((double) (instantMicros - groupTakeStartMicros) * 1.0e-6 * takeLog.sampleRate);
    return addMarkerAt (label, juce::jlimit ((juce::int64) 0, engine.getSamplesRecorded(), position));
}

RecorderCore::Result RecorderCore::addMarkerAt (const juce::String& typedLabel, juce::int64 position)
{
    if (state != TakeState::recording)
        return Result::refused ("No take is running: a marker goes into a take."
                                + (takeProblem.isNotEmpty() ? " " + takeProblem : juce::String()));

    if ((int) takeLog.markers.size() >= TakeLog::maxMarkers)
        return Result::refused ("The take has " + juce::String (TakeLog::maxMarkers) + " markers, the most it can keep.");

    // One line of text, as short as the log's room for it.
    juce::String label;

    for (auto p = typedLabel.getCharPointer(); ! p.isEmpty(); ++p)
        label += *p < 32 || *p == 127 ? juce::String (" ") : juce::String::charToString (*p);

    label = label.trim().substring (0, TakeLog::maxMarkerLabelLength).trim();

    if (label.isEmpty())
        label = "Marker " + juce::String ((int) takeLog.markers.size() + 1);

    // Where the take is now: what the files hold and the FIFO still keeps.
    takeLog.markers.push_back ({ position >= 0 ? position : engine.getSamplesRecorded(), juce::Time::getCurrentTime(), label });
    engine.updateLog (takeLog);
    publishStatus();
    tell (RecorderEvent::Kind::markerAdded, {}, label, false);
    return Result::ok();
}

// During a take: the dropouts the callback noted (each once), the overs the
// disk thread counted, and the device's silence. The log's file is the disk
// thread's.
void RecorderCore::watchTake()
{
    const int dropouts = engine.getDropoutCount();
    const int noted = juce::jmin (dropouts, maxListedDropouts);

    // Listed by place: a suspected one is noted once its stretch has ended,
    // one found by the clock a moment after it.
    if (listedDropouts != noted)
    {
        std::vector<TakeLog::DropoutDetail> places;

        for (int i = 0; i < noted; ++i)
            places.push_back (engine.getDropout (i));

        takeLog.setDropouts (std::move (places), dropouts - noted);
        listedDropouts = noted;
    }

    takeLog.unlistedDropouts = dropouts - noted;
    takeLog.samples = engine.getSamplesRecorded();

    // Gaps: each once it has ended (the next one began, or the take did).
    const int gaps = engine.getGapCount();
    const int endedGaps = state == TakeState::recording ? gaps - 1 : gaps;

    while (listedGaps < endedGaps)
    {
        if (listedGaps >= gaps - RecordingEngine::gapRingSize && takeLog.gaps.size() < (size_t) TakeLog::maxListedGaps)
            takeLog.gaps.push_back (engine.getGap (listedGaps));

        ++listedGaps;
    }

    takeLog.gapCount = gaps;
    takeLog.gapSamples = engine.getGapFrames();

    for (size_t k = 0; k < takeLog.files.size(); ++k)
        takeLog.files[k].overs = engine.getOvers (k);

    if (state != TakeState::recording)
        return;

    if (pendingStop.samples >= 0 && engine.getSamplesRecorded() >= pendingStop.samples)
    {
        endAtPendingStop();
        return;
    }

    watch.watchTake();   // a device that is lost ends the take
}

// The moments of the device's blocks since the last look: where its frames
// lie on the clock, and during a take pairs for the fit of its rate.
void RecorderCore::followDeviceClock()
{
    DeviceSession::BlockTime blocks[256];

    for (int n; (n = device.takeBlockTimes (blocks, (int) std::size (blocks))) > 0;)
    {
        for (int i = 0; i < n; ++i)
        {
            deviceClock.add (blocks[i].frames, blocks[i].seconds);
            watch.noteBlock (blocks[i]);

            if (state == TakeState::recording)
            {
                if (const auto found = frameShortfall.add (blocks[i].frames, blocks[i].seconds))
                    noteShortfall (*found);

                // As if the missing frames had come: the device's own pace.
                deviceRate.add (blocks[i].seconds, (double) (blocks[i].frames + framesMissing));
            }
        }
    }
}

// Frames that did not come, where the device said nothing of them: a
// dropout with its length. One the device did report near there (its
// dropout counter, as JACK's xruns) is the same one, not another.
void RecorderCore::noteShortfall (const FrameShortfall::Found& found)
{
    framesMissing += found.missing;
    const auto position = engine.takePositionOf (found.frame);

    if (position < 0)
        return;

    const auto near = found.missing + 2 * (juce::int64) std::llround (device.getSampleRate() * 0.1);

    for (int i = 0, n = juce::jmin (engine.getDropoutCount(), maxListedDropouts); i < n; ++i)
        if (std::abs (engine.getDropoutPosition (i) - position) <= near)
            return;

    engine.noteFoundDropout (position, found.missing);
}

// The device watch found the device lost during the take.
void RecorderCore::endLostTake (const juce::String& ending, const juce::String& whatNext)
{
    const auto item = device.getItem();

    if (watch.keepsDeviceOpen())
    {
        lostTakeName = takeFolder.getFileName();
        lostAt = juce::Time::getCurrentTime();
    }

    endTake (ending);
    closeDevice();
    tell (RecorderEvent::Kind::deviceStopped, "Audio device stopped",
          "The audio device \"" + item + "\" stopped. The recording was stopped after " + current->elapsedText()
              + "; its files are complete up to there.\n" + whatNext);
}

// The device back delivers audio at its rate: the take its loss ended goes on.
void RecorderCore::resumeLostTake()
{
    resumingTake = true;
    resumeTakeWhenFolderBack();
}

// The disk fell behind, or a write failed (a full disk), during the take or
// while its files were being closed.
void RecorderCore::checkFailure()
{
    if (engine.failure() == RecordingEngine::Failure::none || failureReported)
        return;

    failureReported = true;
    const auto reason = engine.getWriteFailureText();
    const auto folder = takeFolder.getFullPathName();

    // The engine's words for it: its disk thread writes them into the log,
    // also when the failure came while the files were being closed.
    takeEnding = engine.getFailureEnding();
    takeProblem = takeEnding.substring (0, 1).toUpperCase() + takeEnding.substring (1) + ".";

    if (engine.failure() == RecordingEngine::Failure::filesRemoved)
    {
        // With keep recording, the recording goes on in a new take as soon
        // as this one's files are closed.
        const bool recording = state == TakeState::recording;
        resumeAfterRemoval = recording && (keepRecording || keepRecordingForRun);

        if (resumeAfterRemoval)
        {
            lostTakeName = takeFolder.getFileName();
            lostAt = juce::Time::getCurrentTime();
            takeEnding << "; the recording goes on in a new take";
        }

        tell (RecorderEvent::Kind::filesRemoved, "Files removed",
              takeProblem + (! recording ? juce::String()
                                         : "\nThe recording was stopped after " + current->elapsedText()
                                               + (resumeAfterRemoval ? " and goes on in a new take." : ".")));
    }
    else if (engine.failure() == RecordingEngine::Failure::fellBehind)
    {
        tell (RecorderEvent::Kind::diskTooSlow, "Disk write error",
              "There was an error while writing on disk.\nMake sure your disk is fast enough to record "
                  + juce::String ((int) engine.getFiles().size()) + " channels.");
    }
    else if (engine.wasDiskFull())
    {
        tell (RecorderEvent::Kind::diskFull, "Disk full",
              "The disk is full. The recording was stopped; its files are complete up to there.\nFolder: " + folder);
    }
    else
    {
        tell (RecorderEvent::Kind::diskWriteError, "Disk write error",
              "A write to the disk failed" + (reason.isNotEmpty() ? " (" + reason + ")" : juce::String())
                  + ". The recording was stopped; its files are complete up to there.\nFolder: " + folder);
    }

    if (state == TakeState::recording)
        endTake (takeEnding);
    else
        takeLog.ending = takeEnding;
}

// Keep recording: a take whose files were removed goes on in a new take as
// soon as they are closed, in <prefix>-N past the removed one (made under the
// recording folder; the recording folder itself is never made for it).
void RecorderCore::goOnAfterRemoval()
{
    resumeAfterRemoval = false;

    if (closingForExit)
        return;

    const juce::File recordingFolder (folderPath);
    auto result = Result::refused ("The recording folder " + folderPath + " is not there any more.");

    if (recordingFolder.isDirectory())
    {
        const auto p = takefolder::prefixOf (prefix);
        auto n = juce::jmax (2, takefolder::takeNumber (lostTakeName, p) + 1);

        while (recordingFolder.getChildFile (p + "-" + juce::String (n)).exists())
            ++n;

        resumeFolder = recordingFolder.getChildFile (p + "-" + juce::String (n));
        resumingTake = true;
        lostCause = "the removal of its files";
        result = startTake (WhenTaken::newTake, nullptr);
        resumingTake = false;
        lostCause = "the loss of the audio device";
        resumeFolder = juce::File();
    }

    if (! result)
        tell (RecorderEvent::Kind::filesRemoved, "Error", "The take did not go on: " + result.reason);
}

// The take a lost device ended goes on once the device is back; while the
// recording folder is away (its stick is not in), it goes on once that is
// back too.
void RecorderCore::resumeTakeWhenFolderBack()
{
    checkDisk (true);

    if (folderAway)
    {
        if (! waitingForFolder)
            tell (RecorderEvent::Kind::waitingForFolder, "Waiting for the recording folder",
                  folderProblemText + " The take goes on as soon as it is back.", false);

        waitingForFolder = true;
        return;
    }

    waitingForFolder = false;
    resumingTake = true;
    const auto result = startTake (WhenTaken::newTake, nullptr);
    resumingTake = false;

    if (! result)
        tell (RecorderEvent::Kind::deviceReopened, "Error", "The take did not go on: " + result.reason);
}

RecorderCore::Result RecorderCore::checkCard()
{
    if (state != TakeState::idle)
        return Result::refused (busyReason (state));

    if (cardCheck.isRunning())
        return Result::refused ("The card check is already running.");

    if (const auto problem = folderProblem (folderPath); problem.isNotEmpty())
        return Result::refused ("The disk cannot be checked: " + problem);

    // The folder itself, or the nearest one of its path that exists (the
    // take makes the rest).
    auto folder = juce::File (folderPath);

    while (! folder.isDirectory() && folder.getParentDirectory() != folder)
        folder = folder.getParentDirectory();

    cardCheckFor.inputs = ticked.size();
    cardCheckFor.rate = device.getSampleRate();
    cardCheckFor.bits = bitsPerSample;
    const auto bufferFrames = diskbuffer::framesFor (ticked.size(), device.getSampleRate(), engine.getPreRecordBytes());
    cardCheckFor.bufferSeconds = device.getSampleRate() > 0.0 ? bufferFrames / device.getSampleRate() : (double) diskbuffer::defaultSeconds;

    if (! cardCheck.start (folder))
        return Result::refused ("The card check is already running.");

    cardCheckPending = true;
    publishStatus();
    return Result::ok();
}

void RecorderCore::watchCardCheck()
{
    if (! cardCheck.isFinished() || cardCheck.isRunning())
        return;

    const auto r = cardCheck.getResult();

    if (! r.finished)
        return;

    const bool judged = r.error.isEmpty() && ! r.tooLittleRoom;
    const auto text = r.error.isNotEmpty() ? "The card check could not write in the folder: " + r.error
                    : r.tooLittleRoom      ? diskbuffer::cardRoomText (r.freeBytes, CardCheck::minFreeBytes)
                                           : diskbuffer::cardCheckText (r.bytesPerSecond, r.longestStallSeconds, cardCheckFor.inputs,
                                                                        cardCheckFor.rate, cardCheckFor.bits, cardCheckFor.bufferSeconds);

    cardCheckPending = false;
    cardCheckText = text;
    cardCheckKeepsUp = judged && diskbuffer::cardKeepsUp (r.bytesPerSecond, r.longestStallSeconds, cardCheckFor.inputs,
                                                          cardCheckFor.rate, cardCheckFor.bits, cardCheckFor.bufferSeconds);
    publishStatus();
    tell (RecorderEvent::Kind::cardChecked, "Card check", text, ! cardCheckKeepsUp);
}

//==============================================================================
// A take that did not finish (the program was killed, the power went) left
// its note: its files' headers are brought up to the audio on disk.
void RecorderCore::recoverInterruptedTake()
{
    // The note of the last take, and those kept from earlier starts whose
    // files were not there then (TakeInProgress-2.txt, ...).
    juce::Array<juce::File> notes;

    for (const auto& entry : juce::RangedDirectoryIterator (settingsFolder, false, "TakeInProgress*.txt", juce::File::findFiles))
        notes.add (entry.getFile());

    notes.sort();

    for (auto& note : notes)
    {
        juce::StringArray lines;
        juce::File log, waitingFolder;

        for (auto& r : takerecovery::recover (note, &log, &waitingFolder))
            lines.add (r.file.getFullPathName() + ": "
                       + (r.frames >= 0 ? status::elapsedText ((juce::uint32) ((double) r.frames * 1000.0 / juce::jmax (1.0, r.sampleRate)))
                                        : juce::String ("could not be mended")));

        if (waitingFolder != juce::File())
        {
            // Kept under a name of its own: the next take's note must not replace it.
            if (note == takeNoteFile)
                note.moveFileTo (takeNoteFile.getNonexistentSibling (false));

            tell (RecorderEvent::Kind::takeRecovered, "Take not mended yet",
                  "A take was cut short (the program was stopped by force, or the power went), and its files are "
                  "not there now:\n" + waitingFolder.getFullPathName()
                      + "\nIf they are on a disk that is not connected or mounted, connect it and start the program "
                        "again: the take is mended then.");
            continue;
        }

        if (lines.isEmpty())
            continue;

        tell (RecorderEvent::Kind::takeRecovered, "Take recovered",
              "The last take was cut short (the program was stopped by force, or the power "
              "went). Its files now hold all the audio that reached the disk:\n" + lines.joinIntoString ("\n")
                  + (log != juce::File() ? "\nIts log says so: " + log.getFullPathName() : juce::String()),
              false);
    }
}
