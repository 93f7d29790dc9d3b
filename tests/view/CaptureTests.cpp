// The capture callback: measuring, handing samples to the writers, counting
// bytes, failing writes, and what it may do on the audio thread.

#include "DeviceFixture.h"

#include <atomic>
#include <cstdlib>
#include <new>

// The replacement operators below pair malloc with free on purpose.
#pragma GCC diagnostic ignored "-Wmismatched-new-delete"

//==============================================================================
// Heap allocations made on the audio thread while counting is switched on.
namespace allocations
{
    // Switched on by a test only for the stretch it measures; allocations outside that stretch
    // leave the count alone.
    std::atomic<bool> counting { false };
    std::atomic<long> onAudioThread { 0 };
    // One flag per thread. AudioThreadMarker sets it from inside the device callback, so it stays
    // false on the test's own thread and on writer threads, whose allocations are not counted.
    thread_local bool isAudioThread = false;

    // Called from operator new and operator delete, so a free on the audio thread counts as much
    // as an allocation. It must not allocate itself, or it would call itself again through
    // operator new.
    void note()
    {
        if (isAudioThread && counting.load (std::memory_order_relaxed))
            onAudioThread.fetch_add (1, std::memory_order_relaxed);
    }
}

void* operator new (std::size_t size)
{
    allocations::note();

    // malloc (0) may return null, which would be taken for exhausted memory here; asking for one
    // byte gives a zero-sized new the non-null pointer the language promises.
    if (auto* p = std::malloc (size == 0 ? 1 : size))
        return p;

    throw std::bad_alloc();
}

void* operator new[] (std::size_t size)                             { return operator new (size); }
// The other forms of delete forward here, so each release is noted once.
void operator delete (void* p) noexcept                             { allocations::note(); std::free (p); }
void operator delete[] (void* p) noexcept                           { operator delete (p); }
void operator delete (void* p, std::size_t) noexcept                { operator delete (p); }
void operator delete[] (void* p, std::size_t) noexcept              { operator delete (p); }

namespace
{
    // Marks the device's callback thread, which also runs the view's callback.
    struct AudioThreadMarker  : juce::AudioIODeviceCallback
    {
        void audioDeviceIOCallbackWithContext (const float* const*, int, float* const*, int, int,
                                               const juce::AudioIODeviceCallbackContext&) override
        {
            // Set on each block because a thread_local can only be set from its own thread, and
            // audioDeviceAboutToStart may run on the thread that adds the callback.
            allocations::isAudioThread = true;
            ++blocks;
        }

        void audioDeviceAboutToStart (juce::AudioIODevice*) override {}
        void audioDeviceStopped() override {}

        std::atomic<int> blocks { 0 };
    };

    // A writer that keeps what it is given, so a test can see which samples
    // reached which writer.
    struct CapturingWriter  : juce::AudioFormatWriter
    {
        // The writer keeps a reference, so the destination vector must outlive it and must not
        // move in memory while the writer exists.
        explicit CapturingWriter (std::vector<float>& destination)
            : AudioFormatWriter (nullptr, "capture", 48000.0, 1, 32), samples (destination)
        {
            // With this flag JUCE hands write() the float samples unconverted behind int pointers;
            // the cast there depends on it.
            usesFloatingPointData = true;
        }

        // Called from the writer thread while a recording runs, so the vector may be read only
        // once the writers are gone. Only data[0] is used, since the writer is declared with one
        // channel.
        bool write (const int** data, int numSamples) override
        {
            auto* f = reinterpret_cast<const float*> (data[0]);
            samples.insert (samples.end(), f, f + numSamples);
            return true;
        }

        std::vector<float>& samples;
    };
}

//==============================================================================
// The view with its device closed; the test feeds the callback itself.
class CaptureTest  : public ViewTest
{
protected:
    static constexpr int numChannels = 4;
    static constexpr int blockSize = 512;

    // The source is removed and the device closed before the level arrays are emptied, so no
    // device callback can be using them while they are replaced.
    void SetUp() override
    {
        ViewTest::SetUp();
        auto& v = makeView();
        v.audioSourcePlayer.setSource (nullptr);
        v.shutdownAudio();

        v.channelLevels.clear();
        v.channelFollowers.clear();

        for (int ch = 0; ch < numChannels; ++ch)
        {
            v.channelLevels.add (new std::atomic<float> (0.0f));
            v.channelFollowers.add (new LevelFollower (48000.0f));
        }

        v.numInputChannels = numChannels;

        fill();
    }

    // Also covers a test that left early on a failed ASSERT: the writers go while `captured`,
    // which they write into, still exists.
    void TearDown() override
    {
        view->isRecording = false;
        view->CleanWriters();
        ViewTest::TearDown();
    }

    // Channel ch carries the constant 0.1 * (ch + 1).
    void fill()
    {
        for (int ch = 0; ch < numChannels; ++ch)
            juce::FloatVectorOperations::fill (buffer.getWritePointer (ch), 0.1f * (float) (ch + 1), blockSize);
    }

