// The watch over the recorder's audio device, and the device it waits for.
#include "core/DeviceWatch.h"
#include "logic/DeviceWatchTiming.h"

static juce::uint32 millisecondsNow()   { return juce::Time::getMillisecondCounter(); }

DeviceWatch::DeviceWatch (DeviceSession& deviceToWatch, Core& coreToAsk)
    : device (deviceToWatch), core (coreToAsk)
{
}

void DeviceWatch::waitAtStart (const juce::String& item, const juce::Array<int>& ticks)
{
    wantedItem = item;
    wantedTicks = ticks;
    wantedSinceStart = true;
    lastReopenMillis = millisecondsNow();
    core.tell (RecorderEvent::Kind::deviceCannotOpen, "Waiting for the audio device",
               "The audio device \"" + item + "\" is not there; it is opened as soon as it is.", false);
}

juce::String DeviceWatch::waitingFor (const juce::String& openItem) const
{
    return keepDeviceOpen && openItem != wantedItem ? wantedItem : juce::String();
}

// A device that stopped and is back gets the ticks it had; choosing another
// one means it is no longer waited for.
juce::Array<int> DeviceWatch::deviceOpened (const juce::String& item)
{
    deviceOpenedMillis = juce::jmax ((juce::uint32) 1, millisecondsNow());
    lastBlockMillis = deviceOpenedMillis;
    lastBlockCount = device.getBlocksSeen();

    const auto ticks = item == wantedItem ? wantedTicks : juce::Array<int>();

    if (item.isNotEmpty() && item != wantedItem)
        resumeOnAudio = false;

    if (item.isNotEmpty())
    {
        wantedItem = {};
        wantedRate = 0.0;
        reopenFailureTold = false;
    }

    return ticks;
}

void DeviceWatch::followBlocks()
{
    const auto blocks = device.getBlocksSeen();

    if (blocks != lastBlockCount)
    {
        lastBlockCount = blocks;
        lastBlockMillis = millisecondsNow();
    }
}

bool DeviceWatch::deliversNothing() const
{
    return device.isOpen() && devicewatch::deliversNothing (millisecondsNow(), deviceOpenedMillis, lastBlockMillis);
}

void DeviceWatch::noteBlock (const DeviceSession::BlockTime& block)
{
    if (! resumeOnAudio)
        return;

    if (resumeFirstBlock.frames < 0)
        resumeFirstBlock = { block.frames, block.seconds };

    resumeLastBlock = { block.frames, block.seconds };
}

void DeviceWatch::takeStarted()
{
    lastBlockCount = device.getBlocksSeen();
    lastBlockMillis = millisecondsNow();
    stoppedSinceMillis = 0;
}

//==============================================================================
void DeviceWatch::watchTake()
{
    const auto now = millisecondsNow();
    const auto blocks = device.getBlocksSeen();

    if (blocks != lastBlockCount)
    {
        lastBlockCount = blocks;
        lastBlockMillis = now;
    }

    if (! device.hasStopped())
        stoppedSinceMillis = 0;
    else if (stoppedSinceMillis == 0)
        stoppedSinceMillis = juce::jmax ((juce::uint32) 1, now);

    if (devicewatch::lostDuringTake (now, lastBlockMillis, stoppedSinceMillis))
        deviceLost();
}

void DeviceWatch::wait (const juce::String& item, double rate, juce::uint32 now)
{
    wantedItem = item;
    wantedRate = rate;
    wantedTicks = core.tickedInputs();
    lastReopenMillis = now;
    reopenFailureTold = false;
}

void DeviceWatch::deviceLost()
{
    if (keepDeviceOpen)
    {
        wait (device.getItem(), device.getSampleRate(), millisecondsNow());
        resumeTake = core.keepsRecording();
    }

    // What happens next: a core that keeps the device open opens it again
    // by itself (and goes on recording when asked to); else the user does.
    const juce::String whatNext = ! keepDeviceOpen ? "Connect the device again (for JACK: start jackd, or PipeWire) and choose it in the list."
                            : resumeTake       ? "Connect the device again (for JACK: start jackd, or PipeWire): it is opened again by itself "
                                                 "as soon as it is back, and the recording goes on in a new take then, at the take's rate."
                                               : "Connect the device again (for JACK: start jackd, or PipeWire): it is opened again by itself "
                                                 "as soon as it is back.";

    core.endLostTake (resumeTake ? "the audio device stopped; the recording goes on in a new take when it is back"
                                 : "the audio device stopped",
                      whatNext);
}

//==============================================================================
void DeviceWatch::watchBetweenTakes()
{
    if (keepDeviceOpen)
    {
        watchIdleDevice();
        reopenWantedDevice();
    }

    if (resumeOnAudio)
        resumeOnceAudioComes();
}

