#pragma once

#include <juce_audio_basics/juce_audio_basics.h>
#include <juce_audio_devices/juce_audio_devices.h>
#include <juce_audio_formats/juce_audio_formats.h>
#include <juce_audio_utils/juce_audio_utils.h>
#include <juce_gui_basics/juce_gui_basics.h>

#include "CheckBox.h"
#include "CounterComponent.h"
#include "LevelFollower.h"
#include "backgroundComponent.h"
#include "infoComponent.h"
#include "vuMeter2.h"

#include <atomic>

#ifndef VELTRA_TIMER_PERIOD_MS
 #define VELTRA_TIMER_PERIOD_MS 10
#endif
#include <thread>
#include <utility>
#include <vector>

//==============================================================================
// The recorder's one view: device and channel choice, the channel strips with
// their meters, the transport, the file settings and the status panels.
// Its methods are spread over the MainComponent*.cpp files, one per concern.
class MainComponent  : public juce::AudioAppComponent,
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
    void prepareToPlay (int samplesPerBlockExpected, double sampleRate) override;
    void releaseResources() override;
    void getDevices();
    void SetAsioDevice (bool restoringSettings, bool sampleRateChanged);
    void SRcomboChanged();
    void CheckBoxState();

    // capture (MainComponentAudio.cpp)
    void getNextAudioBlock (const juce::AudioSourceChannelInfo& info) override;

    // recording and finalising (MainComponentRecording.cpp)
    void buttonClicked (juce::Button*) override;
    void doStop (bool inBackground);
    void CleanWriters();

    // status timer (MainComponentTimer.cpp)
    void timerCallback() override;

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
    static_assert (timerPeriodMs > 0 && counterIntervalMs % timerPeriodMs == 0 && meterIntervalMs % timerPeriodMs == 0,
                   "the timer's jobs run at whole numbers of ticks");

    // Each writer buffers this many seconds of audio.
    static constexpr int writerBufferSeconds = 5;

    //==============================================================================
    // A file stream that remembers when a write to the disk failed. JUCE's
    // threaded writer drops the result of its disk writes, so a full disk
    // would otherwise go unnoticed.
    class CheckedOutputStream  : public juce::OutputStream
    {
    public:
        CheckedOutputStream (std::unique_ptr<juce::FileOutputStream> target, std::atomic<bool>& failureFlag);

        void flush() override;
        bool setPosition (juce::int64 newPosition) override;
        juce::int64 getPosition() override;
        bool write (const void* dataToWrite, size_t numberOfBytes) override;

    private:
        bool check (bool ok);

        std::unique_ptr<juce::FileOutputStream> stream;
        std::atomic<bool>& failed;
    };

    //==============================================================================
    std::atomic<bool> isRecording { false };
    std::atomic<bool> isClosing { false };
    std::atomic<int> writersCleanupState { -1 };

    juce::AudioSourcePlayer audioSourcePlayer;

    juce::ComboBox deviceAsioCombo, SRcombo, bitsCombo;
    juce::Label deviceLabel, selectAllLabel, channelListLabel, sampleRateLabel,
                resolutionLabel, prefixLabel, pathLabel;

    juce::Viewport channelViewport, fileSettingsViewport;
    backgroundComponent channelContainer, prefixPanel, folderPanel, fileSettingsPanel, mainPanel;
    juce::Viewport mainViewport;

    juce::ImageButton donateButton;
    juce::TextButton recordButton, stopButton, changeFolderButton, saveSettingsButton;
    juce::TextEditor prefixTB, folderTB;

    juce::OwnedArray<CheckBox> channelCheckBoxes;
    juce::Array<int> selectedChannels;
    juce::OwnedArray<vuMeter2> channelMeters;
    std::unique_ptr<CheckBox> checkALL;

    juce::File recordingFolder;
    juce::OwnedArray<std::atomic<float>> channelLevels;
    int numSelectedChannels = 0;
    juce::OwnedArray<LevelFollower> channelFollowers;

    // Counted in whole bytes: a float stops counting correctly after a few GiB.
    std::atomic<juce::int64> bytesRecorded { 0 };

    infoComponent infoPanel;
    std::atomic<bool> diskWriteError { false };
    CounterComponent counter;

    juce::uint32 recordStartMillis;
    juce::uint32 lastTimerMillis;
    juce::String elapsedText;

    int numInputChannels = 0;
    int currentSampleRate = 44100;
    int meterTickCount = 0, diskInfoTickCount = 0, counterTickCount = 0;

    juce::ImageButton webSiteButton;

    juce::TimeSliceThread writerThread;

    // One slot per ticked channel, in ascending channel order. A slot stays
    // empty (null) when its file could not be opened, so the k-th ticked
    // channel always reaches the k-th slot.
    juce::OwnedArray<juce::AudioFormatWriter::ThreadedWriter> threadedWriters;

    // What the capture callback needs while recording, prepared before
    // isRecording is set: the writer slot of each input channel (-1: not
    // recorded) and the bytes per sample of the chosen resolution.
    std::vector<int> recordSlots;
    int recordBytesPerSample = 2;

    // The files of the current or last recording, one per slot.
    juce::Array<juce::File> recordFiles;

    // Set by any recording file stream whose disk write failed (full disk).
    std::atomic<bool> streamWriteFailed { false };

    // Held by the capture callback (which only ever tries it) around its
    // writes, and briefly by doStop, so that no writer is deleted while a
    // callback is still writing into it.
    juce::CriticalSection audioWriteLock;

    std::thread cleanupThread;
    juce::CriticalSection writersLock;

    juce::String chosenFolderPath;
    std::vector<std::pair<juce::String, juce::String>> currentSettings;
    juce::String settingsFolderPath;
    juce::String defaultRecordingPath;
    juce::File settingsFolder;
    juce::File settingsFile;
    std::vector<std::pair<juce::String, juce::String>> storedSettings;

    juce::TooltipWindow tooltipWindow;
    std::unique_ptr<HaltOverlayClass> haltOverlay;

private:
    void setObjects();
    void startRecording();
    void changeFolder();
    void selectAll();
    void reportDiskWriteError();
    void updateMeters();
    void updateDiskInfo();
    void updateCounter();
    void waitForFinaliser();

    JUCE_DECLARE_NON_COPYABLE_WITH_LEAK_DETECTOR (MainComponent)
};