    // Records the given channels into capturing writers; a slot listed in
    // `emptySlots` gets no writer, one in `tinySlots` a writer with no room.
    void startRecording (std::initializer_list<int> channels, int bits,
                         std::initializer_list<int> emptySlots = {}, std::initializer_list<int> tinySlots = {})
    {
        auto& v = *view;
        // Maps each channel to its writer's index, with -1 for a channel that is not recorded. For
        // channels { 1, 3 } it ends as { -1, 0, -1, 1 }.
        v.recordSlots.assign (numChannels, -1);
        v.recordBytesPerSample = bits / 8;
        captured.clear();
        // Sized before the first writer is made, since each writer refers to an element and a
        // later resize could move them. For the same reason finish() has to come before another
        // startRecording().
        captured.resize (channels.size());

        int slot = 0;

        for (int ch : channels)
        {
            const bool empty = std::find (emptySlots.begin(), emptySlots.end(), slot) != emptySlots.end();
            const bool tiny = std::find (tinySlots.begin(), tinySlots.end(), slot) != tinySlots.end();

            // An empty slot still adds a null entry, so the indices of later writers keep matching
            // recordSlots. A tiny writer's queue of 100 samples can never take a block of 512,
            // however fast the writer thread drains it; 48000 samples hold more than 90 blocks.
            v.threadedWriters.add (empty ? nullptr
                                         : new juce::AudioFormatWriter::ThreadedWriter (
                                               new CapturingWriter (captured[(size_t) slot]), v.writerThread,
                                               tiny ? 100 : 48000));
            v.recordSlots[(size_t) ch] = slot++;
        }

        v.bytesRecorded = 0;
        // Set last, when the slots, writers and byte count are ready for the callback.
        v.isRecording = true;
    }

    // Runs the callback synchronously on the test's thread. The callback leaves the buffer silent,
    // so a test that wants signal in the next block calls fill() again.
    void runBlock()
    {
        juce::AudioSourceChannelInfo info (&buffer, 0, blockSize);
        view->getNextAudioBlock (info);
    }

    // Finalises the writers, so everything they were given is in `captured`.
    void finish()
    {
        view->isRecording = false;
        view->CleanWriters();
    }

    juce::AudioBuffer<float> buffer { numChannels, blockSize };
    std::vector<std::vector<float>> captured;
};

// Bytes are samples times recorded channels times bytes per sample: { 1, 3 } at 16 bit gives 512 *
// 2 * 2 = 2048, and three channels at 24 bit give 512 * 3 * 3 = 4608.
TEST_F (CaptureTest, TheKthTickedChannelReachesTheKthWriterAndItsBytesAreCounted)
{
    struct Case { std::initializer_list<int> channels; int bits; juce::int64 bytes; };
    const Case cases[] = {
        { { 1, 3 },    16, 2048 },
        { { 0, 1, 2 }, 16, 3072 },
        { { 0, 1, 2 }, 24, 4608 },
        { { 3 },       24, 1536 },
    };

    for (auto& c : cases)
    {
        startRecording (c.channels, c.bits);
        runBlock();
        EXPECT_EQ (view->bytesRecorded.load(), c.bytes);
        // Restores the signal for the next case; the writers already hold their own copy of this
        // block.
        fill();
        finish();

        int slot = 0;
        for (int ch : c.channels)
        {
            auto& got = captured[(size_t) slot++];
            ASSERT_EQ (got.size(), (size_t) blockSize) << "channel " << ch;
            EXPECT_FLOAT_EQ (got.front(), 0.1f * (float) (ch + 1)) << "channel " << ch;
            EXPECT_FLOAT_EQ (got.back(), 0.1f * (float) (ch + 1)) << "channel " << ch;
        }
    }
}

// Slot 1 belongs to channel 2, so channels 0 and 3 alone are counted: 2 channels * 512 samples * 2
// bytes = 2048.
TEST_F (CaptureTest, AnEmptySlotSkipsOnlyItsOwnChannel)
{
    startRecording ({ 0, 2, 3 }, 16, { 1 });
    runBlock();
    finish();

    EXPECT_FLOAT_EQ (captured[0].front(), 0.1f);
    EXPECT_TRUE (captured[1].empty());
    ASSERT_FALSE (captured[2].empty());
    EXPECT_FLOAT_EQ (captured[2].front(), 0.4f) << "channel 3 still reaches its own writer";
    EXPECT_EQ (view->bytesRecorded.load(), 2 * blockSize * 2);
}

TEST_F (CaptureTest, AWriteWithNoRoomEndsTheRecordingAndLeavesLaterChannelsAlone)
{
    // A marker value that measuring the constant 0.4 would change, so finding it intact shows that
    // the callback never got to channel 3.
    view->channelLevels[3]->store (0.77f);
    startRecording ({ 0, 1, 3 }, 16, {}, { 1 });

    runBlock();

    EXPECT_FALSE (view->isRecording.load());
    EXPECT_TRUE (view->diskWriteError.load());
    EXPECT_EQ (view->bytesRecorded.load(), blockSize * 2) << "only the first ticked channel was counted";
    EXPECT_GT (view->channelLevels[1]->load(), 0.0f) << "the failing channel was measured";
    EXPECT_FLOAT_EQ (view->channelLevels[3]->load(), 0.77f) << "channels after the failing one are left alone";

    finish();
    // The block queued for channel 0 before the failure still reaches its writer when the writers
    // are finalised.
    EXPECT_EQ (captured[0].size(), (size_t) blockSize);
    EXPECT_TRUE (captured[2].empty());
}

