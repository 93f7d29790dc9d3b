#include "core/DeviceSession.h"
#include "core/AlsaInputs.h"
#include "core/JackLibrary.h"

#include <dlfcn.h>
#include <time.h>

namespace
{
    // libjack writes every failed attempt to reach a server to stderr, a
    // few lines each time: while a board waits for its JACK server that is
    // dozens of lines a minute in its log. The recorder says once what it
    // waits for instead. JUCE loads libjack itself; this reaches the same one.
    void quietenJackLibrary()
    {
        using Handler = void (*) (const char*);
        using SetHandler = void (*) (Handler);

        auto* jack = ::dlopen ("libjack.so.0", RTLD_LAZY);

        if (jack == nullptr)
            return;

        for (auto* setter : { "jack_set_error_function", "jack_set_info_function" })
            if (auto* set = reinterpret_cast<SetHandler> (::dlsym (jack, setter)))
                set ([] (const char*) {});
    }
}

DeviceSession::DeviceSession (RecordingEngine& engineToFeed)
    : engine (engineToFeed)
{
    // Which libjack JUCE gets is settled before anything loads one.
    jacklibrary::choose();
    quietenJackLibrary();
    probeAlsaInputs();
    buildList();
}

DeviceSession::~DeviceSession()
{
    detachCallback();
    deviceManager.closeAudioDevice();
}

//==============================================================================
void DeviceSession::buildList (bool scan)
{
    list.clear();

    for (auto* type : deviceManager.getAvailableDeviceTypes())
    {
        const bool alsa = type->getTypeName() == "ALSA";

        if (scan || ! scannedOnce)
        {
            type->scanForDevices();

            if (alsa)
                alsaSoundServers = alsainputs::soundServerEntries();
        }

        // Only what can record: ALSA's plugin PCMs with no capture side are
        // left out (the device open now always stays), as the last probe
        // found them; until the first one ends, every PCM is offered. The
        // sound servers' PCMs are left out from the start (the list's note
        // says why).
        auto leftOut = alsa ? alsaWithoutInputs : juce::StringArray();

        if (alsa)
            leftOut.addArray (alsaSoundServers.names);

        // JACK: only clients with an audio output (not MIDI only), and not
        // other programs' playback streams under PipeWire.
        auto names = type->getDeviceNames (true);

        if (type->getTypeName() == "JACK")
            names = jacklibrary::recordableClients (names);

        for (auto& name : names)
        {
            const auto item = type->getTypeName() + " - " + name;

            if (! leftOut.contains (name) || item == openItem)
                list.add (item);
        }
    }

    scannedOnce = true;
    listNote = devicetext::listNote (alsaSoundServers.pipeWire, alsaSoundServers.pulseAudio, list.isEmpty(),
                                     alsainputs::soundServers());
}

// A PCM that hangs is given up after a few seconds: the window paints and
// the saved device opens meanwhile.
void DeviceSession::probeAlsaInputs()
{
    if (alsaProbe.valid())
        return;

    alsaProbe = std::async (std::launch::async, [probe = alsainputs::startProbe()] { return alsainputs::finishProbe (probe); });
}

bool DeviceSession::takeProbeIfDone()
{
    if (! alsaProbe.valid() || alsaProbe.wait_for (std::chrono::seconds (0)) != std::future_status::ready)
        return false;

    waitForProbe();
    return true;
}

void DeviceSession::waitForProbe()
{
    if (! alsaProbe.valid())
        return;

    alsaWithoutInputs = alsaProbe.get();
    probed = true;
    buildList (false);
}

//==============================================================================
// Once this returns, no callback is inside the session and none enters until
// the callback is added again: the per-input state may be rebuilt.
void DeviceSession::detachCallback()
{
    if (callbackAttached)
        deviceManager.removeAudioCallback (this);

    callbackAttached = false;
    callbackDevice = nullptr;
}

void DeviceSession::clearInputs()
{
    jassert (! callbackAttached);
    inputStates.clear();
    numInputs = 0;
    inputNames.clear();
    sampleRates.clear();
    openRate = 0.0;
}

void DeviceSession::buildInputs (int count, double rate)
{
    jassert (! callbackAttached);
    inputStates.clear();

    for (int i = 0; i < count; ++i)
        inputStates.push_back (std::make_unique<InputState> ((float) rate));

    numInputs = count;
}

void DeviceSession::close()
{
    detachCallback();
    deviceManager.closeAudioDevice();
    clearInputs();
    openItem = {};
    ++openings;
}

