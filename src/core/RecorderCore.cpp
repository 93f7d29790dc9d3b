#include "RecorderCore.h"
#include "AlsaInputs.h"
#include "FolderVolume.h"

#include "DiskBuffer.h"
#include "PreRecord.h"
#include "SettingsFormat.h"
#include "StatusText.h"
#include "TakeFolder.h"
#include "TakeRecovery.h"

#include <dlfcn.h>

namespace
{
    // libjack writes every failed attempt to reach a server to stderr, a
    // few lines each time: while a board waits for its JACK server that is
    // dozens of lines a minute in its log. The recorder says once what it
    // waits for instead. JUCE loads libjack itself; this reaches the same one.
    void quietenJackLibrary()
    {
        using Handler = void (*) (const char*);
        using SetHandler = void (*) (Handler);

        auto* jack = ::dlopen ("libjack.so.0", RTLD_LAZY);

        if (jack == nullptr)
            return;

        for (auto* setter : { "jack_set_error_function", "jack_set_info_function" })
            if (auto* set = reinterpret_cast<SetHandler> (::dlsym (jack, setter)))
                set ([] (const char*) {});
    }

    juce::String busyReason (TakeState state)
    {
        return state == TakeState::recording ? "A take is running: stop it first."
                                             : "The last take's files are still being closed.";
    }
}

juce::String RecorderStatus::elapsedText() const
{
    const auto rate = takeSampleRate > 0 ? takeSampleRate : 48000.0;
    return status::elapsedText ((juce::uint32) ((double) samplesRecorded * 1000.0 / rate));
}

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
    : folderPath (defaultRecordingFolder.getFullPathName()),
      defaultFolder (defaultRecordingFolder),
      settingsFolder (settings),
      settingsFile (settings.getChildFile ("Settings.xml")),
      takeNoteFile (settings.getChildFile ("TakeInProgress.txt")),
      current (std::make_shared<RecorderStatus>())
{
    if (! defaultRecordingFolder.exists())
        defaultRecordingFolder.createDirectory();

    quietenJackLibrary();
    probeAlsaInputs();
    buildDeviceList();
    checkDisk (true);
    publishStatus();
    startTimer (watchIntervalMs);
}

RecorderCore::~RecorderCore()
{
    stopTimer();

    // The program ends the take first and waits for its `finalised` event
    // (closeForExit()), so this finds no file open. A core destroyed with a
    // take still running (a test) ends it here, and its files and log are
    // closed before the device goes: the one place that waits for the disk
    // thread.
    if (state == TakeState::recording)
    {
        takeEnding = "the recorder was closed";
        takeLog.ending = takeEnding;
        engine.updateLog (takeLog);
        engine.stop();
    }

    engine.waitUntilFinalised();
    detachCallback();
    deviceManager.closeAudioDevice();
}

//==============================================================================
void RecorderCore::buildDeviceList (bool scan)
{
    deviceList.clear();

    for (auto* type : deviceManager.getAvailableDeviceTypes())
    {
        if (scan || ! scannedOnce)
            type->scanForDevices();

        // Only what can record: ALSA's plugin PCMs with no capture side are
        // left out (the device open now always stays), as the last probe
        // found them; until the first one ends, every PCM is offered.
        const auto withoutInputs = type->getTypeName() == "ALSA" ? alsaWithoutInputs : juce::StringArray();

        for (auto& name : type->getDeviceNames (true))
        {
            const auto item = type->getTypeName() + " - " + name;

            if (! withoutInputs.contains (name) || item == openItem)
                deviceList.add (item);
        }
    }

    scannedOnce = true;
}

// Which ALSA PCMs cannot record is found by opening each one, which can take
// seconds (a PCM that hangs is given up after a few): on a thread of its
// own, so that the window paints and the saved device opens meanwhile. The
// list is made again when it ends (see watchAlsaProbe()).
void RecorderCore::probeAlsaInputs()
{
    if (alsaProbe.valid())
        return;

    alsaProbe = std::async (std::launch::async, [probe = alsainputs::startProbe()] { return alsainputs::finishProbe (probe); });
}

void RecorderCore::watchAlsaProbe()
{
    if (! alsaProbe.valid() || alsaProbe.wait_for (std::chrono::seconds (0)) != std::future_status::ready)
        return;

    takeAlsaProbe (alsaProbe.get());
    publishStatus();
}

void RecorderCore::takeAlsaProbe (const juce::StringArray& withoutInputs)
{
    alsaWithoutInputs = withoutInputs;
    alsaProbed = true;
    buildDeviceList (false);
}

RecorderCore::Result RecorderCore::rescanDevices()
{
    if (state != TakeState::idle)
        return Result::refused (busyReason (state));

    probeAlsaInputs();
    buildDeviceList();

    if (openItem.isNotEmpty() && ! deviceList.contains (openItem))
        closeDevice();

    publishStatus();
    return Result::ok();
}

