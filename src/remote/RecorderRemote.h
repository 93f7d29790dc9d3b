#pragma once

#include "core/GroupSetup.h"
#include "core/RecorderCore.h"
#include "remote/RemoteController.h"
#include "remote/RemoteHost.h"

#include <juce_gui_basics/juce_gui_basics.h>

#include <tuple>

// The remote control as a client of the recorder core: the page's and OSC's
// commands go to the core, and their status is the core's snapshot; the
// group's setup and its other boards' files go to the group's GroupSetup.
// Knows nothing of the window.
class RecorderRemote  : public RemoteHost,
                        private RecorderCore::Listener
{
public:
    explicit RecorderRemote (RecorderCore& core);
    ~RecorderRemote() override;

    RemoteController controller;

    // The group client's setup (nullptr: none, and the group's commands are
    // refused). Set before the page's servers start; it outlives them.
    void setGroupSetup (GroupSetup* setup);

    // Opens the remote control's panel beside the given component.
    void showPanel (juce::Component& besideThis);

    // RemoteHost
    PageStatus currentStatus() override;
    std::shared_ptr<const RecorderStatus> recorderStatus() override;
    juce::uint64 statusVersion() override;
    Result record (WhenTaken whenTaken) override;
    Result stop() override;
    Result setPrefix (const juce::String& prefix) override;
    Result setChannel (int channel, bool ticked) override;
    Result setAllChannels (bool ticked) override;
    Result openDevice (const juce::String& item) override;
    Result rescanDevices() override;
    Result checkCard() override;
    Result setSampleRate (int rate) override;
    Result setBitsPerSample (int bits) override;
    Result setPreRecordSeconds (int seconds) override;
    Result setKeepRecording (bool keep) override;
    Result setUpGroup (const juce::String& action, const juce::String& value) override;
    std::string groupTakesJson() override;
    bool streamBoardFile (const juce::String& board, const std::string& take, const std::string& file,
                          const std::function<bool (const char*, size_t)>& write, std::string& problem) override;
    Result setFolder (const juce::String& path) override;
    Result saveSettings() override;
    Result addMarker (const juce::String& label) override;
    Result setInputName (int channel, const juce::String& name) override;
    Result setNamesInFileNames (bool shouldUseNames) override;
    Result setOsc (bool on, int port) override;

private:
    void recorderStatusChanged (const RecorderStatus&) override;

    RecorderCore& core;
    GroupSetup* groupSetup = nullptr;

    // The largest sample of each input since the page's last status (the
    // core's snapshots come more often than the page's).
    std::vector<float> peaksSinceSent;
    std::tuple<TakeState, juce::int64, int, juce::String, juce::String> toldTake;
    juce::Component::SafePointer<juce::CallOutBox> openPanel;
};