// No take runs and the device stopped by itself: it is let go, and looked
// for again.
void DeviceWatch::watchIdleDevice()
{
    if (core.takeState() != TakeState::idle || device.getItem().isEmpty())
    {
        idleStoppedSinceMillis = 0;
        return;
    }

    const bool silent = deliversNothing();
    const auto now = millisecondsNow();

    if (! device.hasStopped() && ! silent)
    {
        idleStoppedSinceMillis = 0;
        return;
    }

    if (idleStoppedSinceMillis == 0)
    {
        idleStoppedSinceMillis = juce::jmax ((juce::uint32) 1, now);
        return;
    }

    if (! devicewatch::stopGraceOver (now, idleStoppedSinceMillis))
        return;

    idleStoppedSinceMillis = 0;
    const auto item = device.getItem();
    wait (item, device.getSampleRate(), now);
    core.letDeviceGo();
    core.tell (RecorderEvent::Kind::deviceStopped, "Audio device stopped",
               "The audio device \"" + item + "\" "
                   + (silent ? juce::String ("delivers no audio (its source is gone, or its sound server stopped).")
                             : juce::String ("stopped."))
                   + " It is opened again as soon as it is back.",
               true);
}

// The wanted device, once it is in the list again: opened with its ticks,
// and the take its loss ended goes on when asked to.
void DeviceWatch::reopenWantedDevice()
{
    if (wantedItem.isEmpty() || core.takeState() != TakeState::idle || device.getItem() == wantedItem)
        return;

    const auto now = millisecondsNow();

    if (! devicewatch::timeToLookAgain (now, lastReopenMillis))
        return;

    lastReopenMillis = now;
    device.buildList();

    if (! device.getList().contains (wantedItem))
        return;

    const auto item = wantedItem;
    const auto rate = wantedRate;

    // A device that is listed but does not open (its sound server is still
    // starting) is tried again at every look: its failure is told once.
    if (const auto reopened = core.reopenDevice (item, rate); ! reopened.opened)
    {
        wantedItem = item;
        wantedRate = rate;

        if (! reopenFailureTold)
            core.tell (RecorderEvent::Kind::deviceCannotOpen, "Error",
                       reopened.problem + "\nIt is tried again every " + juce::String (devicewatch::reopenIntervalMs / 1000) + " seconds.",
                       true);

        reopenFailureTold = true;
        return;
    }

    reopenFailureTold = false;
    tellDeviceBack (item, rate);

    // The take goes on once the device delivers audio at the take's rate:
    // a device that is open but sends nothing (or spins) records nothing.
    if (resumeTake)
    {
        resumeTake = false;
        resumeOnAudio = true;
        resumeRateTold = false;
        resumeSinceMillis = now;
        resumeFirstBlock = {};
        resumeLastBlock = {};
    }
}

void DeviceWatch::tellDeviceBack (const juce::String& item, double rate)
{
    // Back at another rate: never recorded as if it were the take's.
    if (rate > 0.0 && device.getSampleRate() != rate)
    {
        if (resumeTake)
            core.tell (RecorderEvent::Kind::deviceReopened, "Error",
                       "The audio device \"" + item + "\" is back, but at " + juce::String (device.getSampleRate(), 0)
                           + " Hz instead of the take's " + juce::String (rate, 0) + " Hz: the recording does not go on. "
                           + "Set the device's rate, then press Record.",
                       true);

        resumeTake = false;
    }

    const auto ticked = juce::String (core.tickedInputs().size());

    // A device waited for since the start was never there: it is opened, not back.
    if (wantedSinceStart)
        core.tell (RecorderEvent::Kind::deviceReopened, "Audio device opened",
                   "The audio device \"" + item + "\" is open with " + ticked + " ticked inputs.", false);
    else
        core.tell (RecorderEvent::Kind::deviceReopened, "Audio device back",
                   "The audio device \"" + item + "\" is open again with " + ticked + " ticked inputs.", false);

    wantedSinceStart = false;
}

void DeviceWatch::resumeOnceAudioComes()
{
    const auto state = core.takeState();

    if (state != TakeState::idle || ! device.isOpen())
    {
        resumeOnAudio = state == TakeState::idle && wantedItem.isNotEmpty();   // lost again: it waits again
        return;
    }

    const auto rate = devicewatch::deliveredRate (resumeFirstBlock.frames, resumeFirstBlock.seconds,
                                                  resumeLastBlock.frames, resumeLastBlock.seconds);

    if (! rate)
        return;

    if (! devicewatch::atItsRate (*rate, device.getSampleRate()))
    {
        if (! resumeRateTold && millisecondsNow() - resumeSinceMillis > devicewatch::resumeWaitToldMs)
            core.tell (RecorderEvent::Kind::deviceReopened, "Waiting for audio",
                       "The audio device \"" + device.getItem() + "\" is back, but delivers about " + juce::String (juce::roundToInt (*rate))
                           + " samples a second instead of " + juce::String (device.getSampleRate(), 0)
                           + ": the recording goes on once it delivers audio at its rate.",
                       true);

        resumeRateTold = true;
        resumeFirstBlock = resumeLastBlock;   // measured again from here
        return;
    }

    resumeOnAudio = false;
    core.resumeLostTake();
}
