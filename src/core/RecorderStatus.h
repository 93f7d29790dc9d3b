#pragma once

#include <juce_core/juce_core.h>

#include <tuple>
#include <utility>
#include <vector>

// Where a take stands.
enum class TakeState
{
    idle,         // no take; Record may start one
    recording,    // Record was accepted and Stop not yet
    finalising    // the take ended; its files are still being closed
};

// The recorder's status is made of parts, one per concern; each says what
// it shows in tied() (a field added to a part is compared by being added to
// its tie), and so whether a new status would show anything new.

// The open device.
struct DeviceStatus
{
    // Its list item ("JACK - system", "ALSA - ..."), empty when none is open.
    juce::String device;
    juce::String deviceListNote;             // what the device list says beside its items (RecorderCore::getDeviceList()), or empty
    bool deviceOpen = false;                 // also the system's default device, opened before any choice
    juce::String waitingForDevice;           // a device that stopped (or is not there yet), opened again when it is back
    double sampleRate = 0.0;                 // of the open device, 0 when none
    std::vector<double> sampleRates;         // what the open device offers
    int bitsPerSample = 16;
    juce::StringArray inputNames;            // the open device's names of its inputs

    auto tied() const
    {
        return std::tie (device, deviceListNote, deviceOpen, waitingForDevice, sampleRate, sampleRates, bitsPerSample,
                         inputNames);
    }

    bool operator== (const DeviceStatus& o) const   { return tied() == o.tied(); }
};

// The inputs of the open device: ticked or not, their levels and the user's names of them.
struct InputsStatus
{
    struct Input
    {
        bool ticked = false;
        float level = 0.0f;                  // the level follower's envelope, linear
        float peak = 0.0f;                   // the largest sample since the last snapshot
        bool notRecorded = false;            // its file in the running take could not be written

        // The level to the step of the meters that show it.
        auto tied() const   { return std::make_tuple (ticked, notRecorded, shownLevel()); }
        bool operator== (const Input& o) const   { return tied() == o.tied(); }

        int shownLevel() const;

        bool over() const   { return isOver (peak); }
    };

    // A sample at or above -0.1 dBFS.
    static bool isOver (float sample);

    std::vector<Input> inputs;
    juce::StringArray inputLabels;           // the user's names of the inputs ("Kick"), by input; "" for none
    bool namesInFileNames = false;           // a named input's file is "Track01 Kick.wav"

    auto tied() const   { return std::tie (inputs, inputLabels, namesInFileNames); }

    // An over is news each time, even one like the last.
    bool showsTheSame (const InputsStatus& shown) const;

    int tickedCount() const
    {
        int n = 0;

        for (auto& i : inputs)
            n += i.ticked ? 1 : 0;

        return n;
    }

    // The user's name of an input, "" for none.
    juce::String labelOf (int input) const   { return inputLabels[input]; }
};

// What the setup's controls hold besides the device: where and how a take records.
struct SetupStatus
{
    juce::String prefix;
    juce::String folderPath;                 // the recording folder as chosen
    juce::String folderProblem;              // why it cannot take recordings; empty when it can
    bool folderAway = false;                 // ... because it is not on its disk or not there: a take waits for it

    int preRecordSeconds = 0;
    juce::String preRecordCost;              // what the pre-record panel says
    bool preRecordFits = true;

    bool keepRecording = false;              // the setting: a take a lost device ended goes on when it is back
    bool keepRecordingForRun = false;        // on for this run (--record), whatever the setting

    auto tied() const
    {
        return std::tie (prefix, folderPath, folderProblem, folderAway, preRecordSeconds, preRecordCost, preRecordFits,
                         keepRecording, keepRecordingForRun);
    }

    bool operator== (const SetupStatus& o) const   { return tied() == o.tied(); }
};

// The running or last take.
struct TakeStatus
{
    TakeState take = TakeState::idle;
    juce::File takeFolder;                   // of the running or last take
    juce::StringArray takeFiles;             // its files that record (full paths); once it is closed, those still there
    int takeFilesRemoved = 0;                // once it is closed: its files that were removed while it recorded
    juce::String takeEnding;                 // how it ended; empty while it runs
    // What ended the last take before Stop (its files removed, a full disk),
    // in a sentence: kept while a take that went on from it records, until
    // Record is pressed again.
    juce::String takeProblem;
    juce::int64 samplesRecorded = 0;
    juce::int64 bytesRecorded = 0;
    double takeSampleRate = 0.0;
    int dropouts = 0;
    int suspectedDropouts = 0;               // of them: stretches of exact zeros on every input between audio
    int markers = 0;                         // pressed in the running or last take
    juce::String lastMarker;                 // the last one's label
    bool hadTake = false;                    // a take ran since the start
    // Where this board's part of the running group take began later than
    // the take's instant (its ring held less): by how much and why; empty
    // where it began there, or the take is not a group's.
    juce::String groupStartNote;

    // Where the disk fell behind and the take holds silence: how many gaps,
    // their length together, and the last few (position from the take's
    // start and length, in samples).
    int gaps = 0;
    juce::int64 gapSamples = 0;
    std::vector<std::pair<juce::int64, juce::int64>> lastGaps;
    static constexpr size_t lastGapsShown = 8;

    auto tied() const
    {
        return std::tie (take, takeFolder, takeFiles, takeFilesRemoved, takeEnding, takeProblem, samplesRecorded,
                         bytesRecorded, takeSampleRate, dropouts, suspectedDropouts, markers, lastMarker, hadTake,
                         groupStartNote, gaps, gapSamples, lastGaps);
    }

    bool operator== (const TakeStatus& o) const   { return tied() == o.tied(); }

