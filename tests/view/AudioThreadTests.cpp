// The audio thread while the window records from a running device: what it
// may do, and rebuilds, takes and stops beside it.

#include "AudioThreadCheck.h"
#include "DeviceFixture.h"

#include <atomic>

namespace
{
    // Marks the device's callback thread, which also runs the view's callback.
    struct AudioThreadMarker  : juce::AudioIODeviceCallback
    {
        void audioDeviceIOCallbackWithContext (const float* const*, int, float* const*, int, int,
                                               const juce::AudioIODeviceCallbackContext&) override
        {
            audiothread::markThisThread();
            ++blocks;
        }

        void audioDeviceAboutToStart (juce::AudioIODevice*) override {}
        void audioDeviceStopped() override {}

        std::atomic<int> blocks { 0 };
    };
}

//==============================================================================
TEST_F (DeviceTest, TheAudioThreadAllocatesNothingWhileMeasuringAndRecording)
{
    auto& v = makeViewOnJackDevice();
    AudioThreadMarker marker;
    partsOf (v).core.getDeviceManager().addAudioCallback (&marker);

    tick ({ 0, 1, 2, 3 });
    v.buttonClicked (&partsOf (v).recordButton);
    ASSERT_TRUE (partsOf (v).core.getEngine().isRecording());

    ASSERT_TRUE (waitFor ([&] { return marker.blocks.load() > 20; }));
    const int blocksBefore = marker.blocks.load();

    // JUCE's device manager and player lock around each callback, so only
    // allocations are counted here; the view's own callback is checked for
    // locks too above.
    audiothread::start();
    pump (2000);
    const auto counts = audiothread::stop();

    EXPECT_GT (marker.blocks.load() - blocksBefore, 40) << "the device kept running";
    EXPECT_TRUE (partsOf (v).core.getEngine().isRecording());
    EXPECT_EQ (counts.allocations, 0);

    partsOf (v).core.getDeviceManager().removeAudioCallback (&marker);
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

        ASSERT_EQ (partsOf (v).channelMeters.size(), partsOf (v).core.getNumInputs());
        ASSERT_NE (partsOf (v).core.getFollower (partsOf (v).core.getNumInputs() - 1), nullptr);
    }

    for (int i = 0; i < 6; ++i)
    {
        partsOf (v).core.openDevice (partsOf (v).core.status().device);
        pump (30);
    }

    EXPECT_NE (partsOf (v).core.getDeviceManager().getCurrentAudioDevice(), nullptr);
}

TEST_F (AudioThreadTest, StartingAndStoppingRecordingsWhileAudioRuns)
{
    auto& v = makeViewOnJackDevice();
    tick ({ 0, 1, 2, 3 });

    for (int i = 0; i < 6; ++i)
    {
        ModalAnswer yes ("Yes"); // from the second take on the files exist
        v.buttonClicked (&partsOf (v).recordButton);
        ASSERT_TRUE (waitFor ([&] { return partsOf (v).core.getEngine().isRecording(); }));
        pump (150);
        v.buttonClicked (&partsOf (v).stopButton);
        ASSERT_TRUE (waitFor ([&] { return ! partsOf (v).haltOverlay->isVisible(); }));
    }

    EXPECT_GT (partsOf (v).core.getLevel (0), 0.0f);
}
