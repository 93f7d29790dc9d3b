// The capture callback: measuring, handing samples to the recording engine,
// counting bytes, a full FIFO, and what it may do on the audio thread.

#include "AudioThreadCheck.h"
#include "RecorderCoreFixture.h"

#include <cmath>
#include <thread>
#include <vector>

//==============================================================================
// The core with no device open; the test feeds its callback itself.
class CaptureTest  : public RecorderCoreTest
{
protected:
    static constexpr int numChannels = 4;
    static constexpr int blockSize = 512;

    void SetUp() override
    {
        RecorderCoreTest::SetUp();

        if (IsSkipped())
            return;

        core->setUpInputsWithoutDevice (numChannels, 48000.0);

        fill();
    }

    void TearDown() override
    {
        if (core != nullptr)
        {
            core->getEngine().stop();
            core->getEngine().waitUntilFinalised();
        }

        RecorderCoreTest::TearDown();
    }

    // Channel ch carries the constant 0.1 * (ch + 1).
    void fill()
    {
        for (int ch = 0; ch < numChannels; ++ch)
            juce::FloatVectorOperations::fill (buffer.getWritePointer (ch), 0.1f * (float) (ch + 1), blockSize);
    }

    // Records the given channels into files of a temporary folder; the slot
    // listed in `failingSlot` gets a file that cannot be opened.
    RecordingEngine::Take startRecording (std::initializer_list<int> channels, int bits, int failingSlot = -1)
    {
        RecordingEngine::Take take;
        take.bitsPerSample = bits;
        const auto folder = juce::File (testhome::home()).getChildFile ("capture").getNonexistentSibling();

        for (int ch : channels)
        {
            auto file = folder.getChildFile ("Take" + juce::String (ch + 1) + ".wav");

            if ((int) take.files.size() == failingSlot)
                file.getChildFile ("keep").create(); // a folder that is not empty cannot become a file
            else
                folder.createDirectory();

            take.files.push_back (file);
            take.slotChannels.push_back (ch);
        }

        core->getEngine().start (take);
        return take;
    }

    void runBlock()
    {
        core->getDeviceCallback().audioDeviceIOCallbackWithContext (buffer.getArrayOfReadPointers(), numChannels,
                                                                         output.getArrayOfWritePointers(), output.getNumChannels(),
                                                                         blockSize, {});
    }

    // What the meter job does with the largest samples: takes them and resets them.
    std::vector<float> takePeaks()
    {
        std::vector<float> peaks;

        for (int ch = 0; ch < numChannels; ++ch)
            peaks.push_back (core->takePeak (ch));

        return peaks;
    }

    // Closes the take's files.
    void finish()
    {
        core->getEngine().stop();
        core->getEngine().waitUntilFinalised();
    }

    juce::AudioBuffer<float> buffer { numChannels, blockSize };
    juce::AudioBuffer<float> output { 2, blockSize };
};

TEST_F (CaptureTest, TheKthTickedChannelReachesTheKthFileAndItsBytesAreCounted)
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
        const auto take = startRecording (c.channels, c.bits);
        runBlock();
        EXPECT_EQ (core->getEngine().getBytesRecorded(), c.bytes);
        fill();
        finish();

        for (size_t k = 0; k < take.files.size(); ++k)
        {
            const int ch = take.slotChannels[k];
            const auto wav = WavFile::read (take.files[k]);
            ASSERT_EQ (wav.samples.size(), (size_t) blockSize) << "channel " << ch;
            EXPECT_NEAR (wav.samples.front(), 0.1f * (float) (ch + 1), 1.0e-4f) << "channel " << ch;
            EXPECT_NEAR (wav.samples.back(), 0.1f * (float) (ch + 1), 1.0e-4f) << "channel " << ch;
        }
    }
}

TEST_F (CaptureTest, AFileThatFailedSkipsOnlyItsOwnChannel)
{
    const auto take = startRecording ({ 0, 2, 3 }, 16, 1);
    runBlock();
    finish();

    EXPECT_NEAR (WavFile::read (take.files[0]).samples.front(), 0.1f, 1.0e-4f);
    EXPECT_TRUE (take.files[1].isDirectory());
    const auto third = WavFile::read (take.files[2]);
    ASSERT_FALSE (third.samples.empty());
    EXPECT_NEAR (third.samples.front(), 0.4f, 1.0e-4f) << "channel 3 still reaches its own file";
    EXPECT_EQ (core->getEngine().getBytesRecorded(), 2 * blockSize * 2);
}