    // "HH:MM:SS.t" of the running or last take.
    juce::String elapsedText() const;
};

// The disk buffer and the volume of the recording folder.
struct DiskStatus
{
    // The disk buffer: its size as the ticked inputs would have it now
    // ("Disk buffer: 20 s (14.6 MB)"), and during a take how full it is
    // (0 to 1) and the most it was.
    juce::String bufferSize;
    float bufferFill = 0.0f;
    float highestBufferFill = 0.0f;

    // The volume of the recording folder (or, during a take, of the take's).
    juce::File diskFolder;
    juce::int64 freeBytes = 0;

    // How full the buffer is to the percent shown.
    auto tied() const
    {
        return std::tuple_cat (std::tie (bufferSize, diskFolder, freeBytes),
                               std::make_tuple (juce::roundToInt (bufferFill * 100.0f),
                                                juce::roundToInt (highestBufferFill * 100.0f)));
    }

    bool operator== (const DiskStatus& o) const   { return tied() == o.tied(); }
};

// The card check of the recording folder's disk: running, and what the last
// one found (see diskbuffer::cardCheckText); empty before the first.
struct CardStatus
{
    bool cardCheckRunning = false;
    juce::String cardCheck;
    bool cardKeepsUp = false;

    auto tied() const   { return std::tie (cardCheckRunning, cardCheck, cardKeepsUp); }
    bool operator== (const CardStatus& o) const   { return tied() == o.tied(); }
};

// Other recorders on the network and this board's group, as the group
// client sees them (see RecorderCore::setGroupView).
struct GroupStatus
{
    struct Board
    {
        juce::String id;                     // tells the board apart whatever its name: its id in the group, else its service or address
        juce::String name;                   // as its user named it
        juce::String address;                // numeric, where it answers
        int port = 0;                        // of its page
        juce::String state;                  // "idle", "recording" or "finalising"
        int inputs = 0;                      // ticked
        bool self = false;                   // this board
        bool inGroup = false;                // a board of this board's group
        bool otherGroup = false;             // announces another group (or one while this board has none): never commanded

        // A board of the group, as it answered.
        bool answering = false;
        juce::String lastSeen;               // "21:04:12": its last answer, while it does not answer
        juce::String device, elapsed, timeLeft, gaps, take;
        int dropouts = 0;
        std::vector<float> meters;           // its ticked inputs' meters, 0..1
        juce::String clock;                  // its clock, as it says ("synchronised, estimated error 0.25 ms")
        juce::String clockCheck;             // its clock against this one's ("+0.21 ms"), measured by round trips
        bool clockWarning = false;           // not synchronised, or more than 1 ms off
        juce::String problem;                // why it does not answer, or what it refused last
        juce::String startNote;              // where its part of the running group take began later than the take's instant, and why
        juce::String addedAs;                // the address this board was given it by, where it was added by hand

        auto tied() const
        {
            return std::tie (id, name, address, port, state, inputs, self, inGroup, otherGroup, answering, lastSeen, device,
                             elapsed, timeLeft, gaps, take, dropouts, meters, clock, clockCheck, clockWarning, problem,
                             startNote, addedAs);
        }

        bool operator== (const Board& o) const   { return tied() == o.tied(); }
    };

    juce::String boardName;
    std::vector<Board> boards;               // this board first, then the others by name
    juce::String groupSummary;               // what the group's boards do, in a line ("2 of 3 recording: ..."); empty: no group
    juce::String groupStopNote;              // after a group Stop: the boards not stopped yet, a line each; empty: none
    juce::String boardsProblem;              // why no other board can be found; empty: nothing wrong
    juce::String groupId, joinCode;          // of this board's group; empty: in none
    bool boardNameInFileNames = false;       // a group's take has the board's name in its files' names

    auto tied() const
    {
        return std::tie (boardName, boards, groupSummary, groupStopNote, boardsProblem, groupId, joinCode,
                         boardNameInFileNames);
    }

    bool operator== (const GroupStatus& o) const   { return tied() == o.tied(); }
};

// What the recorder is doing, as one immutable snapshot. The core publishes a
// new one when something in it changed (see RecorderCore::statusIntervalMs);
// the window, the page, OSC and the take log all read the same figures.
struct RecorderStatus  : DeviceStatus,
                         InputsStatus,
                         SetupStatus,
                         TakeStatus,
                         DiskStatus,
                         CardStatus,
                         GroupStatus
{
    juce::uint64 number = 0;                 // counts the snapshots published

    // Whether publishing this would show anything that `shown` does not.
    bool showsTheSame (const RecorderStatus& shown) const;

    // Record would be accepted now (files that exist aside: they bring the question).
    bool canRecord() const   { return take == TakeState::idle && deviceOpen && tickedCount() > 0; }
};

// Something a person should be told, whichever control they use.
struct RecorderEvent
{
    enum class Kind
    {
        takeStarted,
        takeEnded,            // Stop, or an error ended the take; finalising begins
        finalised,            // the files of the last take are closed
        filesNotRecorded,     // some ticked inputs' files could not be written
        filesRemoved,         // the take's files (or its folder) were removed while it recorded
        diskTooSlow,
        diskFull,
        diskWriteError,
        deviceStopped,
        deviceCannotOpen,
        deviceReopened,
        waitingForFolder,     // a take waits for the recording folder's stick
        takeRecovered,
        preRecordRefused,
        markerAdded,
        cardChecked,
        groupNews             // what the group did (made, joined, left, a board renamed, refused, a late Stop): a line for the log, no box
    };

    Kind kind;
    juce::String title, text;   // what a message box says; empty title: nothing to show
    bool warning = true;
};
