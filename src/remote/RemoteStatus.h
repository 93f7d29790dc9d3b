#pragma once

#include <juce_core/juce_core.h>

#include <vector>

// What the page and OSC show of the recorder, as the message thread saw it.
struct RemoteStatus
{
    struct Channel
    {
        bool ticked = false;
        float meter = 0.0f;          // 0..1, as the window's meter shows it
        juce::String name;           // the user's name of the input; "" for none
        float peak = 0.0f;           // 0..1 on the same scale: the largest sample since the last status
        bool over = false;           // a sample at or above -0.1 dBFS since the last status
    };

    bool takeRunning = false;        // Record was pressed and Stop not yet
    bool canRecord = false;          // Record would start a take now
    bool finalising = false;         // the last take's files are being closed
    juce::String device, sampleRate, bits, prefix;
    juce::String elapsed;            // "HH:MM:SS.t"
    juce::String takeWhere;          // "Recording to Track-2/", "Last take: ..."
    juce::String takeProblem;        // what ended the last take before Stop ("The disk was full."); empty: nothing
    juce::String diskSpace, timeRemaining, spaceOccupied;
    juce::int64 samplesRecorded = 0;
    juce::uint64 version = 0;        // of the recorder's status this was taken from (not sent)
    int dropouts = -1;               // -1: the recorder does not count them
    int suspectedDropouts = 0;       // of them: stretches of exact zeros on every input between audio
    int markers = 0;                 // in the running or last take
    juce::String lastMarker;         // the last one's label
    bool namesInFileNames = false;
    bool timeShort = false;          // little time is left on the disk: the time remaining is a warning
    juce::String buffer;             // the disk gauge during a take ("Disk buffer: 12% full"), else its size
    bool bufferWarning = false;      // the disk is falling behind
    juce::String gaps;               // "Gaps: 1, 30.0 s in all"; empty when none
    juce::StringArray gapList;       // the last gaps, one line each
    std::vector<Channel> channels;

    // The setup, as the window's controls show it.
    juce::StringArray devices;       // the device list ("JACK - system", ...)
    juce::String deviceListNote;     // what the list says beside its items: what is left out of it, what to do when it is empty
    juce::String waitingForDevice;   // a device that stopped, opened again when it is back
    std::vector<int> sampleRates;    // what the open device offers
    int rate = 0;                    // 0: no device open
    int bitsPerSample = 16;
    int preRecordSeconds = 0;
    juce::String preRecordCost;      // what the window says beside the choice
    juce::String bufferSize;         // "Disk buffer: 20 s (14.6 MB)"
    bool cardCheckRunning = false;
    juce::String cardCheck;          // what the last card check found
    bool cardKeepsUp = false;
    bool preRecordFits = true;
    bool keepRecording = false;      // "Keep recording": the setting
    bool keepRecordingForRun = false; // on for this run whatever the setting (--record)
    juce::String folder, folderProblem;

    // Other boards on the network: this board's name, the others found,
    // and why none can be found.
    struct Board
    {
        juce::String name, address, state;
        int port = 0;
        int inputs = 0;
        bool self = false, inGroup = false, otherGroup = false, answering = false, clockWarning = false;
        juce::String lastSeen, device, elapsed, timeLeft, gaps, take, clock, clockCheck, problem;
        int dropouts = 0;
        std::vector<float> meters;
        juce::String id;             // tells the board apart (its id in the group, else its service or address)
        juce::String startNote;      // where its part of the running group take began late, and why
    };

    juce::String boardName, boardsProblem, groupId, joinCode;
    juce::String groupSummary;       // what the group's boards do, in a line, for the top of the page
    juce::String groupStopNote;      // after a group Stop: the boards not stopped yet
    bool boardNameInFileNames = false;
    std::vector<Board> boards;

    // The folder of the take that records or whose files are being closed
    // (not sent to the page: its files are not served meanwhile).
    juce::String busyTakeFolder;

    // One line of JSON for the page.
    juce::String toJson() const;
};

// What the remote control asks of the recorder. Every call comes on the
// message thread and does what the window's controls do.
class RemoteHost
{
public:
    virtual ~RemoteHost() = default;

    // What a command did: done, or refused with a reason the page and OSC show.
    struct Answer
    {
        bool done = false;
        juce::String reason;
        juce::StringArray existingFiles;     // Record with ask: the take's files already there

        explicit operator bool() const noexcept   { return done; }
    };

    virtual RemoteStatus currentStatus() = 0;

    // Changes whenever the recorder's status does (brought up to date first).
    virtual juce::uint64 statusVersion() = 0;

    // What Record does when the take's files are already there: refuses
    // with their names (the page asks), replaces them, or records into a new
    // sub-folder. Never asks on the desktop.
    enum class WhenFilesExist { ask, overwrite, newTake };

    // Starts a take, checking the files at that moment. Not done when no take started.
    virtual Answer record (WhenFilesExist whenFilesExist) = 0;

    // Stop, as the button does. Not done when no take ran.
    virtual Answer stop() = 0;

    // The prefix, as typed into the window (already checked by the caller).
    virtual Answer setPrefix (const juce::String& prefix) = 0;

    // Ticks or unticks one input channel (0-based). Not done when it cannot be changed now.
    virtual Answer setChannel (int channel, bool ticked) = 0;

    // Ticks every input channel, or none ("Select all").
    virtual Answer setAllChannels (bool ticked) = 0;

    // The setup, as the window's controls change it. A device is one of the
    // list's items, a rate one the open device offers.
    virtual Answer openDevice (const juce::String& item) = 0;
    virtual Answer rescanDevices() = 0;

    // The card check of the recording folder's disk; what it found comes
    // with the status (cardCheck) a few seconds later.
    virtual Answer checkCard() = 0;
    virtual Answer setSampleRate (int rate) = 0;
    virtual Answer setBitsPerSample (int bits) = 0;
    virtual Answer setPreRecordSeconds (int seconds) = 0;

    // "Keep recording": a take that a lost device ended goes on in a new
    // take as soon as the device is back.
    virtual Answer setKeepRecording (bool keep) = 0;

    // A folder the caller already mapped back from the page's choice and
    // checked to be inside a place the user allowed.
    virtual Answer setFolder (const juce::String& path) = 0;

    // "Save global settings".
    virtual Answer saveSettings() = 0;

    // A marker in the running take, with an optional label. Not done when no take runs.
    virtual Answer addMarker (const juce::String& label) = 0;

    // The user's name of an input (0-based); empty: no name.
    virtual Answer setInputName (int channel, const juce::String& name) = 0;

    // Input names in file names, on or off.
    virtual Answer setNamesInFileNames (bool shouldUseNames) = 0;

    // The board's group: "make" one, "join" one with its code, "leave" it,
    // "name" this board, "add" a board by its address, "fileNames" "1" or
    // "0": the board's name in a group take's file names or not, "remove"
    // a board that does not answer from the list (by its id).
    virtual Answer setUpGroup (const juce::String& action, const juce::String& value) = 0;

    // On the page server's thread, never the message thread: the takes of
    // the other boards of this board's group (JSON), and one of their files
    // streamed through this board.
    virtual std::string groupTakesJson() = 0;
    virtual bool streamBoardFile (const juce::String& board, const std::string& take, const std::string& file,
                                  const std::function<bool (const char*, size_t)>& write, std::string& problem) = 0;
};
