#pragma once

#include "core/AlsaInputs.h"
#include "logic/LevelFollower.h"
#include "engine/RecordingEngine.h"

#include <juce_audio_devices/juce_audio_devices.h>

#include <atomic>
#include <future>
#include <memory>
#include <vector>

//==============================================================================
// The audio device the recorder records from: the list of the devices that
// can record, the one open now with its inputs, and its callback, which
// feeds the engine and follows the level of each input. It knows nothing of
// takes: the recorder core decides when a device may open or close.
//
// Threads: every method runs on the message thread, except the device
// callback, which never allocates, locks, waits or makes a system call.
class DeviceSession  : private juce::AudioIODeviceCallback
{
public:
    explicit DeviceSession (RecordingEngine& engineToFeed);
    ~DeviceSession() override;

    //==============================================================================
    // The list of devices, by list item ("JACK - VeltraTestSignal").
    // scan: ask each device type again (else only the ALSA probe's answer is new).
    void buildList (bool scan = true);
    const juce::StringArray& getList() const noexcept       { return list; }

    // What the list says beside its items, or empty: why the sound servers'
    // ALSA entries are left out of it, and what to do when it is empty.
    const juce::String& getListNote() const noexcept        { return listNote; }

    // Which ALSA PCMs cannot record is found by opening each one, which can
    // take seconds: on a thread of its own. takeProbeIfDone() makes the list
    // again once it has ended (true then); waitForProbe() waits for it.
    void probeAlsaInputs();
    bool takeProbeIfDone();
    void waitForProbe();
    bool isProbed() const noexcept                         { return probed; }

    //==============================================================================
    // Opens the device by its list item (empty: the system's default device)
    // with every input it has and nothing to play; a rate of 0 keeps its own.
    // Returns why it could not be opened, or empty. Whatever was open before
    // is closed first.
    juce::String open (const juce::String& item, double sampleRate);
    void close();

    // The inputs as a device of `count` inputs at `rate` gives them, with no
    // device open: a test feeds getCallback() itself.
    void setUpInputsWithoutDevice (int count, double rate);

    const juce::String& getItem() const noexcept           { return openItem; }   // empty: none chosen
    juce::AudioIODevice* getDevice() const                 { return deviceManager.getCurrentAudioDevice(); }
    bool isOpen() const                                    { return numInputs > 0 && getDevice() != nullptr; }
    int getNumInputs() const noexcept                      { return numInputs; }
    double getSampleRate() const noexcept                  { return openRate; }
    const std::vector<double>& getSampleRates() const noexcept { return sampleRates; }
    const juce::StringArray& getInputNames() const noexcept { return inputNames; }

    // Counts the openings and closings: the pre-record ring of one opening is
    // never kept for the next.
    int getOpenings() const noexcept                       { return openings; }

    //==============================================================================
    // Whether the device stopped by itself (unplugged, its JACK server gone)
    // or is not open, and how many blocks its callback has seen.
    bool hasStopped() const;

    // The blocks of real audio the callback has seen: a block that carries
    // none is not counted (ALSA's stand-in for a period it could not read,
    // a JACK device whose source lost some of its ports), and reaches
    // neither the engine nor the levels. A device whose count stands still
    // delivers nothing.
    juce::uint32 getBlocksSeen() const noexcept            { return blocksSeen.load (std::memory_order_relaxed); }
    juce::uint32 getBlocksRefused() const noexcept         { return blocksRefused.load (std::memory_order_relaxed); }

    // The moment of each block: the frames the device had delivered since it
    // opened before that block (the device's number of the block's first
    // frame, as the engine gets it), and the system's clock (CLOCK_MONOTONIC,
    // in seconds) when its callback began. The callback queues them, as many as blockTimeRoom
    // (past that it drops new ones); takeBlockTimes() hands over and removes
    // those queued since the last call, at most `max`, and returns how many.
    struct BlockTime
    {
        juce::int64 frames = 0;
        double seconds = 0.0;
    };

    static constexpr int blockTimeRoom = 4096;
    int takeBlockTimes (BlockTime* dest, int max) noexcept;

    //==============================================================================
    // The inputs' levels, followed only while wanted.
    void setLevelsWanted (bool wanted) noexcept            { levelsWanted = wanted; }
    float getLevel (int input) const noexcept;
    float takePeak (int input) noexcept;                   // the largest sample since the last call, reset to 0
    const LevelFollower* getFollower (int input) const noexcept;

    // The largest sample since the last status published, per input; the
    // status forgets them once it is published.
    float peakForStatus (int input) noexcept;
    void forgetPeaksForStatus() noexcept;

    juce::AudioDeviceManager& getDeviceManager() noexcept   { return deviceManager; }
    juce::AudioIODeviceCallback& getCallback() noexcept     { return *this; }

private:
    // AudioIODeviceCallback: the device's own thread.
    void audioDeviceIOCallbackWithContext (const float* const* inputs, int numInputChannels,
                                           float* const* outputs, int numOutputChannels, int numSamples,
                                           const juce::AudioIODeviceCallbackContext&) override;
    void capture (const float* const* inputs, int numInputChannels, int numSamples) noexcept;
    void audioDeviceAboutToStart (juce::AudioIODevice*) override;
    void audioDeviceStopped() override;

    void detachCallback();
    void clearInputs();
    void buildInputs (int count, double rate);

    RecordingEngine& engine;
    juce::AudioDeviceManager deviceManager;
    juce::StringArray list;
    std::future<juce::StringArray> alsaProbe;   // the ALSA PCMs that cannot record, being found
    juce::StringArray alsaWithoutInputs;        // as the last probe found them
    alsainputs::SoundServerEntries alsaSoundServers;   // as the last scan of the ALSA type found them
    juce::String listNote;
    bool probed = false, scannedOnce = false;
    juce::String openItem;

    // Per input, built while no callback runs (see detachCallback()).
    struct InputState
    {
        explicit InputState (float rate) : follower (rate) {}
        LevelFollower follower;
        std::atomic<float> level { 0.0f }, peak { 0.0f };
        float peakSinceSnapshot = 0.0f;   // message thread: for the next status published
    };

    std::vector<std::unique_ptr<InputState>> inputStates;
    int numInputs = 0;
    juce::StringArray inputNames;
    std::vector<double> sampleRates;
    double openRate = 0.0;
    int openings = 0;
    bool callbackAttached = false;

    // Set at open: after a dropout JUCE's ALSA device hands over a block it
    // could not read (zeros, or the last block again), not audio.
    bool dropoutBlocksAreStandIns = false;

    // Written by the callback.
    std::atomic<juce::uint32> blocksSeen { 0 }, blocksRefused { 0 };
    bool dropoutPending = false;        // the callback's own: a refused block's dropout, for the next real one
    std::atomic<bool> levelsWanted { true };
    std::atomic<bool> deviceStopped { false };
    std::atomic<juce::AudioIODevice*> callbackDevice { nullptr };
    int callbackXruns = 0;              // the callback's own: the device's count at its last block

    // The blocks' moments, from the callback to the message thread.
    juce::int64 framesDelivered = 0;    // the callback's own
    juce::AbstractFifo blockTimeFifo { blockTimeRoom + 1 };
    std::vector<BlockTime> blockTimes = std::vector<BlockTime> ((size_t) blockTimeRoom + 1);
    void noteBlockTime (int numSamples) noexcept;
    void followLevels (const float* const* inputs, int n, int numSamples) noexcept;
    static void publishLevel (InputState& in, float blockLargest) noexcept;

    JUCE_DECLARE_NON_COPYABLE_WITH_LEAK_DETECTOR (DeviceSession)
};