// Once this returns, no callback is inside the core and none enters until
// the callback is added again: the per-input state may be rebuilt.
void RecorderCore::detachCallback()
{
    if (callbackAttached)
        deviceManager.removeAudioCallback (this);

    callbackAttached = false;
    callbackDevice = nullptr;
}

void RecorderCore::clearInputs()
{
    jassert (! callbackAttached);
    inputStates.clear();
    numInputs = 0;
    inputNames.clear();
    sampleRates.clear();
    openRate = 0.0;
}

void RecorderCore::buildInputs (int count, double rate)
{
    jassert (! callbackAttached);
    inputStates.clear();

    for (int i = 0; i < count; ++i)
        inputStates.push_back (std::make_unique<InputState> ((float) rate));

    numInputs = count;
}

void RecorderCore::closeDevice()
{
    if (state == TakeState::recording)
        endTake ("the audio device was closed");

    detachCallback();
    deviceManager.closeAudioDevice();
    clearInputs();
    openItem = {};
    ticked.clear();
    ++deviceOpenings;
    updatePreRecord();
    publishStatus();
}

RecorderCore::Result RecorderCore::openDevice (const juce::String& chosenItem, double requestedRate)
{
    const auto item = chosenItem;   // a copy: the caller may pass openItem itself

    if (state != TakeState::idle)
        return Result::refused (busyReason (state));

    const bool sameDevice = item == openItem && numInputs > 0;
    const auto keptTicks = ticked;

    detachCallback();
    ++deviceOpenings;
    clearInputs();
    openItem = {};
    ticked.clear();

    juce::String openError;
    juce::AudioDeviceManager::AudioDeviceSetup setup;

    if (item.isNotEmpty())
    {
        // Closed first: the device manager pauses 1.5 s when it changes the
        // type of a device that is still open.
        deviceManager.closeAudioDevice();
        deviceManager.setCurrentAudioDeviceType (item.upToFirstOccurrenceOf (" - ", false, false), true);
        deviceManager.getAudioDeviceSetup (setup);
        setup.inputDeviceName = item.fromFirstOccurrenceOf (" - ", false, false);
        setup.outputDeviceName = {};          // nothing is played: the device is named by its inputs
        setup.useDefaultInputChannels = true;
        setup.useDefaultOutputChannels = false;
        setup.outputChannels.clear();
        setup.bufferSize = 0;
        setup.sampleRate = requestedRate;
        openError = deviceManager.setAudioDeviceSetup (setup, true);
    }
    else
    {
        // Nothing chosen yet (a first start): the system's default device.
        openError = deviceManager.initialise (2, 0, nullptr, true);
    }

    auto* device = deviceManager.getCurrentAudioDevice();

    if (device != nullptr)
    {
        // Every input the device has, and nothing to play.
        deviceManager.getAudioDeviceSetup (setup);
        setup.useDefaultInputChannels = false;
        setup.inputChannels.clear();
        setup.inputChannels.setRange (0, device->getInputChannelNames().size(), true);
        setup.useDefaultOutputChannels = false;
        setup.outputChannels.clear();
        openError = deviceManager.setAudioDeviceSetup (setup, true);
        device = deviceManager.getCurrentAudioDevice();
    }

    if (device == nullptr)
    {
        deviceManager.closeAudioDevice();
        publishStatus();

        const auto shown = item.isNotEmpty() ? item : juce::String ("the default device");
        const auto reason = "The audio device \"" + shown + "\" could not be opened"
                            + (openError.isNotEmpty() ? ": " + openError : juce::String ("."))
                            + "\nChoose another device, or check that this one is connected (for JACK: that its server runs).";

        if (item.isNotEmpty())
            tell (RecorderEvent::Kind::deviceCannotOpen, "Error", reason);

        return Result::refused (reason);
    }

    // The system's default device is open but not chosen: the list shows no choice.
    openItem = item;

    inputNames = device->getInputChannelNames();
    openRate = device->getCurrentSampleRate();

    for (auto r : device->getAvailableSampleRates())
        sampleRates.push_back (r);

    buildInputs (inputNames.size(), openRate);

    // The same device again (a new rate): the ticks stay. A device that
    // stopped and is back gets the ticks it had; choosing another one
    // means it is no longer waited for.
    if (sameDevice)
        for (int ch : keptTicks)
            if (ch < numInputs)
                ticked.addIfNotAlreadyThere (ch);

    if (item == wantedItem)
        for (int ch : wantedTicks)
            if (ch < numInputs)
                ticked.addIfNotAlreadyThere (ch);

    if (item.isNotEmpty())
        wantedItem = {};

    ticked.sort();
    deviceStopped = false;
    deviceManager.addAudioCallback (this);
    callbackAttached = true;

    updatePreRecord();
    publishStatus();
    return Result::ok();
}