juce::String DeviceSession::open (const juce::String& chosenItem, double requestedRate)
{
    const auto item = chosenItem;   // a copy: the caller may pass openItem itself

    detachCallback();
    ++openings;
    clearInputs();
    openItem = {};

    juce::String openError;
    juce::AudioDeviceManager::AudioDeviceSetup setup;

    if (item.isNotEmpty())
    {
        // Closed first: the device manager pauses 1.5 s when it changes the
        // type of a device that is still open.
        deviceManager.closeAudioDevice();
        deviceManager.setCurrentAudioDeviceType (item.upToFirstOccurrenceOf (" - ", false, false), true);
        deviceManager.getAudioDeviceSetup (setup);
        setup.inputDeviceName = item.fromFirstOccurrenceOf (" - ", false, false);
        setup.outputDeviceName = {};          // nothing is played: the device is named by its inputs
        setup.useDefaultInputChannels = true;
        setup.useDefaultOutputChannels = false;
        setup.outputChannels.clear();
        setup.bufferSize = 0;
        setup.sampleRate = requestedRate;
        openError = deviceManager.setAudioDeviceSetup (setup, true);
    }
    else
    {
        // Nothing chosen yet (a first start): the system's default device.
        openError = deviceManager.initialise (2, 0, nullptr, true);
    }

    auto* device = deviceManager.getCurrentAudioDevice();

    if (device != nullptr)
    {
        // Every input the device has, and nothing to play.
        deviceManager.getAudioDeviceSetup (setup);
        setup.useDefaultInputChannels = false;
        setup.inputChannels.clear();
        setup.inputChannels.setRange (0, device->getInputChannelNames().size(), true);
        setup.useDefaultOutputChannels = false;
        setup.outputChannels.clear();
        openError = deviceManager.setAudioDeviceSetup (setup, true);
        device = deviceManager.getCurrentAudioDevice();
    }

    if (device == nullptr)
    {
        deviceManager.closeAudioDevice();

        // A card that PipeWire holds records through PipeWire: its entry is named.
        const auto servers = alsainputs::soundServers();
        const auto entry = devicetext::heldByPipeWire (item, openError, servers)
                               ? alsainputs::pipeWireEntryOf (item.fromFirstOccurrenceOf (" - ", false, false), list)
                               : juce::String();
        return devicetext::openFailure (item, openError, servers, entry);
    }

    // The system's default device is open but not chosen: the list shows no choice.
    openItem = item;

    inputNames = device->getInputChannelNames();
    openRate = device->getCurrentSampleRate();

    for (auto r : device->getAvailableSampleRates())
        sampleRates.push_back (r);

    buildInputs (inputNames.size(), openRate);
    framesDelivered = 0;
    blockTimeFifo.reset();
    deviceStopped = false;
    dropoutPending = false;
    dropoutBlocksAreStandIns = device->getTypeName() == "ALSA";
    deviceManager.addAudioCallback (this);
    callbackAttached = true;
    return {};
}

void DeviceSession::setUpInputsWithoutDevice (int count, double rate)
{
    detachCallback();
    deviceManager.closeAudioDevice();
    clearInputs();
    buildInputs (count, rate);
    openRate = rate;
    framesDelivered = 0;
    blockTimeFifo.reset();
}

bool DeviceSession::hasStopped() const
{
    auto* device = getDevice();
    return device == nullptr || ! device->isPlaying() || deviceStopped.load();
}

//==============================================================================
float DeviceSession::getLevel (int input) const noexcept
{
    return input >= 0 && input < numInputs ? inputStates[(size_t) input]->level.load (std::memory_order_relaxed) : 0.0f;
}

float DeviceSession::takePeak (int input) noexcept
{
    return input >= 0 && input < numInputs ? inputStates[(size_t) input]->peak.exchange (0.0f, std::memory_order_relaxed) : 0.0f;
}

const LevelFollower* DeviceSession::getFollower (int input) const noexcept
{
    return input >= 0 && input < numInputs ? &inputStates[(size_t) input]->follower : nullptr;
}

float DeviceSession::peakForStatus (int input) noexcept
{
    if (input < 0 || input >= numInputs)
        return 0.0f;

    auto& st = *inputStates[(size_t) input];
    st.peakSinceSnapshot = juce::jmax (st.peakSinceSnapshot, takePeak (input));
    return st.peakSinceSnapshot;
}

void DeviceSession::forgetPeaksForStatus() noexcept
{
    for (auto& st : inputStates)
        st->peakSinceSnapshot = 0.0f;
}

//==============================================================================
// The device's thread: never allocates, locks, waits or makes a system call.
void DeviceSession::audioDeviceIOCallbackWithContext (const float* const* inputs, int numInputChannels,
                                                      float* const* outputs, int numOutputChannels, int numSamples,
                                                      const juce::AudioIODeviceCallbackContext&)
{
    if (numInputChannels > 0 && numSamples > 0)
        capture (inputs, numInputChannels, numSamples);

    // Nothing is played.
    for (int ch = 0; ch < numOutputChannels; ++ch)
        if (outputs[ch] != nullptr)
            juce::FloatVectorOperations::clear (outputs[ch], numSamples);
}

