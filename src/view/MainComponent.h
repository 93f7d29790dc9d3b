#pragma once

#include <juce_audio_basics/juce_audio_basics.h>
#include <juce_audio_devices/juce_audio_devices.h>
#include <juce_audio_formats/juce_audio_formats.h>
#include <juce_gui_basics/juce_gui_basics.h>

#include "CheckBox.h"
#include "CounterComponent.h"
#include "LevelFollower.h"
#include "RecordingEngine.h"
#include "TakeLog.h"
#include "backgroundComponent.h"
#include "infoComponent.h"
#include "vuMeter2.h"

#include <atomic>
#include <memory>

class ViewRemote;

#ifndef VELTRA_TIMER_PERIOD_MS
 #define VELTRA_TIMER_PERIOD_MS 10
#endif
#include <utility>
#include <vector>

//==============================================================================
// The recorder's one view: device and channel choice, the channel strips with
// their meters, the transport, the file settings and the status panels.
// Its methods are spread over the MainComponent*.cpp files, one per concern.
class MainComponent  : public juce::Component,
                       public juce::AudioSource,
                       public juce::Button::Listener,
                       public juce::Timer
{
public:
    MainComponent();
    ~MainComponent() override;

    // layout and painting (MainComponentLayout.cpp)
    void paint (juce::Graphics&) override;
    void resized() override;
    void ChannelContainerResize();

    // devices and channel strips (MainComponentDevices.cpp)
    // Opens the default device with the given channels and hands its blocks
    // to getNextAudioBlock; shutdownAudio() detaches the view and closes it.
    void setAudioChannels (int numInputChannels, int numOutputChannels);
    void shutdownAudio();
    void prepareToPlay (int samplesPerBlockExpected, double sampleRate) override;
    void releaseResources() override;
    void getDevices();
    void rescanDevices();

    // Why the folder in the path field cannot take recordings; empty when it can.
    juce::String recordingFolderProblem() const;
    void checkRecordingFolder();
    void SetAsioDevice (bool restoringSettings, bool sampleRateChanged);
    void SRcomboChanged();
    void CheckBoxState();

    // capture (MainComponentAudio.cpp)
    void getNextAudioBlock (const juce::AudioSourceChannelInfo& info) override;

    // recording and finalising (MainComponentRecording.cpp)
    void buttonClicked (juce::Button*) override;

    // What Record does when some of the take's files exist already.
    enum class WhenFilesExist
    {
        cancel = 0,
        ask,            // the overwrite question (a person at the window)
        overwrite,      // replace them
        newTake         // record into the first free <prefix>-2, <prefix>-3, ...
    };

    // Starts a take with the ticked channels, as Record does. Returns false
    // (and says why where there is something to say) when none started.
    bool startRecording (WhenFilesExist whenFilesExist = WhenFilesExist::ask);
    void doStop (bool inBackground);

    // The files Record would replace with the current prefix, folder and ticks.
    juce::Array<juce::File> filesThatWouldBeReplaced() const;

    // Dropouts (periods the device could not deliver) of the running or last take.
    int getDropoutCount() const noexcept   { return (int) takeLog.dropouts.size(); }

    // status timer (MainComponentTimer.cpp)
    void timerCallback() override;

    // pre-record (MainComponentPreRecord.cpp)
    void setUpPreRecord();
    void preRecordChosen();
    void setPreRecordSeconds (int seconds);
    void updatePreRecord();
    double openDeviceRate() const;

    // settings file (MainComponentSettings.cpp)
    void getGlobalSettings();
    bool saveGlobalSettings();

    //==============================================================================
    // Covers the view while the files of a recording are being finalised.
    class HaltOverlayClass  : public juce::Component
    {
    public:
        HaltOverlayClass();
        ~HaltOverlayClass() override;
        void paint (juce::Graphics&) override;
    };

    //==============================================================================
    // The status timer ticks every timerPeriodMs; its three jobs run at these
    // intervals, counted in ticks.
    static constexpr int timerPeriodMs     = VELTRA_TIMER_PERIOD_MS;
    static constexpr int meterIntervalMs   = 50;
    static constexpr int diskInfoIntervalMs = 500;
    static constexpr int counterIntervalMs = 20;
    static constexpr int meterTicks    = meterIntervalMs / timerPeriodMs;
    static constexpr int diskInfoTicks = diskInfoIntervalMs / timerPeriodMs;
    static constexpr int counterTicks  = counterIntervalMs / timerPeriodMs;

    // The height the panels need; a shorter view scrolls (the Raspberry Pi's
    // 800 x 480 touch display).
    static constexpr int minimumContentHeight = 550;
    static_assert (timerPeriodMs > 0 && counterIntervalMs % timerPeriodMs == 0 && meterIntervalMs % timerPeriodMs == 0,
                   "the timer's jobs run at whole numbers of ticks");

    //==============================================================================
    juce::AudioDeviceManager deviceManager;
    std::atomic<bool> isClosing { false };

    // The files of the current or last take, the hand-off from the capture
    // callback and the disk thread.
    RecordingEngine recorder;

    // A take runs, as far as the controls go: from Record until Stop (or
    // until an error stops it).
    bool takeRunning = false;

    // The engine's failure of the current take has been told to the user.
    bool failureReported = false;

    // The running or last take's log, written beside its files; how the
    // running take ends is set by whoever ends it.
    TakeLog takeLog;
    juce::File takeLogFile;
    juce::String takeEnding;

    // The device under a running take: the callback counts its blocks, and
    // the device's stop (a JACK server gone, a device unplugged) is noted.
    // No block for this long while a take runs means the device is lost.
    static constexpr juce::uint32 deviceSilenceMs = 750;
    std::atomic<juce::uint32> blocksSeen { 0 };
    std::atomic<bool> deviceStopped { false };
    static constexpr juce::uint32 deviceStopGraceMs = 100;
    juce::uint32 lastBlockCount = 0, lastBlockMillis = 0, stoppedSinceMillis = 0;
    int xrunsAtStart = 0;
    juce::Label dropoutLabel;

    juce::AudioSourcePlayer audioSourcePlayer;

    // Pre-record: the chosen seconds (0: Off), and what the engine's ring
    // keeps now. Each device opening counts, so that a ring never holds the
    // audio of two openings.
    juce::ComboBox preRecordCombo;
    juce::Label preRecordLabel, preRecordCostLabel;
    int preRecordSeconds = 0;
    int deviceOpenings = 0;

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

    juce::ComboBox deviceAsioCombo, SRcombo, bitsCombo;
    juce::Label deviceLabel, selectAllLabel, channelListLabel, sampleRateLabel,
                resolutionLabel, prefixLabel, pathLabel;

    juce::Viewport channelViewport, fileSettingsViewport;
    backgroundComponent channelContainer, prefixPanel, folderPanel, fileSettingsPanel, mainPanel;
    juce::Viewport mainViewport;

    juce::ImageButton donateButton;
    juce::TextButton recordButton, stopButton, changeFolderButton, saveSettingsButton, rescanButton;
    juce::TextEditor prefixTB, folderTB;

    juce::OwnedArray<CheckBox> channelCheckBoxes;
    juce::StringArray channelNames;   // the open device's names of its inputs
    juce::Array<int> selectedChannels;
    juce::OwnedArray<vuMeter2> channelMeters;
    std::unique_ptr<CheckBox> checkALL;

    juce::File recordingFolder;
    juce::OwnedArray<std::atomic<float>> channelLevels;
    // Per channel, the largest absolute sample since the meter job last read it.
    juce::OwnedArray<std::atomic<float>> channelPeaks;
    int numSelectedChannels = 0;
    juce::OwnedArray<LevelFollower> channelFollowers;

    infoComponent infoPanel;
    CounterComponent counter;

    juce::String elapsedText;

    int numInputChannels = 0;
    int currentSampleRate = 44100;
    int meterTickCount = 0, diskInfoTickCount = 0, counterTickCount = 0;

    juce::ImageButton webSiteButton;

    juce::CriticalSection writersLock;

    juce::String chosenFolderPath;
    std::vector<std::pair<juce::String, juce::String>> currentSettings;
    juce::String settingsFolderPath;
    juce::String defaultRecordingPath;
    juce::File settingsFolder;
    juce::File settingsFile;
    juce::File takeNoteFile;   // lists the running take's files (see TakeRecovery.h)
    juce::String savedDeviceName;   // the device's name in the settings file, if any
    std::vector<std::pair<juce::String, juce::String>> storedSettings;

    // The remote control (page for phones, OSC) and the button that opens its panel.
    std::unique_ptr<ViewRemote> remote;
    juce::TextButton remoteButton;

    juce::TooltipWindow tooltipWindow;
    std::unique_ptr<HaltOverlayClass> haltOverlay;

private:
    void setObjects();

    struct PlannedTake
    {
        juce::String prefix;
        juce::File recordingFolder, folder;   // folder: the take's sub-folder
        juce::Array<juce::File> files;        // one per ticked channel
    };

    PlannedTake planTake() const;
    juce::Array<juce::File> filesIn (const juce::File& folder, const juce::String& prefix) const;
    WhenFilesExist askAboutExistingFiles (const juce::Array<juce::File>& existing);
    void changeFolder();
    void selectAll();
    void reportDiskWriteError();
    bool isVolumeFull (const juce::File& folder) const;
    void watchTake();
    void deviceLost();
    void closeDevice();
    void clearStrip();
    void writeTakeLog();
    void recoverInterruptedTake();
    void updateMeters();
    void updateDiskInfo();
    void updateCounter();

    JUCE_DECLARE_NON_COPYABLE_WITH_LEAK_DETECTOR (MainComponent)
};