RecorderCore::Result RecorderCore::setSampleRate (double rate)
{
    if (state != TakeState::idle)
        return Result::refused (busyReason (state));

    if (numInputs == 0)
        return Result::refused ("No audio device is open.");

    if (rate == openRate)
        return Result::ok();

    return openDevice (openItem, rate);
}

//==============================================================================
RecorderCore::Result RecorderCore::setTicked (int input, bool shouldBeTicked)
{
    if (state == TakeState::recording)
        return Result::refused (busyReason (state));

    if (input < 0 || input >= numInputs)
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
        if (ch >= 0 && ch < numInputs)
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

    if (input < 0 || input >= juce::jmax (numInputs, 1024))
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

RecorderCore::Result RecorderCore::addMarker (const juce::String& typedLabel)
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
    takeLog.markers.push_back ({ engine.getSamplesRecorded(), juce::Time::getCurrentTime(), label });
    engine.updateLog (takeLog);
    publishStatus();
    tell (RecorderEvent::Kind::markerAdded, {}, label, false);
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

    const auto refusal = prerecord::refusalText (seconds, ticked.size(), openRate);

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

    if (prerecord::fits (preRecordSeconds, ticked.size(), openRate) && preRecordSeconds > 0 && openRate > 0.0)
    {
        wanted.channels.assign (ticked.begin(), ticked.end());
        wanted.sampleRate = openRate;
        wanted.seconds = preRecordSeconds;
        wanted.deviceOpening = deviceOpenings;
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

    for (const auto& entry : juce::RangedDirectoryIterator (folder, false, "*", juce::File::findFiles))
    {
        const auto name = entry.getFile().getFileName();

        if (name == TakeLog::fileName || takefolder::isTakeFileName (name, folder.getFileName(), prefix))
            found.add (entry.getFile());
    }

    found.sort();
    return found;
}

RecorderCore::Result RecorderCore::record (WhenTaken whenTaken)
{
    if (closingForExit)
        return Result::refused ("The recorder is closing.");

    if (state != TakeState::idle)
        return Result::refused (busyReason (state));

    auto* device = deviceManager.getCurrentAudioDevice();

    if (device == nullptr || numInputs == 0 || openRate <= 0.0)
        return Result::refused ("No audio device is open: choose one first.");

    if (ticked.isEmpty())
        return Result::refused ("No input is ticked: tick the inputs to record.");

    if (cardCheck.isRunning())
        return Result::refused ("The card check is running: Record once it has finished, in a few seconds.");

    if (folderPath.isEmpty())
        return Result::refused ("Unable to write on disk.\nNo recording folder is set: choose one with \"Change folder\".");

    if (! juce::File::isAbsolutePath (folderPath))
        return Result::refused ("Unable to write on disk.\nThis is not a full path to a folder.");

    if (const auto away = folderAwayReason(); away.isNotEmpty())
        return Result::refused (away);

    const auto p = prefix.isEmpty() ? juce::String ("Track") : prefix;
    auto folder = resumeFolder != juce::File() ? resumeFolder : takeFolderFor (p);

    // The folder holds a take (any of its files, or its log): it is never
    // mixed with this one.
    if (const auto existing = takeFilesIn (folder, p); ! existing.isEmpty())
    {
        juce::StringArray names;

        for (auto& f : existing)
            names.add (f.getFullPathName());

        if (whenTaken == WhenTaken::refuse)
            return Result::refused ("Files of a take are already in " + folder.getFullPathName() + ".", names);

        if (whenTaken == WhenTaken::newTake)
        {
            folder = takefolder::firstFree (juce::File (folderPath), p);
        }
        else
        {
            for (auto& f : existing)
                if (! f.deleteFile())
                    return Result::refused ("Unable to write on disk.\n" + f.getFullPathName() + " could not be replaced.", names);
        }
    }

    // Too little room is said now, not found out after the first seconds
    // (the nearest folder of the take's path that exists: its volume).
    {
        auto existing = folder;

        while (! existing.isDirectory() && existing.getParentDirectory() != existing)
            existing = existing.getParentDirectory();

        const auto perSecond = (double) bitsPerSample / 8.0 * openRate * ticked.size();

        if (const auto why = diskbuffer::roomRefusal (existing.getBytesFreeOnVolume(), perSecond); why.isNotEmpty())
            return Result::refused ("Unable to write on disk.\n" + why);
    }

    const bool folderExisted = folder.isDirectory();

    if (const auto created = folder.createDirectory(); created.failed())
        return Result::refused ("Unable to write on disk.\nThe folder " + folder.getFullPathName()
                                + " could not be made: " + created.getErrorMessage());

    RecordingEngine::Take take;

    for (int ch : ticked)
    {
        const auto name = namesOfInputs[ch];
        take.files.push_back (folder.getChildFile (takefolder::fileName (folder.getFileName(), p, ch,
                                                                         namesInFileNames ? name : juce::String())));
        take.slotChannels.push_back (ch);
        take.slotNames.push_back (name);
    }

    take.project = p;
    take.takeNumber = takefolder::takeNumber (folder.getFileName(), p);
    take.inputLatencyFrames = device->getInputLatencyInSamples();
    take.sampleRate = openRate;
    take.bitsPerSample = bitsPerSample;
    take.note = takeNoteFile;
    take.bufferFrames = diskbuffer::framesFor (ticked.size(), openRate, engine.getPreRecordBytes());
    take.maxFileBytes = RecordingEngine::fileSizeLimitFor (folder);   // FAT32: files go on in parts

    // The log is made with all the room it can need before the first
    // sample: a full disk later cannot leave the take without one. The
    // engine's disk thread keeps it from there.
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
    takeLog.device = openItem;
    takeLog.sampleRate = take.sampleRate;
    takeLog.bitsPerSample = take.bitsPerSample;

    for (size_t k = 0; k < take.files.size(); ++k)
        takeLog.files.push_back ({ take.files[k], take.slotChannels[k], true, 0, -1, take.slotNames[k] });

    const auto logFile = folder.getChildFile (TakeLog::fileName);

    auto logOutput = std::make_shared<TakeLogFile>();

    if (! logOutput->create (logFile, takeLog.toText(), takeLog.room()))
    {
        if (! folderExisted)
            folder.deleteRecursively();

        return Result::refused ("Unable to write on disk.\nThe take's log " + logFile.getFullPathName() + " could not be written.");
    }

    take.logFile = logOutput;
    take.log = takeLog;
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

    state = TakeState::recording;
    waitingForFolder = false;
    hadTake = true;
    failureReported = false;
    takeEnding = {};
    takeFolder = folder;
    takeLog.preRecorded = engine.getPreRecordedFrames();

    // Record pressed again: what ended the last take is past news.
    if (! resumingTake)
        takeProblem = {};

    // An input whose file could not be opened is not recorded: it must not look armed.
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

    lastBlockCount = blocksSeen.load();
    lastBlockMillis = juce::Time::getMillisecondCounter();
    stoppedSinceMillis = 0;
    checkDisk (true);
    publishStatus();

    tell (RecorderEvent::Kind::takeStarted, {}, {}, false);

    if (! failedFiles.isEmpty())
        tell (RecorderEvent::Kind::filesNotRecorded, "Warning",
              "These files could not be written, their channels are not recorded:\n" + failedFiles.joinIntoString ("\n"));

    return Result::ok();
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
    cardCheckFor.rate = openRate;
    cardCheckFor.bits = bitsPerSample;
    const auto bufferFrames = diskbuffer::framesFor (ticked.size(), openRate, engine.getPreRecordBytes());
    cardCheckFor.bufferSeconds = openRate > 0.0 ? bufferFrames / openRate : (double) diskbuffer::defaultSeconds;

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

RecorderCore::Result RecorderCore::stop (const juce::String& ending)
{
    if (state != TakeState::recording)
        return Result::refused ("No take is running." + (takeProblem.isNotEmpty() ? " " + takeProblem : juce::String()));

    endTake (ending);
    return Result::ok();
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
    if (takeEnding.isEmpty())
        takeEnding = ending;

    takeLog.ending = takeEnding;
    engine.updateLog (takeLog);
    engine.stop();
    state = TakeState::finalising;

    watchTake();   // the last dropouts the callback noted
    publishStatus();
    tell (RecorderEvent::Kind::takeEnded, {}, {}, false);
}

//==============================================================================
void RecorderCore::timerCallback()
{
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

    if (keepDeviceOpen)
    {
        watchIdleDevice();
        reopenWantedDevice();
    }

    if (waitingForFolder && state == TakeState::idle && openItem.isNotEmpty())
    {
        checkDisk (false);

        if (! folderAway)
            resumeTakeWhenFolderBack();
    }

    if (levelsOnDemand && juce::Time::getMillisecondCounter() - levelsAskedMillis > levelsKeptMs)
        levelsWanted = false;

    if (cardCheckPending)
        watchCardCheck();

    watchAlsaProbe();
    checkDisk (false);
    publish (false);
}

void RecorderCore::setKeepDeviceOpen (bool shouldKeepOpen)
{
    keepDeviceOpen = shouldKeepOpen;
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

// No take runs and the device stopped by itself: it is let go, and looked
// for again.
void RecorderCore::watchIdleDevice()
{
    if (state != TakeState::idle || openItem.isEmpty())
    {
        idleStoppedSinceMillis = 0;
        return;
    }

    auto* device = deviceManager.getCurrentAudioDevice();
    const bool stopped = device == nullptr || ! device->isPlaying() || deviceStopped.load();
    const auto now = juce::Time::getMillisecondCounter();

    if (! stopped)
    {
        idleStoppedSinceMillis = 0;
        return;
    }

    if (idleStoppedSinceMillis == 0)
    {
        idleStoppedSinceMillis = juce::jmax ((juce::uint32) 1, now);
        return;
    }

    if (now - idleStoppedSinceMillis < deviceStopGraceMs)
        return;

    idleStoppedSinceMillis = 0;
    const auto item = openItem;
    wantedItem = item;
    wantedTicks = ticked;
    lastReopenMillis = now;
    closeDevice();
    tell (RecorderEvent::Kind::deviceStopped, "Audio device stopped",
          "The audio device \"" + item + "\" stopped. It is opened again as soon as it is back.");
}

// The wanted device, once it is in the list again: opened with its ticks,
// and the take its loss ended goes on when asked to.
void RecorderCore::reopenWantedDevice()
{
    if (wantedItem.isEmpty() || state != TakeState::idle || openItem == wantedItem)
        return;

    const auto now = juce::Time::getMillisecondCounter();

    if (now - lastReopenMillis < reopenIntervalMs)
        return;

    lastReopenMillis = now;
    buildDeviceList();

    if (! deviceList.contains (wantedItem))
        return;

    const auto item = wantedItem;

    if (! openDevice (item))
        return;

    // A device waited for since the start was never there: it is opened, not back.
    if (wantedSinceStart)
        tell (RecorderEvent::Kind::deviceReopened, "Audio device opened",
              "The audio device \"" + item + "\" is open with " + juce::String (ticked.size()) + " ticked inputs.", false);
    else
        tell (RecorderEvent::Kind::deviceReopened, "Audio device back",
              "The audio device \"" + item + "\" is open again with " + juce::String (ticked.size()) + " ticked inputs.", false);

    wantedSinceStart = false;

    if (resumeTake)
    {
        resumeTake = false;
        resumingTake = true;
        resumeTakeWhenFolderBack();
    }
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
    const auto result = record (WhenTaken::newTake);
    resumingTake = false;

    if (! result)
        tell (RecorderEvent::Kind::deviceReopened, "Error", "The take did not go on: " + result.reason);
}

// During a take: the dropouts the callback noted (each once), the overs the
// disk thread counted, and the device's silence. The log's file is the disk
// thread's.
void RecorderCore::watchTake()
{
    const int dropouts = engine.getDropoutCount();
    const int noted = juce::jmin (dropouts, maxListedDropouts);

    while (listedDropouts < noted)
        takeLog.dropouts.push_back (engine.getDropoutPosition (listedDropouts++));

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
    auto* device = deviceManager.getCurrentAudioDevice();
    const bool stopped = device == nullptr || ! device->isPlaying() || deviceStopped.load();

    if (! stopped)
        stoppedSinceMillis = 0;
    else if (stoppedSinceMillis == 0)
        stoppedSinceMillis = juce::jmax ((juce::uint32) 1, now);

    if ((stopped && now - stoppedSinceMillis >= deviceStopGraceMs) || now - lastBlockMillis > deviceSilenceMs)
        deviceLost();
}

void RecorderCore::deviceLost()
{
    const auto item = openItem;

    if (keepDeviceOpen)
    {
        wantedItem = item;
        wantedTicks = ticked;
        lastReopenMillis = juce::Time::getMillisecondCounter();
        resumeTake = keepRecording || keepRecordingForRun;
        lostTakeName = takeFolder.getFileName();
        lostAt = juce::Time::getCurrentTime();
    }

    endTake (resumeTake ? "the audio device stopped; the recording goes on in a new take when it is back"
                        : "the audio device stopped");
    closeDevice();

    // What happens next: a core that keeps the device open opens it again
    // by itself (and goes on recording when asked to); else the user does.
    const juce::String whatNext = ! keepDeviceOpen ? "Connect the device again (for JACK: start its server) and choose it in the list."
                            : resumeTake       ? "Connect the device again (for JACK: start its server): it is opened again by itself "
                                                 "as soon as it is back, and the recording goes on in a new take then."
                                               : "Connect the device again (for JACK: start its server): it is opened again by itself "
                                                 "as soon as it is back.";

    tell (RecorderEvent::Kind::deviceStopped, "Audio device stopped",
          "The audio device \"" + item + "\" stopped. The recording was stopped after " + current->elapsedText()
              + "; its files are complete up to there.\n" + whatNext);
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
        const auto p = prefix.isEmpty() ? juce::String ("Track") : prefix;
        auto n = juce::jmax (2, takefolder::takeNumber (lostTakeName, p) + 1);

        while (recordingFolder.getChildFile (p + "-" + juce::String (n)).exists())
            ++n;

        resumeFolder = recordingFolder.getChildFile (p + "-" + juce::String (n));
        resumingTake = true;
        lostCause = "the removal of its files";
        result = record (WhenTaken::newTake);
        resumingTake = false;
        lostCause = "the loss of the audio device";
        resumeFolder = juce::File();
    }

    if (! result)
        tell (RecorderEvent::Kind::filesRemoved, "Error", "The take did not go on: " + result.reason);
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

//==============================================================================
void RecorderCore::publishStatus()
{
    publish (true);
}

void RecorderCore::setLevelsOnDemand (bool onDemand)
{
    levelsOnDemand = onDemand;
    levelsAskedMillis = juce::Time::getMillisecondCounter();
    levelsWanted = true;
}

void RecorderCore::refreshStatus()
{
    levelsAskedMillis = juce::Time::getMillisecondCounter();
    levelsWanted = true;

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
            && shown.dropouts == next.dropouts && shown.hadTake == next.hadTake
            && shown.inputLabels == next.inputLabels && shown.namesInFileNames == next.namesInFileNames
            && shown.markers == next.markers && shown.lastMarker == next.lastMarker
            && shown.gaps == next.gaps && shown.gapSamples == next.gapSamples && shown.lastGaps == next.lastGaps
            && shown.bufferSize == next.bufferSize
            && shown.cardCheckRunning == next.cardCheckRunning && shown.cardCheck == next.cardCheck
            && juce::roundToInt (shown.bufferFill * 100.0f) == juce::roundToInt (next.bufferFill * 100.0f)
            && juce::roundToInt (shown.highestBufferFill * 100.0f) == juce::roundToInt (next.highestBufferFill * 100.0f)
            && shown.diskFolder == next.diskFolder && shown.freeBytes == next.freeBytes;
    }
}

// Builds the status into `next` (reused, so a tick that changes nothing
// allocates nothing) and publishes a copy when it shows something new.
void RecorderCore::publish (bool evenIfUnchanged)
{
    auto& s = next;

    // Compared with what `next` held from the last tick, before it changes.
    if (s.preRecordSeconds != preRecordSeconds || s.inputs.size() != (size_t) numInputs
        || s.sampleRate != openRate || s.tickedCount() != ticked.size() || s.preRecordCost.isEmpty())
    {
        s.preRecordFits = prerecord::fits (preRecordSeconds, ticked.size(), openRate);
        s.preRecordCost = prerecord::costText (preRecordSeconds, ticked.size(), openRate);
    }

    s.take = state;
    s.device = openItem;
    s.deviceOpen = numInputs > 0 && deviceManager.getCurrentAudioDevice() != nullptr;
    s.waitingForDevice = keepDeviceOpen && openItem != wantedItem ? wantedItem : juce::String();
    s.sampleRate = openRate;
    s.sampleRates = sampleRates;
    s.bitsPerSample = bitsPerSample;

    if (s.inputNames != inputNames)
        s.inputNames = inputNames;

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

    if (const auto key = std::make_tuple (ticked.size(), openRate, engine.getPreRecordBytes()); key != shownBufferKey)
    {
        shownBufferKey = key;
        s.bufferSize = diskbuffer::sizeText (ticked.size(), openRate, engine.getPreRecordBytes());
    }
    s.diskFolder = diskFolder;
    s.freeBytes = freeBytes;

    s.inputs.resize ((size_t) numInputs);

    for (int i = 0; i < numInputs; ++i)
    {
        auto& in = s.inputs[(size_t) i];
        auto& st = *inputStates[(size_t) i];
        in.ticked = ticked.contains (i);
        in.notRecorded = state == TakeState::recording && notRecorded.contains (i);
        in.level = st.level.load (std::memory_order_relaxed);
        st.peakSinceSnapshot = juce::jmax (st.peakSinceSnapshot, takePeak (i));
        in.peak = st.peakSinceSnapshot;
    }

    if (! evenIfUnchanged && showsTheSame (*current, s))
        return;

    for (auto& st : inputStates)
        st->peakSinceSnapshot = 0.0f;

    s.number = current->number + 1;
    publishedMillis = juce::Time::getMillisecondCounter();
    current = std::make_shared<const RecorderStatus> (s);

    const auto snapshot = current;
    callListeners ([&] (Listener& l) { l.recorderStatusChanged (*snapshot); });
}

// A listener that removes itself (or another) during a call is not called again.
template <typename Call>
void RecorderCore::callListeners (Call&& call)
{
    const auto all = listeners;

    for (auto* l : all)
        if (std::find (listeners.begin(), listeners.end(), l) != listeners.end())
            call (*l);
}

float RecorderCore::getLevel (int input) const noexcept
{
    return input >= 0 && input < numInputs ? inputStates[(size_t) input]->level.load (std::memory_order_relaxed) : 0.0f;
}

float RecorderCore::takePeak (int input) noexcept
{
    return input >= 0 && input < numInputs ? inputStates[(size_t) input]->peak.exchange (0.0f, std::memory_order_relaxed) : 0.0f;
}

void RecorderCore::setUpInputsWithoutDevice (int count, double rate)
{
    detachCallback();
    deviceManager.closeAudioDevice();
    clearInputs();
    buildInputs (count, rate);
    openRate = rate;
}

const LevelFollower* RecorderCore::getFollower (int input) const noexcept
{
    return input >= 0 && input < numInputs ? &inputStates[(size_t) input]->follower : nullptr;
}

//==============================================================================
// The device's thread: never allocates, locks, waits or makes a system call.
void RecorderCore::audioDeviceIOCallbackWithContext (const float* const* inputs, int numInputChannels,
                                                     float* const* outputs, int numOutputChannels, int numSamples,
                                                     const juce::AudioIODeviceCallbackContext&)
{
    if (numInputChannels > 0 && numSamples > 0)
        capture (inputs, numInputChannels, numSamples);

    // Nothing is played.
    for (int ch = 0; ch < numOutputChannels; ++ch)
        if (outputs[ch] != nullptr)
            juce::FloatVectorOperations::clear (outputs[ch], numSamples);
}

void RecorderCore::capture (const float* const* inputs, int numInputChannels, int numSamples) noexcept
{
    blocksSeen.fetch_add (1, std::memory_order_relaxed);

    // Dropouts the device counted since the last block lie at the start of
    // this one: the engine notes that place, once, exact to the period (in
    // the take, or in the pre-record ring, which may become a take's start).
    bool dropout = false;

    if (auto* device = callbackDevice.load (std::memory_order_relaxed))
    {
        const int xruns = device->getXRunCount();
        dropout = xruns != callbackXruns;
        callbackXruns = xruns;
    }

    engine.process (inputs, numInputChannels, 0, numSamples, dropout);

    // Levels only while someone shows them.
    const int n = levelsWanted.load (std::memory_order_relaxed) ? juce::jmin (numInputChannels, numInputs) : 0;

    // In groups of channels side by side (see LevelFollower::processGroup),
    // the rest one by one.
    constexpr int group = LevelFollower::groupSize;
    LevelFollower* followers[group];
    const float* samples[group];
    InputState* states[group];
    float largest[group];
    int grouped = 0;

    auto publishLevel = [] (InputState& in, float blockLargest) noexcept
    {
        in.level.store (in.follower.envelope, std::memory_order_relaxed);

        // The largest sample since the status last took it (it resets it to 0).
        float held = in.peak.load (std::memory_order_relaxed);

        while (blockLargest > held && ! in.peak.compare_exchange_weak (held, blockLargest, std::memory_order_relaxed))
        {
        }
    };

    for (int ch = 0; ch < n; ++ch)
    {
        if (inputs[ch] == nullptr)
            continue;

        auto& in = *inputStates[(size_t) ch];
        followers[grouped] = &in.follower;
        samples[grouped] = inputs[ch];
        states[grouped] = &in;

        if (++grouped < group)
            continue;

        LevelFollower::processGroup (followers, samples, numSamples, largest);

        for (int k = 0; k < group; ++k)
            publishLevel (*states[k], largest[k]);

        grouped = 0;
    }

    for (int k = 0; k < grouped; ++k)
        publishLevel (*states[k], states[k]->follower.processBlock (samples[k], numSamples));
}

// Before the device's first block (no block runs meanwhile): its dropouts
// so far are none of a take's.
void RecorderCore::audioDeviceAboutToStart (juce::AudioIODevice* device)
{
    callbackXruns = device != nullptr ? device->getXRunCount() : 0;
    callbackDevice = device;
    deviceStopped = false;
}

// The device stopped: closed by the core, or gone (a JACK server that shut
// down, an interface unplugged). The timer tells the two apart.
void RecorderCore::audioDeviceStopped()
{
    deviceStopped = true;
    callbackDevice = nullptr;   // it may be deleted next; a block fed without it has no dropouts
}

//==============================================================================
void RecorderCore::addSettingsPart (SettingsPart part)
{
    settingsParts.push_back (std::move (part));
}

void RecorderCore::loadSettings()
{
    const auto pairs = settings::readFile (settingsFile);
    storedSettings.insert (storedSettings.end(), pairs.begin(), pairs.end());

    juce::String item;
    int itemId = 0, rate = 0;
    juce::Array<int> ticks;
    bool ticksStored = false;

    for (auto& [storedKey, value] : pairs)
    {
        namespace keys = settings::keys;
        const auto key = settings::currentKey (storedKey);

        if (key == keys::prefix)
            prefix = value;   // as the file has it, as the window always took it
        else if (key == keys::recordingFolder)
            folderPath = value;
        else if (key == keys::folderVolume)
        {
            folderVolume = value;
            folderVolumeStored = true;
        }
        else if (key == keys::devicePosition)
            itemId = settings::idFromNumber (value);
        else if (key == keys::device)
            item = value;
        else if (key == keys::sampleRate)
            rate = settings::sampleRateFromValue (value);
        else if (key == keys::bitsPerSample)
            setBitsPerSample (settings::idFromNumber (value));
        else if (key == keys::namesInFileNames)
            namesInFileNames = value == "1";
        else if (key.startsWith (keys::inputNamePrefix) && key.substring (juce::String (keys::inputNamePrefix).length()).containsOnly ("0123456789"))
        {
            if (const auto input = key.substring (juce::String (keys::inputNamePrefix).length()).getIntValue() - 1; input >= 0 && input < 1024)
            {
                while (namesOfInputs.size() <= input)
                    namesOfInputs.add ({});

                namesOfInputs.set (input, takefolder::inputName (value));
            }
        }
        else if (key == keys::preRecordSeconds)
            preRecordSeconds = prerecord::secondsFromSetting (value);
        else if (key == keys::keepRecording)
            keepRecording = value.trim() == "1";
        else if (key == keys::tickedInputs)
        {
            ticksStored = true;

            for (auto& token : juce::StringArray::fromTokens (value, ",", ""))
                if (token.isNotEmpty() && token.containsOnly ("0123456789"))
                    ticks.add (token.getIntValue());
        }
    }

    // The list's positions shift when a device is plugged in or JACK
    // starts: a device of the saved name wins over the saved position.
    // With no window, the saved device is the one: it is waited for if it
    // is not there yet (or does not open), never swapped for another.
    if (keepDeviceOpen && item.isNotEmpty())
    {
        if (! deviceList.contains (item) || ! openDevice (item, rate))
        {
            wantedItem = item;
            wantedTicks = ticks;
            wantedSinceStart = true;
            lastReopenMillis = juce::Time::getMillisecondCounter();
            tell (RecorderEvent::Kind::deviceCannotOpen, "Waiting for the audio device",
                  "The audio device \"" + item + "\" is not there; it is opened as soon as it is.", false);
        }
    }
    else
    {
        // A device by its place in the list (an older file, or a name not
        // there now): the place is in the list of what can record, so the
        // ALSA probe's answer is waited for (a few seconds at most).
        if (! deviceList.contains (item) && itemId > 0 && alsaProbe.valid())
            takeAlsaProbe (alsaProbe.get());

        if (! deviceList.contains (item))
            item = itemId > 0 ? deviceList[itemId - 1] : juce::String();

        openDevice (item, rate);
    }

    if (ticksStored)
        setTickedInputs (ticks);

    // Settings from before the volume was remembered: the folder's volume
    // as it is now, when the folder is there.
    if (! folderVolumeStored && juce::File (folderPath).isDirectory() && juce::File::isAbsolutePath (folderPath))
        folderVolume = foldervolume::volumeToRemember (juce::File (folderPath));

    // A saved choice that no longer fits the memory allowed is kept but holds nothing.
    updatePreRecord();

    for (auto& part : settingsParts)
        if (part.load)
            part.load (pairs);

    checkDisk (true);
    publishStatus();
}

RecorderCore::Result RecorderCore::saveSettings()
{
    namespace keys = settings::keys;
    Pairs pairs;
    pairs.emplace_back (keys::prefix, prefix);
    pairs.emplace_back (keys::recordingFolder, folderPath);

    if (folderVolume.isNotEmpty())
        pairs.emplace_back (keys::folderVolume, folderVolume);
    pairs.emplace_back (keys::devicePosition, juce::String (deviceList.indexOf (openItem) + 1));
    pairs.emplace_back (keys::sampleRate, juce::String ((int) openRate));
    pairs.emplace_back (keys::bitsPerSample, juce::String (bitsPerSample));
    pairs.emplace_back (keys::device, openItem);

    juce::StringArray tickedText;

    for (int ch : ticked)
        tickedText.add (juce::String (ch));

    pairs.emplace_back (keys::tickedInputs, tickedText.joinIntoString (","));

    for (auto& part : settingsParts)
        if (part.save)
            part.save (pairs);

    pairs.emplace_back (keys::preRecordSeconds, juce::String (preRecordSeconds));

    if (keepRecording)
        pairs.emplace_back (keys::keepRecording, "1");

    // Names only for the inputs that have one; the option only when on:
    // the settings of a recorder that names nothing stay as they were.
    for (int i = 0; i < namesOfInputs.size(); ++i)
        if (namesOfInputs[i].isNotEmpty())
            pairs.emplace_back (keys::inputNamePrefix + juce::String (i + 1), namesOfInputs[i]);

    if (namesInFileNames)
        pairs.emplace_back (keys::namesInFileNames, "1");
    storedSettings = pairs;

    if (! settings::writeFile (settingsFile, storedSettings))
        return Result::refused ("The settings could not be saved to\n" + settingsFile.getFullPathName());

    return Result::ok();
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