TEST_F (CaptureTest, WhileNotRecordingLevelsFollowAndNothingIsWritten)
{
    // The writers stay attached while the flag is off, so the flag alone must keep samples from
    // them.
    startRecording ({ 0, 1 }, 16);
    view->isRecording = false;

    // A level approaches its input gradually: 20 blocks of 512 samples are about 213 ms at 48 kHz,
    // enough to come within 0.002 of the constant.
    for (int i = 0; i < 20; ++i)
    {
        runBlock();
        fill();
    }

    EXPECT_EQ (view->bytesRecorded.load(), 0);

    for (int ch = 0; ch < numChannels; ++ch)
        EXPECT_NEAR (view->channelLevels[ch]->load(), 0.1f * (float) (ch + 1), 0.002f) << "channel " << ch;

    finish();
    EXPECT_TRUE (captured[0].empty());
}

TEST_F (CaptureTest, TheOutputIsSilentAfterEachBlock)
{
    runBlock();

    for (int ch = 0; ch < numChannels; ++ch)
        EXPECT_EQ (buffer.getMagnitude (ch, 0, blockSize), 0.0f);
}

// The level keeps the 0 from SetUp() and channel 2 keeps its 0.3, so the callback returned without
// touching either.
TEST_F (CaptureTest, WhileClosingTheCallbackNeitherMeasuresNorClears)
{
    view->isClosing = true;
    runBlock();
    view->isClosing = false;

    EXPECT_EQ (view->channelLevels[0]->load(), 0.0f);
    EXPECT_FLOAT_EQ (buffer.getSample (2, 100), 0.3f);
}

//==============================================================================
TEST_F (DeviceTest, TheAudioThreadAllocatesNothingWhileMeasuringAndRecording)
{
    auto& v = makeViewOnJackDevice();
    AudioThreadMarker marker;
    // Added to the same device manager as the view's callback, so both run on one thread and the
    // marker's flag covers the view's work too.
    v.deviceManager.addAudioCallback (&marker);

    tick ({ 0, 1, 2, 3 });
    v.buttonClicked (&v.recordButton);
    ASSERT_TRUE (v.isRecording.load());

    // By now the audio thread is marked and the first blocks of the recording are past, so only
    // steady running is counted.
    ASSERT_TRUE (waitFor ([&] { return marker.blocks.load() > 20; }));
    const int blocksBefore = marker.blocks.load();

    allocations::onAudioThread = 0;
    allocations::counting = true;
    pump (2000);
    allocations::counting = false;

    // Without this check, a stopped device would also give a count of zero.
    EXPECT_GT (marker.blocks.load() - blocksBefore, 40) << "the device kept running";
    EXPECT_TRUE (v.isRecording.load());
    EXPECT_EQ (allocations::onAudioThread.load(), 0);

    // The marker is a local object, so the device manager must let go of it before the test
    // returns.
    v.deviceManager.removeAudioCallback (&marker);
}

//==============================================================================
// Rebuilds, recordings and stops while the device runs. The test command runs
// these also under ThreadSanitizer.
class AudioThreadTest  : public DeviceTest {};

TEST_F (AudioThreadTest, RebuildingTheChannelStripWhileAudioRuns)
{
    auto& v = makeViewOnJackDevice();
    const juce::String devices[] = { jackTestDevice, "JACK - system" };

    for (int i = 0; i < 12; ++i)
    {
        ASSERT_TRUE (chooseDevice (devices[i % 2]));
        tick ({ 0 });
        pump (30);

        // The levels, the followers and the channel count have to agree after every rebuild, since
        // the three describe the same channels.
        ASSERT_EQ (v.channelLevels.size(), v.numInputChannels);
        ASSERT_EQ (v.channelFollowers.size(), v.numInputChannels);
    }

    for (int i = 0; i < 6; ++i)
    {
        v.SetAsioDevice (false, true);
        pump (30);
    }

    EXPECT_NE (v.deviceManager.getCurrentAudioDevice(), nullptr);
}

TEST_F (AudioThreadTest, StartingAndStoppingRecordingsWhileAudioRuns)
{
    auto& v = makeViewOnJackDevice();
    tick ({ 0, 1, 2, 3 });

    for (int i = 0; i < 6; ++i)
    {
        ModalAnswer yes ("Yes"); // from the second take on the files exist
        v.buttonClicked (&v.recordButton);
        ASSERT_TRUE (waitFor ([&] { return v.isRecording.load(); }));
        pump (150);
        v.buttonClicked (&v.stopButton);
        // The overlay's disappearance marks the end of the stop, so the next round's click on
        // record comes after it.
        ASSERT_TRUE (waitFor ([&] { return ! v.haltOverlay->isVisible(); }));
    }

    EXPECT_GT (v.channelLevels[0]->load(), 0.0f);
}
