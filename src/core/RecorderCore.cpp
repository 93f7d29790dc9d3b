// The recorder core: its life, the device and the choice of what to record
// (ticks, names, folder, resolution, pre-record), and the timer that watches
// everything (the device through its DeviceWatch).
#include "core/RecorderCore.h"
#include "core/FolderVolume.h"

#include "logic/PreRecord.h"
#include "logic/StatusText.h"
#include "logic/TakeFolder.h"

#include <thread>

//==============================================================================
juce::File RecorderCore::defaultSettingsFolder()
{
    return juce::File::getSpecialLocation (juce::File::userApplicationDataDirectory).getChildFile ("Orlenzia").getChildFile ("Veltra Recorder");
}

juce::File RecorderCore::defaultRecordingFolder()
{
    return juce::File::getSpecialLocation (juce::File::userDocumentsDirectory).getChildFile ("Orlenzia").getChildFile ("Veltra Recorder");
}

RecorderCore::RecorderCore (const juce::File& settings, const juce::File& defaultRecordingFolder)
    : device (engine),
      folderPath (defaultRecordingFolder.getFullPathName()),
      defaultFolder (defaultRecordingFolder),
      settingsFolder (settings),
      settingsFile (settings.getChildFile ("Settings.xml")),
      takeNoteFile (settings.getChildFile ("TakeInProgress.txt")),
      current (std::make_shared<RecorderStatus>())
{
    if (! defaultRecordingFolder.exists())
        defaultRecordingFolder.createDirectory();

    checkDisk (true);
    publishStatus();
    startTimer (watchIntervalMs);
}

RecorderCore::~RecorderCore()
{
    stopTimer();

    // The program ends the take first and waits for its `finalised` event
    // (closeForExit()), so this finds no file open. A core destroyed with a
    // take still running (a test) ends it here; no callback reaches the
    // engine once the device is closed.
    if (state == TakeState::recording)
    {
        takeEnding = "the recorder was closed";
        takeLog.ending = takeEnding;
        engine.updateLog (takeLog);
        engine.stop();
    }

    device.close();

    // Files still being closed are given a moment (a take's last second
    // takes milliseconds), and else are left to close on a thread of their
    // own, which keeps the engine until they are: the thread that destroys
    // the core never waits for a disk that stalls.
    if (engine.isFinalising() && ! engine.waitUntilFinalised (finishAtExitMs))
        std::thread ([closing = std::move (ownedEngine)]() mutable { closing.reset(); }).detach();   // its destructor waits
}

juce::String RecorderCore::busyReason (TakeState state)
{
    return state == TakeState::recording ? "A take is running: stop it first."
                                         : "The last take's files are still being closed.";
}

RecorderCore::Result RecorderCore::rescanDevices()
{
    if (state != TakeState::idle)
        return Result::refused (busyReason (state));

    device.probeAlsaInputs();
    device.buildList();

    if (device.getItem().isNotEmpty() && ! device.getList().contains (device.getItem()))
        closeDevice();

    publishStatus();
    return Result::ok();
}

void RecorderCore::closeDevice()
{
    if (state == TakeState::recording)
        endTake ("the audio device was closed");

    device.close();
    ticked.clear();
    updatePreRecord();
    publishStatus();
}

RecorderCore::Result RecorderCore::openDevice (const juce::String& chosenItem, double requestedRate)
{
    return openDevice (chosenItem, requestedRate, true);
}

RecorderCore::Result RecorderCore::openDevice (const juce::String& chosenItem, double requestedRate, bool tellFailure)
{
    const auto item = chosenItem;   // a copy: the caller may pass the open item itself

    if (state != TakeState::idle)
        return Result::refused (busyReason (state));

    const bool sameDevice = item == device.getItem() && device.getNumInputs() > 0;
    const auto keptTicks = ticked;
    ticked.clear();

    if (const auto reason = device.open (item, requestedRate); reason.isNotEmpty())
    {
        publishStatus();

        if (item.isNotEmpty() && tellFailure)
            tell (RecorderEvent::Kind::deviceCannotOpen, "Error", reason);

        return Result::refused (reason);
    }

    // The same device again (a new rate): the ticks stay. A device that
    // stopped and is back gets the ticks it had (see DeviceWatch).
    const auto ticksWhenLost = watch.deviceOpened (item);
    const int numInputs = device.getNumInputs();

    if (sameDevice)
        for (int ch : keptTicks)
            if (ch < numInputs)
                ticked.addIfNotAlreadyThere (ch);

    for (int ch : ticksWhenLost)
        if (ch < numInputs)
            ticked.addIfNotAlreadyThere (ch);

    ticked.sort();
    updatePreRecord();
    publishStatus();
    return Result::ok();
}

// The device watch opens the device it waited for: its failure to open is
// told by the watch, once per wait.
DeviceWatch::Core::Reopened RecorderCore::reopenDevice (const juce::String& item, double sampleRate)
{
    const auto opened = openDevice (item, sampleRate, false);
    return { opened.accepted, opened.reason };
}