void DeviceSession::capture (const float* const* inputs, int numInputChannels, int numSamples) noexcept
{
    // Dropouts the device counted since the last block lie at the start of
    // this one: the engine notes that place, once, exact to the period (in
    // the take, or in the pre-record ring, which may become a take's start).
    bool dropout = false;

    if (auto* device = callbackDevice.load (std::memory_order_relaxed))
    {
        const int xruns = device->getXRunCount();
        dropout = xruns != callbackXruns;
        callbackXruns = xruns;
    }

    // Blocks that carry no audio of the device's: the period ALSA could not
    // read (JUCE hands it over as zeros, or as the last block again, and a
    // sound server that has gone makes a stream of them), and a block with
    // fewer channels than the device has (a JACK source that lost some of
    // its ports: JUCE then packs the rest, and input k would reach another
    // input's file). Neither goes into a take; the dropout is the next real
    // block's, and a device that sends only such blocks is one that stopped.
    if ((dropout && dropoutBlocksAreStandIns) || numInputChannels != numInputs)
    {
        dropoutPending = dropoutPending || dropout || numInputChannels != numInputs;
        blocksRefused.fetch_add (1, std::memory_order_relaxed);
        return;
    }

    dropout = dropout || dropoutPending;
    dropoutPending = false;
    blocksSeen.fetch_add (1, std::memory_order_relaxed);

    // The block's moment first: its callback's start is as near as the
    // program comes to the moment the device handed the block over.
    const auto firstFrame = framesDelivered;
    noteBlockTime (numSamples);
    engine.process (inputs, numInputChannels, 0, numSamples, dropout, firstFrame);

    // Levels only while someone shows them.
    const int n = levelsWanted.load (std::memory_order_relaxed) ? juce::jmin (numInputChannels, numInputs) : 0;

    followLevels (inputs, n, numSamples);
}

// In groups of channels side by side (see LevelFollower::processGroup).
void DeviceSession::followLevels (const float* const* inputs, int n, int numSamples) noexcept
{
    constexpr int group = LevelFollower::groupSize;
    LevelFollower* followers[group];
    const float* samples[group];
    InputState* states[group];
    float largest[group];
    int grouped = 0;

    auto followGroup = [&] () noexcept
    {
        LevelFollower::processGroup (followers, samples, grouped, numSamples, largest);

        for (int k = 0; k < grouped; ++k)
            publishLevel (*states[k], largest[k]);

        grouped = 0;
    };

    for (int ch = 0; ch < n; ++ch)
    {
        if (inputs[ch] == nullptr)
            continue;

        auto& in = *inputStates[(size_t) ch];
        followers[grouped] = &in.follower;
        samples[grouped] = inputs[ch];
        states[grouped] = &in;

        if (++grouped == group)
            followGroup();
    }

    if (grouped > 0)
        followGroup();
}

// The envelope, and the largest sample since the status last took it (it
// resets it to 0).
void DeviceSession::publishLevel (InputState& in, float blockLargest) noexcept
{
    in.level.store (in.follower.envelope, std::memory_order_relaxed);
    float held = in.peak.load (std::memory_order_relaxed);

    while (blockLargest > held && ! in.peak.compare_exchange_weak (held, blockLargest, std::memory_order_relaxed))
    {
    }
}

// The clock is read through the vDSO: no system call.
void DeviceSession::noteBlockTime (int numSamples) noexcept
{
    const auto firstFrame = framesDelivered;
    framesDelivered += numSamples;

    timespec now {};
    ::clock_gettime (CLOCK_MONOTONIC, &now);

    int start1, size1, start2, size2;
    blockTimeFifo.prepareToWrite (1, start1, size1, start2, size2);

    if (size1 + size2 == 0)
        return;   // no one took them for a while: this one is dropped

    blockTimes[(size_t) (size1 > 0 ? start1 : start2)] = { firstFrame, (double) now.tv_sec + (double) now.tv_nsec * 1.0e-9 };
    blockTimeFifo.finishedWrite (1);
}

int DeviceSession::takeBlockTimes (BlockTime* dest, int max) noexcept
{
    int start1, size1, start2, size2;
    blockTimeFifo.prepareToRead (max, start1, size1, start2, size2);
    std::copy_n (blockTimes.begin() + start1, size1, dest);
    std::copy_n (blockTimes.begin() + start2, size2, dest + size1);
    blockTimeFifo.finishedRead (size1 + size2);
    return size1 + size2;
}

// Before the device's first block (no block runs meanwhile): its dropouts
// so far are none of a take's.
void DeviceSession::audioDeviceAboutToStart (juce::AudioIODevice* device)
{
    callbackXruns = device != nullptr ? device->getXRunCount() : 0;
    callbackDevice = device;
    deviceStopped = false;
}

// The device stopped: closed by the session, or gone (a JACK server that
// shut down, an interface unplugged). The core's timer tells the two apart.
void DeviceSession::audioDeviceStopped()
{
    deviceStopped = true;
    callbackDevice = nullptr;   // it may be deleted next; a block fed without it has no dropouts
}
