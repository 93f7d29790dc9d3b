#pragma once

#include "core/RecorderCore.h"
#include "core/RecorderStatus.h"
#include "core/StatusJson.h"

#include <juce_core/juce_core.h>

#include <functional>
#include <memory>
#include <vector>

// What the page and OSC are sent of the recorder, as the message thread saw
// it: the recorder's status, the device list, and each input's largest sample
// since the page's last status (the core's snapshots come more often).
struct PageStatus  : statusjson::PageExtras
{
    std::shared_ptr<const RecorderStatus> recorder;

    // One line of JSON for the page.
    juce::String toJson() const   { return statusjson::pageStatus (*recorder, *this); }
};

// What the remote control asks of the recorder. Every call comes on the
// message thread and does what the window's controls do.
class RemoteHost
{
public:
    virtual ~RemoteHost() = default;

    // What a command did, as the core answers it: accepted, or refused with
    // a reason the page and OSC show.
    using Result = RecorderCore::Result;

    // The status for the page and OSC; the largest samples since the last
    // one it gave go with it, and start again.
    virtual PageStatus currentStatus() = 0;

    // The recorder's status as it is now, for a control that only reads it.
    virtual std::shared_ptr<const RecorderStatus> recorderStatus() = 0;

    // Changes whenever the recorder's status does (brought up to date first).
    virtual juce::uint64 statusVersion() = 0;

    // What Record does when the take's files are already there: refuses
    // with their names (the page asks), replaces them, or records into a new
    // sub-folder. Never asks on the desktop.
    using WhenTaken = RecorderCore::WhenTaken;

    // Starts a take, checking the files at that moment. Not accepted when no take started.
    virtual Result record (WhenTaken whenTaken) = 0;

    // Stop, as the button does. Not accepted when no take ran.
    virtual Result stop() = 0;

    // The prefix, as typed into the window (already checked by the caller).
    virtual Result setPrefix (const juce::String& prefix) = 0;

    // Ticks or unticks one input channel (0-based). Not accepted when it cannot be changed now.
    virtual Result setChannel (int channel, bool ticked) = 0;

    // Ticks every input channel, or none ("Select all").
    virtual Result setAllChannels (bool ticked) = 0;

    // The setup, as the window's controls change it. A device is one of the
    // list's items, a rate one the open device offers.
    virtual Result openDevice (const juce::String& item) = 0;
    virtual Result rescanDevices() = 0;

    // The card check of the recording folder's disk; what it found comes
    // with the status (cardCheck) a few seconds later.
    virtual Result checkCard() = 0;
    virtual Result setSampleRate (int rate) = 0;
    virtual Result setBitsPerSample (int bits) = 0;
    virtual Result setPreRecordSeconds (int seconds) = 0;

    // "Keep recording": a take that a lost device ended goes on in a new
    // take as soon as the device is back.
    virtual Result setKeepRecording (bool keep) = 0;

    // A folder the caller already mapped back from the page's choice and
    // checked to be inside a place the user allowed.
    virtual Result setFolder (const juce::String& path) = 0;

    // "Save global settings".
    virtual Result saveSettings() = 0;

    // A marker in the running take, with an optional label. Not accepted when no take runs.
    virtual Result addMarker (const juce::String& label) = 0;

    // The user's name of an input (0-based); empty: no name.
    virtual Result setInputName (int channel, const juce::String& name) = 0;

    // Input names in file names, on or off.
    virtual Result setNamesInFileNames (bool shouldUseNames) = 0;

    // OSC on or off and its port, as the window's Remote panel sets them;
    // done with where OSC now listens, in a sentence.
    virtual Result setOsc (bool on, int port) = 0;

    // The board's group: "make" one, "join" one with its code, "leave" it,
    // "name" this board, "add" a board by its address, "fileNames" "1" or
    // "0": the board's name in a group take's file names or not, "remove"
    // a board that does not answer from the list (by its id).
    virtual Result setUpGroup (const juce::String& action, const juce::String& value) = 0;

    // On the page server's thread, never the message thread: the takes of
    // the other boards of this board's group (JSON), and one of their files
    // streamed through this board.
    virtual std::string groupTakesJson() = 0;
    virtual bool streamBoardFile (const juce::String& board, const std::string& take, const std::string& file,
                                  const std::function<bool (const char*, size_t)>& write, std::string& problem) = 0;
};