RecorderCore::Result RecorderCore::setSampleRate (double rate)
{
    if (state != TakeState::idle)
        return Result::refused (busyReason (state));

    if (device.getNumInputs() == 0)
        return Result::refused ("No audio device is open.");

    if (rate == device.getSampleRate())
        return Result::ok();

    return openDevice (device.getItem(), rate);
}

//==============================================================================
RecorderCore::Result RecorderCore::setTicked (int input, bool shouldBeTicked)
{
    if (state == TakeState::recording)
        return Result::refused (busyReason (state));

    if (input < 0 || input >= device.getNumInputs())
        return Result::refused ("The device has no input " + juce::String (input + 1) + ".");

    if (shouldBeTicked)
        ticked.addIfNotAlreadyThere (input);
    else
        ticked.removeFirstMatchingValue (input);

    ticked.sort();
    updatePreRecord();
    publishStatus();
    return Result::ok();
}

RecorderCore::Result RecorderCore::setTickedInputs (const juce::Array<int>& inputs)
{
    if (state == TakeState::recording)
        return Result::refused (busyReason (state));

    ticked.clearQuick();

    for (int ch : inputs)
        if (ch >= 0 && ch < device.getNumInputs())
            ticked.addIfNotAlreadyThere (ch);

    ticked.sort();
    updatePreRecord();
    publishStatus();
    return Result::ok();
}

RecorderCore::Result RecorderCore::setPrefix (const juce::String& newPrefix)
{
    if (state == TakeState::recording)
        return Result::refused (busyReason (state));

    if (newPrefix.length() > takefolder::maxPrefixLength || ! newPrefix.containsOnly (takefolder::prefixCharacters))
        return Result::refused ("A prefix has at most 20 letters, digits, '-' and '_'.");

    prefix = newPrefix;
    publishStatus();
    return Result::ok();
}

RecorderCore::Result RecorderCore::setInputName (int input, const juce::String& name)
{
    if (state == TakeState::recording)
        return Result::refused (busyReason (state));

    if (input < 0 || input >= juce::jmax (device.getNumInputs(), 1024))
        return Result::refused ("There is no input " + juce::String (input + 1) + ".");

    while (namesOfInputs.size() <= input)
        namesOfInputs.add ({});

    namesOfInputs.set (input, takefolder::inputName (name));
    publishStatus();
    return Result::ok();
}

RecorderCore::Result RecorderCore::setNamesInFileNames (bool shouldUseNames)
{
    if (state == TakeState::recording)
        return Result::refused (busyReason (state));

    namesInFileNames = shouldUseNames;
    publishStatus();
    return Result::ok();
}

RecorderCore::Result RecorderCore::setFolder (const juce::String& path)
{
    if (state == TakeState::recording)
        return Result::refused (busyReason (state));

    folderPath = path;
    rememberFolderVolume();
    checkDisk (true);
    publishStatus();
    return Result::ok();
}

// The folder the user chose now is made if it is missing and can be, and
// the volume it is on remembered: a later take never goes to the same path
// on another volume, nor makes the folder itself (see folderAwayReason()).
void RecorderCore::rememberFolderVolume()
{
    const juce::File folder (folderPath);

    if (! juce::File::isAbsolutePath (folderPath) || folderProblem (folderPath).isNotEmpty())
    {
        folderVolume = {};
        return;
    }

    if (! folder.isDirectory())
        folder.createDirectory();

    folderVolume = foldervolume::volumeToRemember (folder);
}

// Why a take cannot go into the chosen folder now (its stick is not in, or
// the folder is gone), or empty. Only the default folder may be made by Record.
juce::String RecorderCore::folderAwayReason() const
{
    if (! juce::File::isAbsolutePath (folderPath))
        return {};

    const juce::File folder (folderPath);

    if (folder == defaultFolder && (folderVolume.isEmpty() || foldervolume::mountPointOf (folder) == folderVolume))
        return {};

    return foldervolume::awayReason (folder, folderVolume);
}

RecorderCore::Result RecorderCore::setBitsPerSample (int bits)
{
    if (state == TakeState::recording)
        return Result::refused (busyReason (state));

    if (bits != 16 && bits != 24)
        return Result::refused ("The resolution is 16 or 24 bit.");

    bitsPerSample = bits;
    publishStatus();
    return Result::ok();
}

RecorderCore::Result RecorderCore::setPreRecordSeconds (int seconds)
{
    if (state == TakeState::recording)
        return Result::refused (busyReason (state));

    if (std::find (std::begin (prerecord::choices), std::end (prerecord::choices), seconds) == std::end (prerecord::choices))
        return Result::refused ("Pre-record keeps Off, 2, 5 or 10 seconds.");

    const auto refusal = prerecord::refusalText (seconds, ticked.size(), device.getSampleRate());

    if (refusal.isNotEmpty())
        return Result::refused (refusal);

    preRecordSeconds = seconds;
    updatePreRecord();
    publishStatus();
    return Result::ok();
}

