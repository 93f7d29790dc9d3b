#pragma once

#include "core/DeviceSession.h"
#include "core/RecorderStatus.h"

#include <juce_core/juce_core.h>

//==============================================================================
// The watch over the recorder's audio device: whether it still delivers
// audio, during a take and between takes, and, when the core keeps the device
// open with no one at the window, the device it waits for: looked for every
// devicewatch::reopenIntervalMs and opened again by name with the inputs that
// were ticked on it, and the take its loss ended going on once it delivers
// audio at its rate. Its timing is in DeviceWatchTiming.h.
//
// It decides; the recorder core acts, through Core. Threads: the message
// thread only.
class DeviceWatch
{
public:
    // What the watch reads of the recorder core, and asks it to do.
    class Core
    {
    public:
        virtual ~Core() = default;

        virtual TakeState takeState() const = 0;
        virtual juce::Array<int> tickedInputs() const = 0;
        virtual bool keepsRecording() const = 0;   // a take the device's loss ends goes on once it is back

        // Opens the device waited for, with no failure told (the watch tells
        // it once per wait): whether it opened, and why not.
        struct Reopened
        {
            bool opened = false;
            juce::String problem;
        };

        virtual Reopened reopenDevice (const juce::String& item, double sampleRate) = 0;

        // A device that stopped between takes is let go.
        virtual void letDeviceGo() = 0;

        // The take the device's loss cut short ends with `ending` in its log,
        // the device is closed, and the user is told so and `whatNext`.
        virtual void endLostTake (const juce::String& ending, const juce::String& whatNext) = 0;

        // The take the device's loss ended goes on, in a new take.
        virtual void resumeLostTake() = 0;

        virtual void tell (RecorderEvent::Kind, const juce::String& title, const juce::String& text, bool warning) = 0;
    };

    DeviceWatch (DeviceSession& deviceToWatch, Core& coreToAsk);

    // With no one at the window: a device that stops is waited for and opened again.
    void setKeepDeviceOpen (bool shouldKeepOpen)    { keepDeviceOpen = shouldKeepOpen; }
    bool keepsDeviceOpen() const noexcept           { return keepDeviceOpen; }

    // The device the settings name, not there at the start (or not
    // opening): it is opened with `ticks` once it is.
    void waitAtStart (const juce::String& item, const juce::Array<int>& ticks);

    // The device waited for while another one (or none) is open; empty when none is.
    juce::String waitingFor (const juce::String& openItem) const;

    // The core opened `item` (empty: the system's default): the inputs that
    // were ticked on it when it was last waited for, to tick again.
    juce::Array<int> deviceOpened (const juce::String& item);

    // The blocks the device delivers, counted on every tick: a device whose
    // count stands still has stopped, whatever it says of itself.
    void followBlocks();
    bool deliversNothing() const;

    // A block's moment, as the core follows the device's clock.
    void noteBlock (const DeviceSession::BlockTime& block);

    // A take began: its silence is counted from now.
    void takeStarted();

    // On the core's timer during a take: a device that is lost ends it
    // (and, when the core keeps recording, the take goes on in a new take
    // once the device is back).
    void watchTake();

    // On the core's timer, in every state: a device that stopped between
    // takes is let go, the device waited for is looked for, and a take goes
    // on once the device back delivers audio.
    void watchBetweenTakes();

private:
    void deviceLost();
    void wait (const juce::String& item, double rate, juce::uint32 now);
    void watchIdleDevice();
    void reopenWantedDevice();
    void tellDeviceBack (const juce::String& item, double rate);
    void resumeOnceAudioComes();

    DeviceSession& device;
    Core& core;
    bool keepDeviceOpen = false;

    juce::String wantedItem;                 // the device to open again when it is back
    double wantedRate = 0.0;                 // ... at the rate it had (0: its own)
    juce::Array<int> wantedTicks;
    bool wantedSinceStart = false;           // ... or to open once it is there: it never was yet
    bool reopenFailureTold = false;          // its failures to open are told once per wait
    juce::uint32 lastReopenMillis = 0, idleStoppedSinceMillis = 0;

    bool resumeTake = false;                 // the take its loss ended goes on once it is back
    bool resumeOnAudio = false;              // ... once the device back delivers audio at its rate
    bool resumeRateTold = false;
    juce::uint32 resumeSinceMillis = 0;
    struct { juce::int64 frames = -1; double seconds = 0.0; } resumeFirstBlock, resumeLastBlock;

    juce::uint32 lastBlockCount = 0, lastBlockMillis = 0, stoppedSinceMillis = 0, deviceOpenedMillis = 0;

    JUCE_DECLARE_NON_COPYABLE (DeviceWatch)
};