TEST_F (CaptureTest, AFifoWithNoRoomMakesAGapTheTakeGoesOnAndEveryChannelIsStillMeasured)
{
    startRecording ({ 0, 1, 3 }, 16);
    core->getEngine().holdDiskThread = true;

    for (int i = 0; i < 20000 && core->getEngine().getGapCount() == 0; ++i)
        runBlock(), fill();

    for (int i = 0; i < 10; ++i)
        runBlock(), fill();

    EXPECT_TRUE (core->getEngine().isRecording());
    EXPECT_EQ (core->getEngine().failure(), RecordingEngine::Failure::none);
    EXPECT_EQ (core->getEngine().getGapCount(), 1);
    EXPECT_EQ (core->getEngine().getGapFrames(), 11 * blockSize);

    for (int ch = 0; ch < numChannels; ++ch)
        EXPECT_NEAR (core->getLevel (ch), 0.1f * (float) (ch + 1), 0.002f) << "channel " << ch;
}

// What the core's callback does on the audio thread, with a take running and
// with the FIFO full: it measures and copies, and nothing else.
TEST_F (CaptureTest, TheCallbackAllocatesLocksAndWakesNothing)
{
    startRecording ({ 0, 1, 2, 3 }, 24);
    audiothread::Counts counts;

    std::thread ([&]
    {
        audiothread::markThisThread();
        audiothread::start();

        // The meter job takes the largest samples between blocks, so that
        // every block stores its own; one block in seven has an over.
        for (int i = 0; i < 200; ++i)
        {
            if (i % 7 == 0)
                buffer.setSample (i % numChannels, i % blockSize, -1.0f);

            runBlock(), fill();

            for (int ch = 0; ch < numChannels; ++ch)
                core->takePeak (ch);
        }

        core->getEngine().holdDiskThread = true;

        for (int i = 0; i < 20000 && core->getEngine().getGapCount() == 0; ++i)
            runBlock(), fill();

        runBlock();
        counts = audiothread::stop();
        audiothread::markThisThread (false);
    }).join();

    EXPECT_EQ (core->getEngine().getGapCount(), 1) << "the full-FIFO path ran";
    EXPECT_FLOAT_EQ (core->takePeak (3), 0.4f) << "the largest sample of each block was kept";
    EXPECT_EQ (counts.allocations, 0);
    EXPECT_EQ (counts.locks, 0);
    EXPECT_EQ (counts.wakeUps, 0);
}

TEST_F (CaptureTest, WhileNotRecordingLevelsFollowAndNothingIsWritten)
{
    for (int i = 0; i < 20; ++i)
    {
        runBlock();
        fill();
    }

    EXPECT_EQ (core->getEngine().getBytesRecorded(), 0);
    EXPECT_FALSE (core->getEngine().hasOpenFiles());

    for (int ch = 0; ch < numChannels; ++ch)
        EXPECT_NEAR (core->getLevel (ch), 0.1f * (float) (ch + 1), 0.002f) << "channel " << ch;

}

// The meters' clip marks: each channel's largest absolute sample is kept, as
// the largest of all blocks since the meter job last took it.
TEST_F (CaptureTest, EachChannelKeepsItsLargestSampleUntilTheMeterJobTakesIt)
{
    struct Case { int channel; float quiet; int overAt; float over; float expected; };

    const Case cases[] = {
        { 0, 0.01f,  300, 1.0f,  1.0f },    // one sample at full scale among quiet ones
        { 1, -0.01f,   0, -1.0f, 1.0f },    // a negative over, first in its block
        { 2, 0.3f,    -1, 0.0f,  0.3f },    // no over: the steady level
        { 3, 0.0f,   511, 0.5f,  0.5f },    // silence and one sample in the last place
    };

    auto fillCases = [&] (bool withOvers)
    {
        for (const auto& c : cases)
        {
            juce::FloatVectorOperations::fill (buffer.getWritePointer (c.channel), c.quiet, blockSize);

            if (withOvers && c.overAt >= 0)
                buffer.setSample (c.channel, c.overAt, c.over);
        }
    };

    fillCases (true);
    runBlock();
    fillCases (false);
    runBlock();   // a quieter block does not lower what is kept

    auto peaks = takePeaks();
    for (const auto& c : cases)
        EXPECT_EQ (peaks[(size_t) c.channel], c.expected) << "channel " << c.channel;

    // Taken: the next block starts afresh.
    fillCases (false);
    runBlock();
    peaks = takePeaks();
    for (const auto& c : cases)
        EXPECT_EQ (peaks[(size_t) c.channel], std::abs (c.quiet)) << "channel " << c.channel;
}

TEST_F (CaptureTest, TheOutputIsSilentAfterEachBlock)
{
    for (int ch = 0; ch < output.getNumChannels(); ++ch)
        juce::FloatVectorOperations::fill (output.getWritePointer (ch), 0.5f, blockSize);

    runBlock();

    for (int ch = 0; ch < output.getNumChannels(); ++ch)
        EXPECT_EQ (output.getMagnitude (ch, 0, blockSize), 0.0f);
}