// Brings the engine's ring in line with the choice, the open device, its
// rate and the ticked inputs. The ring is built anew only when one of them
// changed: it then starts from empty. Between takes only.
void RecorderCore::updatePreRecord()
{
    if (state != TakeState::idle)
        return;

    KeptSetup wanted;

    // In a group the ring keeps the longest choice of the group's boards and
    // a little more: a group's take begins at its instant on every board,
    // also one whose command came a moment after it.
    int seconds = isInGroup() ? juce::jmax (preRecordSeconds, groupPreRecordSeconds) + groupRingSeconds : preRecordSeconds;

    if (isInGroup() && ! prerecord::fits (seconds, ticked.size(), device.getSampleRate()))
        seconds = juce::jmax (preRecordSeconds, groupRingSeconds);   // as much as this board's own memory allows

    if (prerecord::fits (seconds, ticked.size(), device.getSampleRate()) && seconds > 0 && device.getSampleRate() > 0.0)
    {
        wanted.channels.assign (ticked.begin(), ticked.end());
        wanted.sampleRate = device.getSampleRate();
        wanted.seconds = seconds;
        wanted.deviceOpening = device.getOpenings();
    }

    if (wanted == keptSetup)
        return;

    engine.setPreRecord (wanted.channels, wanted.sampleRate, wanted.seconds);
    keptSetup = wanted;
}

//==============================================================================
juce::String RecorderCore::folderProblem (const juce::String& text)
{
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

//==============================================================================
void RecorderCore::setGroup (Group* g)
{
    group = g;
    groupChanged();
}

void RecorderCore::setGroupPreRecordSeconds (int seconds)
{
    seconds = juce::jlimit (0, 60, seconds);

    if (seconds == groupPreRecordSeconds)
        return;

    groupPreRecordSeconds = seconds;
    updatePreRecord();
}

void RecorderCore::groupChanged()
{
    updatePreRecord();
    publishStatus();
}

void RecorderCore::timerCallback()
{
    followDeviceClock();
    watch.followBlocks();

    if (state == TakeState::recording)
    {
        watchTake();
        checkFailure();
    }

    if (state == TakeState::finalising && engine.releaseFinishedTake())
    {
        checkFailure();
        state = TakeState::idle;
        watchTake();
        takeLog.ending = takeEnding;

        // "Last take" counts only the files that are there.
        juce::StringArray left;

        for (auto& f : takeFiles)
            if (juce::File (f).existsAsFile())
                left.add (f);

        removedTakeFiles = takeFiles.size() - left.size();
        takeFiles = left;

        updatePreRecord();
        publishStatus();
        tell (RecorderEvent::Kind::finalised, {}, {}, false);

        if (resumeAfterRemoval)
            goOnAfterRemoval();
    }

    watch.watchBetweenTakes();

    if (waitingForFolder && state == TakeState::idle && device.getItem().isNotEmpty())
    {
        checkDisk (false);

        if (! folderAway)
            resumeTakeWhenFolderBack();
    }

    if (levelsOnDemand && juce::Time::getMillisecondCounter() - levelsAskedMillis > levelsKeptMs)
        device.setLevelsWanted (false);

    if (cardCheckPending)
        watchCardCheck();

    if (device.takeProbeIfDone())
        publishStatus();

    checkDisk (false);
    publish (false);
}

void RecorderCore::setKeepRecording (bool shouldKeepRecording)
{
    keepRecording = shouldKeepRecording;
    publish (true);
}

void RecorderCore::setKeepRecordingForRun (bool forRun)
{
    keepRecordingForRun = forRun;
    publish (true);
}

void RecorderCore::checkDisk (bool now)
{
    const auto millis = juce::Time::getMillisecondCounter();

    if (! now && millis - lastDiskMillis < 500)
        return;

    lastDiskMillis = millis;
    folderProblemText = folderProblem (folderPath);
    folderAway = false;

    if (folderProblemText.isEmpty() && state != TakeState::recording)
    {
        folderProblemText = folderAwayReason();
        folderAway = folderProblemText.isNotEmpty();
    }

    // The volume of the folder the user chose (or, during a take, the
    // take's own): the nearest folder of that path that exists.
    auto shown = state == TakeState::recording ? takeFolder : juce::File (folderPath);

    if (! juce::File::isAbsolutePath (shown.getFullPathName()))
        shown = juce::File();

    while (shown != juce::File() && ! shown.isDirectory() && shown.getParentDirectory() != shown)
        shown = shown.getParentDirectory();

    diskFolder = shown;
    freeBytes = shown != juce::File() ? shown.getBytesFreeOnVolume() : 0;
}

void RecorderCore::tell (RecorderEvent::Kind kind, const juce::String& title, const juce::String& text, bool warning)
{
    const RecorderEvent event { kind, title, text, warning };
    callListeners ([&] (Listener& l) { l.recorderEvent (event); });
}
