#pragma once

#include "engine/CardCheck.h"
#include "logic/DeviceClock.h"
#include "core/DeviceSession.h"
#include "core/DeviceWatch.h"
#include "logic/FrameShortfall.h"
#include "logic/RateFit.h"
#include "core/RecorderStatus.h"
#include "engine/RecordingEngine.h"
#include "engine/TakeLog.h"
#include "logic/TakeFolder.h"
#include "engine/TakePlan.h"

#include <juce_audio_devices/juce_audio_devices.h>
#include <juce_events/juce_events.h>

#include <algorithm>
#include <atomic>
#include <functional>
#include <optional>
#include <memory>
#include <tuple>
#include <utility>
#include <vector>

//==============================================================================
// The recorder: the one object that owns the take. It holds the device
// session (the audio device, its callback and the levels), the engine,
// pre-record, the take plan, the take log, the device watch, the disk
// figures, the crash note and the settings. Every control (the window, the
// page, OSC, the command line) is a client: it sends commands, which are
// accepted or refused at once with a reason, and it reads the published
// status and events.
//
// Its code is in a file per concern: RecorderCore.cpp (the device and the
// choice), RecorderTake.cpp (the take, from Record to its files closed),
// RecorderSettings.cpp and RecorderStatusPublish.cpp.
//
// Threads: every method runs on the message thread, except the device
// callback. No method waits for the disk thread: the end of finalising is
// noticed by the core's own timer and published as an event.
class RecorderCore  : private juce::Timer,
                      private DeviceWatch::Core
{
public:
    // settingsFolder holds the settings file and the note of a running take.
    RecorderCore (const juce::File& settingsFolder, const juce::File& defaultRecordingFolder);
    ~RecorderCore() override;

    // ~/.config/Orlenzia/Veltra Recorder and ~/Documents/Orlenzia/Veltra Recorder.
    static juce::File defaultSettingsFolder();
    static juce::File defaultRecordingFolder();

    //==============================================================================
    // Commands. Each returns at once: accepted, or refused with a reason a
    // client can show.
    struct Result
    {
        bool accepted = false;
        juce::String reason;                  // why not, in a sentence or two (the group's setup: what was done)
        juce::StringArray existingFiles;      // Record: the files of a take already in the folder

        explicit operator bool() const        { return accepted; }
        static Result ok()                    { return { true, {}, {} }; }
        static Result refused (const juce::String& why, juce::StringArray files = {}) { return { false, why, std::move (files) }; }
    };

    // What Record does when the take's folder already holds a take.
    using WhenTaken = takeplan::WhenTaken;

    Result record (WhenTaken whenTaken);
    Result stop (const juce::String& ending = "Stop was pressed");

    // Before the program ends: a take still running ends with `ending`, and
    // no take starts after this. True when no file is left open; otherwise
    // the `finalised` event says when the last one is closed, and the
    // program ends then (the core's destructor never has to wait for it).
    bool closeForExit (const juce::String& ending);

    // The device by its list item ("JACK - VeltraTestSignal"); empty: the
    // system's default device. A sample rate of 0 keeps the device's own.
    Result openDevice (const juce::String& item, double sampleRate = 0.0);
    Result setSampleRate (double sampleRate);
    void closeDevice();
    Result rescanDevices();
    juce::StringArray getDeviceList() const      { return device.getList(); }

    Result setTicked (int input, bool ticked);
    Result setTickedInputs (const juce::Array<int>& inputs);
    Result setPrefix (const juce::String& prefix);
    Result setFolder (const juce::String& path);
    Result setBitsPerSample (int bits);
    Result setPreRecordSeconds (int seconds);

    // Names for inputs ("Kick", "Vox 1"): shown on the strips, written into
    // the files' bext and iXML and into the take log. An empty name is none.
    // Not while a take records: its files already say the names.
    Result setInputName (int input, const juce::String& name);

    // With names in file names, a named input's file is "Track01 Kick.wav"
    // (the name cleaned to letters, digits, space, '-' and '_'). Off by default.
    Result setNamesInFileNames (bool shouldUseNames);

    // A marker in the running take, where it is now, with an optional label
    // ("Marker N" without one): written into the take's log at once, and
    // into every file as a cue point when the take ends.
    Result addMarker (const juce::String& label = {});
    // Checks whether the recording folder's disk keeps up with a take of the
    // ticked inputs (see CardCheck): runs for a few seconds on a thread of its
    // own; the status and an event (cardChecked) say what it found. Refused
    // during a take and while a check runs.
    Result checkCard();

    //==============================================================================
    // A group of boards that act as one recorder. While a group client is
    // set, Record, Stop and Marker from every client go to it: it sends them
    // to every board of the group, this one included, and each board plays
    // its part through recordAt(), stopHere() and markerAt(). The group's
    // setup is not the core's: its clients reach it through GroupSetup.
    class Group
    {
    public:
        virtual ~Group() = default;
        virtual bool isActive() const = 0;            // this board is in a group
        virtual Result record() = 0;
        virtual Result stop (const juce::String& ending) = 0;
        virtual Result addMarker (const juce::String& label) = 0;
    };

    void setGroup (Group* g);           // nullptr: no group client
    bool isInGroup() const              { return group != nullptr && group->isActive(); }

    // The group client says so when this board joins or leaves a group.
    void groupChanged();

    // ... and tells what the group did, for the clients that keep a log.
    void groupNews (const juce::String& text)   { tell (RecorderEvent::Kind::groupNews, "Group", text, false); }

    // This board's part of a group's take: the take `prefix`, number
    // `takeNumber` (the next free one here where that is taken), whose first
    // sample is the one the device took in at `instantMicros` on the wall
    // clock (out of the pre-record ring where that is past). `board` says in
    // the take's log and files which board this is.
    struct GroupTake
    {
        juce::String prefix;
        int takeNumber = 1;
        juce::int64 instantMicros = 0;
        juce::String board;
        juce::String fileNameTag;   // goes into every file's name, before the input's name; may be empty
    };

    Result recordAt (const GroupTake& take);

    // This board's part of a group's take that runs already, for a board
    // that came back during it (its program started again): it records on
    // from now in the take's folder <prefix>-<takeNumber>, in files of a
    // next part (Track-3_01-2.wav and TakeLog-2.txt beside the files and log
    // of before, which stay as they are), or in the next free take where
    // that folder holds another take. `instantMicros` is the group take's
    // first instant: the log says where in the take this part begins, and
    // its files' time reference is that of their own first sample. Refused
    // like Record, and while the device's timing is not known yet (its
    // first blocks): the caller tries again.
    Result joinAt (const GroupTake& take);

    // The group's take this board records (as recordAt() or joinAt() began
    // it, with the group's first instant); null while it records none.
    const GroupTake* getRunningGroupTake() const noexcept
    {
        return state == TakeState::recording && groupTakeStartMicros >= 0 ? &runningGroupTake : nullptr;
    }
    Result stopHere (const juce::String& ending);

    // This board's part of a group's Stop: the take ends with the frame the
    // device took in at `instantMicros` on the wall clock, on every board
    // the same, also where the Stop came late (the files are cut back
    // there) or early (the take records on until then). Its log says when
    // the Stop came and at which sample the take ended.
    Result stopAt (const juce::String& ending, juce::int64 instantMicros);
    static constexpr double stopPaceSpanSeconds = 20.0, stopPacePpm = 5.0;
    // A marker at `instantMicros` on the wall clock: in a group's take at the
    // sample of that instant on every board; else where the take is now.
    Result markerAt (const juce::String& label, juce::int64 instantMicros);

    // The wall clock (CLOCK_REALTIME), in microseconds since 1970.
    static juce::int64 wallClockMicros();

    // The running group take's first sample on the wall clock; -1 when the
    // take is not a group's (or none runs).
    juce::int64 getGroupTakeStartMicros() const noexcept   { return groupTakeStartMicros; }

    // While a group is set the pre-record ring keeps this much longer than
    // the longest pre-record of the group's boards (the group client says
    // which), so that a command that arrives after its instant still begins
    // there on every board.
    static constexpr int groupRingSeconds = 2;
    void setGroupPreRecordSeconds (int seconds);

    //==============================================================================
    // Settings: read at start-up, written on request. Clients add keys of
    // their own (the remote control's) through a settings part.
    using Pairs = std::vector<std::pair<juce::String, juce::String>>;

    struct SettingsPart
    {
        std::function<void (const Pairs&)> load;
        std::function<void (Pairs&)> save;
    };

    void addSettingsPart (SettingsPart part);
    void loadSettings();
    Result saveSettings();
    const Pairs& getStoredSettings() const       { return storedSettings; }
    juce::File getSettingsFile() const           { return settingsFile; }

    // Mends the files of a take that a crash or a power cut cut short, and
    // completes its log; says so in an event.
    void recoverInterruptedTake();

    //==============================================================================
    // Status and events.
    // The status goes out on change, at most every statusIntervalMs when a
    // client asks for it (the window at each repaint of the screen, the
    // page's server on its own timer) and at least every watchIntervalMs,
    // when the core's own timer looks after the take.
    static constexpr int statusIntervalMs = 30;
    static constexpr int watchIntervalMs = 100;

    const RecorderStatus& status() const noexcept   { return *current; }
    std::shared_ptr<const RecorderStatus> statusSnapshot() const { return current; }

    class Listener
    {
    public:
        virtual ~Listener() = default;
        virtual void recorderStatusChanged (const RecorderStatus&) {}
        virtual void recorderEvent (const RecorderEvent&) {}
    };

    void addListener (Listener* l)      { listeners.push_back (l); }
    void removeListener (Listener* l)   { listeners.erase (std::remove (listeners.begin(), listeners.end(), l), listeners.end()); }

    // With no window: a device that stops (unplugged, its JACK server gone)
    // or is not there at the start is looked for and opened again by name,
    // with the inputs that were ticked on it (see DeviceWatch); with
    // keepRecording too, a take that its loss ended goes on in a new take
    // (<prefix>-N) as soon as it is back. "Keep recording" is a setting
    // (saved with the others); --record turns it on for the run whatever
    // the setting says.
    void setKeepDeviceOpen (bool shouldKeepOpen)    { watch.setKeepDeviceOpen (shouldKeepOpen); }
    void setKeepRecording (bool shouldKeepRecording);
    void setKeepRecordingForRun (bool forRun);

    // Builds and publishes the status now. The timer does it on its own
    // whenever something shown changed.
    void publishStatus();

    // With no window, the inputs' levels are followed only while a client
    // asks for the status (refreshStatus) at least every levelsKeptMs: the
    // page's server while the page or OSC is on.
    void setLevelsOnDemand (bool onDemand);
    static constexpr juce::uint32 levelsKeptMs = 1000;

    // Publishes the status if something shown changed and the last one is
    // at least statusIntervalMs old: for clients that show it more often
    // than the core's own timer runs.
    void refreshStatus();

    // The group client says what it sees of the other boards and the
    // group: the status's group part, which carries it to every client.
    using GroupView = GroupStatus;

    void setGroupView (GroupView view);

    // Why a path cannot take recordings; empty when it can.
    static juce::String folderProblem (const juce::String& path);

    // A sample at or above this (-0.1 dBFS) is an over.
    static constexpr float overThreshold = TakeLog::overThreshold;

    // A take writes the device's measured rate into its log and files once
    // it spans this long (see RateFit).
    static constexpr double minRateSpanSeconds = 2.0;

    // How long a core that goes gives its take's files to close before it
    // leaves them to a thread of their own.
    static constexpr int finishAtExitMs = 2000;

    // The most dropouts a take's log lists one by one.
    static constexpr int maxListedDropouts = TakeLog::maxListedDropouts;

    //==============================================================================
    // For tests and benchmarks.
    juce::AudioDeviceManager& getDeviceManager() noexcept   { return device.getDeviceManager(); }
    RecordingEngine& getEngine() noexcept                   { return engine; }
    const TakeLog& getTakeLog() const noexcept              { return takeLog; }
    float getLevel (int input) const noexcept               { return device.getLevel (input); }
    const LevelFollower* getFollower (int input) const noexcept { return device.getFollower (input); }
    int getNumInputs() const noexcept                       { return device.getNumInputs(); }
    juce::Array<int> getTickedInputs() const                { return ticked; }
    float takePeak (int input) noexcept                     { return device.takePeak (input); }   // the largest sample since the last call, reset to 0
    juce::AudioIODeviceCallback& getDeviceCallback() noexcept   { return device.getCallback(); }
    bool alsaInputsProbed() const noexcept                  { return device.isProbed(); }

    // The inputs as a device of `count` inputs at `rate` gives them, with no
    // device open: a test feeds getDeviceCallback() itself.
    void setUpInputsWithoutDevice (int count, double rate)  { device.setUpInputsWithoutDevice (count, rate); }

private:
    void timerCallback() override;

    static juce::String busyReason (TakeState);
    struct StoredDevice { juce::String item; int itemId = 0, rate = 0; juce::Array<int> ticks; bool ticksStored = false; };
    void takeStoredSetting (const juce::String& storedKey, const juce::String& value, StoredDevice&);
    void openStoredDevice (StoredDevice&);
    void updatePreRecord();
    void watchTake();
    void followDeviceClock();
    // Where a board that joins its group's running take late begins: at
    // `micros` on the wall clock, with the frame its device took in then, in
    // part `part` of the take's files (1: a folder of its own).
    struct LateJoin
    {
        juce::int64 micros = 0, frame = -1;
        int part = 1;
    };

    // A take's start, step by step: what refuses it, which folder it goes
    // into, its plan, its log, and what it makes known once it runs.
    Result startTake (WhenTaken whenTaken, const GroupTake* groupTake, LateJoin* join = nullptr);
    juce::String whyNoTakeStarts (LateJoin* join);
    Result chooseTakeFolder (juce::File& folder, const juce::String& takePrefix, WhenTaken whenTaken, int part);
    juce::String roomRefusalFor (const juce::File& folder) const;
    RecordingEngine::Take planTake (const juce::File& folder, const juce::String& takePrefix, const GroupTake*, const LateJoin*);
    void beginTakeLog (const RecordingEngine::Take&, const GroupTake*, const LateJoin*, const juce::File& folder);
    bool writeTakeLog (RecordingEngine::Take&, const juce::File& logFile);
    void takeBegan (const RecordingEngine::Take&, const GroupTake*, const LateJoin*, const juce::File& folder);
    void noteUnopenedFiles (const juce::StringArray& failedFiles);
    bool findJoinFrame (LateJoin&);
    juce::String joinedText (const GroupTake&, const LateJoin&, const juce::File& folder, double rate) const;
    void noteGroupStart (const GroupTake&, const RecordingEngine::Take&, const LateJoin*);
    static juce::String instantText (juce::int64 micros);
    std::optional<juce::int64> deviceFrameAt (juce::int64 instantMicros, double rate, int latencyFrames,
                                              double minSpan = DeviceClock::minSpanSeconds);
    void endAtPendingStop();
    struct { juce::String ending; juce::int64 samples = -1; } pendingStop;   // a group's Stop for an instant still to come
    Result addMarkerAt (const juce::String& typedLabel, juce::int64 position);
    void checkDisk (bool now);
    void watchCardCheck();
    void checkFailure();
    void goOnAfterRemoval();
    void endTake (const juce::String& ending);
    void resumeTakeWhenFolderBack();
    void tell (RecorderEvent::Kind, const juce::String& title, const juce::String& text, bool warning = true) override;
    Result openDevice (const juce::String& item, double sampleRate, bool tellFailure);

    // What the device watch reads of the core and asks it to do.
    TakeState takeState() const override              { return state; }
    juce::Array<int> tickedInputs() const override    { return ticked; }
    bool keepsRecording() const override              { return keepRecording || keepRecordingForRun; }
    Reopened reopenDevice (const juce::String& item, double sampleRate) override;
    void letDeviceGo() override                       { closeDevice(); }
    void endLostTake (const juce::String& ending, const juce::String& whatNext) override;
    void resumeLostTake() override;
    juce::File takeFolderFor (const juce::String& prefix) const;
    void rememberFolderVolume();
    juce::String folderAwayReason() const;

    // The engine is shared only with the thread it is handed to when the
    // core goes while its files are still being closed (see ~RecorderCore).
    std::shared_ptr<RecordingEngine> ownedEngine { std::make_shared<RecordingEngine>() };
    RecordingEngine& engine { *ownedEngine };
    DeviceSession device;               // feeds the engine: made after it, and gone before it
    DeviceWatch watch { device, *this };
    CardCheck cardCheck;
    juce::String cardCheckText;
    bool cardCheckKeepsUp = false, cardCheckPending = false;
    struct { int inputs = 0; double rate = 0.0; int bits = 16; double bufferSeconds = 0.0; } cardCheckFor;

    bool levelsOnDemand = false;
    juce::uint32 levelsAskedMillis = 0;

    // The choice.
    juce::Array<int> ticked;
    juce::Array<int> notRecorded;       // inputs of the running take whose files failed
    juce::String prefix { takefolder::defaultPrefix };
    juce::StringArray namesOfInputs;    // the user's, by input; may be shorter than the inputs
    bool namesInFileNames = false;
    juce::String folderPath;
    juce::File defaultFolder;           // may be made by Record; a folder the user chose never is
    juce::String folderVolume;          // where the chosen folder's volume was mounted, when not the system's
    bool folderVolumeStored = false, folderAway = false;
    int bitsPerSample = 16;
    int preRecordSeconds = 0;
    int groupPreRecordSeconds = 0;      // the longest of the other boards' of the group

    struct KeptSetup
    {
        std::vector<int> channels;
        double sampleRate = 0.0;
        int seconds = 0;
        int deviceOpening = 0;

        bool operator== (const KeptSetup& o) const
        {
            return channels == o.channels && sampleRate == o.sampleRate && seconds == o.seconds && deviceOpening == o.deviceOpening;
        }
    };

    KeptSetup keptSetup;

    // The take.
    TakeState state = TakeState::idle;
    bool closingForExit = false;
    TakeLog takeLog;                    // as the engine's disk thread writes it, for the status and tests
    RateFit deviceRate;                 // the device's rate over the take, against the system's clock
    DeviceClock deviceClock;            // which frame the device takes in when, while it is open
    FrameShortfall frameShortfall;      // the take's dropouts that the device does not report
    juce::int64 framesMissing = 0;      // the frames they lacked so far: the rate is measured over the real ones
    void noteShortfall (const FrameShortfall::Found&);
    Group* group = nullptr;
    juce::int64 groupTakeStartMicros = -1;
    GroupTake runningGroupTake;
    juce::String groupStartNote;        // see RecorderStatus::groupStartNote
    juce::File takeFolder;
    juce::StringArray takeFiles;

    // A take that goes on after a loss (the device's, its files', see DeviceWatch).
    bool keepRecording = false, keepRecordingForRun = false, resumingTake = false;
    bool waitingForFolder = false;           // the take goes on once the recording folder is back
    juce::String lostTakeName;               // the take the device's loss ended, to go on from
    juce::Time lostAt;
    juce::String lostCause { "the loss of the audio device" };   // what ended it, as the next take's log says
    bool resumeAfterRemoval = false;         // keep recording: a take whose files were removed goes on once they are closed
    juce::File resumeFolder;                 // where that take goes on (record() takes it while set)
    int removedTakeFiles = 0;                // of the last take once closed: its files that are gone
    juce::String takeProblem;                // see RecorderStatus::takeProblem
    juce::String takeEnding;
    bool failureReported = false, hadTake = false;
    int listedDropouts = 0, listedGaps = 0;
    std::tuple<int, double, juce::int64> shownBufferKey { -1, 0.0, 0 };   // what the status's buffer size was made for

    // The other boards and the group (see setGroupView).
    GroupView groupView;

    // Disk figures.
    juce::File diskFolder;
    juce::int64 freeBytes = 0;
    juce::String folderProblemText;
    juce::uint32 lastDiskMillis = 0;

    // Settings.
    juce::File settingsFolder, settingsFile, takeNoteFile;
    Pairs storedSettings;
    std::vector<SettingsPart> settingsParts;

    std::shared_ptr<const RecorderStatus> current;
    RecorderStatus next;              // built on each tick, published only when it differs
    juce::uint32 publishedMillis = 0;
    void publish (bool evenIfUnchanged);
    void fillDevicePart (DeviceStatus&) const;
    void fillInputsPart (InputsStatus&);
    void fillSetupPart (SetupStatus&, int inputsBefore, double rateBefore, int tickedBefore) const;
    void fillTakePart (TakeStatus&) const;
    void fillGaps (TakeStatus&) const;
    void fillDiskPart (DiskStatus&);
    void fillCardPart (CardStatus&) const;
    std::vector<Listener*> listeners;

    // A listener that removes itself (or another) during a call is not called again.
    template <typename Call>
    void callListeners (Call&& call)
    {
        const auto all = listeners;

        for (auto* l : all)
            if (std::find (listeners.begin(), listeners.end(), l) != listeners.end())
                call (*l);
    }

    JUCE_DECLARE_NON_COPYABLE_WITH_LEAK_DETECTOR (RecorderCore)
};
