// Device list, device and rate changes, and the channel strips, on real
// ALSA and JACK devices.

#include "DeviceFixture.h"
#include "logic/StatusText.h"

// Drives the window as a user would and compares three views of the same state: the device that
// the core's device manager has open, the core's inputs and ticks, and the widgets built from
// them. Choosing a device fills the rate menu and builds one strip per input; ticks on the strips
// reach the core, and its ticked inputs go with Record being enabled. A device has to be chosen
// before channels are ticked, since a new device brings new, unticked boxes. Levels are checked
// against a model of the follower computed in the test.
TEST_F (DeviceTest, ListsInputDevicesOfEveryTypeWithIdsCountingOnAcrossTypes)
{
    auto& v = makeView();
    auto& combo = partsOf (v).deviceMenu;

    ASSERT_GT (combo.getNumItems(), 0);

    // -1 stands for "none seen". The ALSA index moves on with each ALSA item while the JACK index
    // is set once, so comparing the two proves the order of the whole list: ALSA at 0 and 1 with
    // JACK at 2 gives 1 < 2, but a further ALSA item at 3 would give 3 < 2 and fail.
    int lastAlsaIndex = -1, firstJackIndex = -1;

    for (int i = 0; i < combo.getNumItems(); ++i)
    {
        EXPECT_EQ (combo.getItemId (i), i + 1) << "ids are consecutive from 1";

        const auto text = combo.getItemText (i);

        // Only the first JACK item takes the second branch. Later ones fall through to the last,
        // which accepts them by their prefix and fails for an item of any other type.
        if (text.startsWith ("ALSA - "))
            lastAlsaIndex = i;
        else if (text.startsWith ("JACK - ") && firstJackIndex < 0)
            firstJackIndex = i;
        else
            EXPECT_TRUE (text.startsWith ("JACK - ")) << text;
    }

    EXPECT_GT (deviceItemId (jackTestDevice), 0);
    ASSERT_GE (firstJackIndex, 0);

    if (lastAlsaIndex >= 0)
    {
        EXPECT_LT (lastAlsaIndex, firstJackIndex) << "ALSA devices come first";
    }
}

TEST_F (DeviceTest, ChoosingADeviceBuildsOneStripPerInputChannel)
{
    auto& v = makeViewOnJackDevice();
    auto* device = partsOf (v).core.getDeviceManager().getCurrentAudioDevice();
    ASSERT_NE (device, nullptr);
    EXPECT_EQ (device->getTypeName(), "JACK");
    EXPECT_EQ (device->getName(), "VeltraTestSignal");

    ASSERT_EQ (partsOf (v).core.getNumInputs(), jackTestChannels);
    ASSERT_EQ (partsOf (v).channelCheckBoxes.size(), jackTestChannels);
    ASSERT_EQ (partsOf (v).channelMeters.size(), jackTestChannels);
    ASSERT_EQ (partsOf (v).core.getNumInputs(), jackTestChannels);
    ASSERT_EQ (partsOf (v).channelMeters.size(), jackTestChannels);

    const float rate = (float) device->getCurrentSampleRate();

    for (int ch = 0; ch < jackTestChannels; ++ch)
    {
        auto* box = partsOf (v).channelCheckBoxes[ch];
        // Names count channels from 0 and labels from 1, so the first box is "cb0" and shows "1".
        EXPECT_EQ (box->getName(), "cb" + juce::String (ch));
        EXPECT_EQ (box->labelText, juce::String (ch + 1));
        // Strips are columns 40 pixels wide. For channel 2 the box starts at x = 80 and ends at y
        // = 33, the name field follows from y = 34 to 64, and the meter stands at x = 85, 30 wide,
        // leaving 5 pixels free on either side.
        EXPECT_EQ (box->getBounds(), juce::Rectangle<int> (40 * ch, 3, 40, 30));
        EXPECT_EQ (box->getParentComponent(), &partsOf (v).channelContainer);
        EXPECT_EQ (partsOf (v).channelNameFields[ch]->getBounds(), juce::Rectangle<int> (40 * ch, 34, 40, 30)) << "a field a finger can hit";
        EXPECT_EQ (partsOf (v).channelMeters[ch]->getBounds(), juce::Rectangle<int> (40 * ch + 5, 66, 30, 130));
        // The coefficient depends on the sample rate, so this fails if the followers were set up
        // for a rate other than the one the device opened with.
        EXPECT_FLOAT_EQ (partsOf (v).core.getFollower (ch)->attackCoefficient, LevelFollower::coefficientFor (rate, 10.0f));
    }

    EXPECT_TRUE (partsOf (v).bitDepthMenu.isEnabled());
    EXPECT_TRUE (partsOf (v).sampleRateMenu.isEnabled());
    EXPECT_EQ (partsOf (v).sampleRateMenu.getSelectedId(), (int) rate);
    EXPECT_EQ (partsOf (v).sampleRateMenu.getText(), juce::String ((int) rate));
    EXPECT_TRUE (partsOf (v).tickAllButton->isVisible());
    EXPECT_EQ (partsOf (v).tickAllButton->getParentComponent(), &partsOf (v).mainPanel);
    EXPECT_EQ (partsOf (v).selectAllLabel.getParentComponent(), &partsOf (v).mainPanel);
    EXPECT_FALSE (partsOf (v).recordButton.isEnabled()) << "nothing ticked yet";
}

TEST_F (DeviceTest, TickedChannelsDecideWhetherRecordIsEnabled)
{
    auto& v = makeViewOnJackDevice();

    // Ticked out of order on purpose: the core reports the inputs in channel order, not in the
    // order of the clicks.
    tick ({ 2, 0 });
    EXPECT_EQ (partsOf (v).core.getTickedInputs(), juce::Array<int> ({ 0, 2 }));
    EXPECT_EQ (partsOf (v).core.getTickedInputs().size(), 2);
    EXPECT_TRUE (partsOf (v).recordButton.isEnabled());
    EXPECT_FALSE (partsOf (v).tickAllButton->getToggleState()) << "single boxes never change the select-all box";

    // The synchronous notification runs the listeners before setToggleState() returns, so the core
    // can be checked without pumping messages.
    partsOf (v).channelCheckBoxes[0]->setToggleState (false, juce::sendNotificationSync);
    partsOf (v).channelCheckBoxes[2]->setToggleState (false, juce::sendNotificationSync);
    EXPECT_TRUE (partsOf (v).core.getTickedInputs().isEmpty());
    EXPECT_FALSE (partsOf (v).recordButton.isEnabled());

    partsOf (v).tickAllButton->setToggleState (true, juce::sendNotificationSync);
    EXPECT_EQ (partsOf (v).core.getTickedInputs().size(), jackTestChannels);
    EXPECT_TRUE (partsOf (v).recordButton.isEnabled());

    partsOf (v).tickAllButton->setToggleState (false, juce::sendNotificationSync);
    EXPECT_EQ (partsOf (v).core.getTickedInputs().size(), 0);
    EXPECT_FALSE (partsOf (v).recordButton.isEnabled());
}

// The same four test signals, straight from JACK and through ALSA's jack plugin.
class LevelTest  : public DeviceTest,
                   public ::testing::WithParamInterface<const char*>
{
};

TEST_P (LevelTest, LevelsFollowEachChannelsOwnSignal)
{
    auto& v = makeView();
    ASSERT_TRUE (chooseDevice (GetParam()));
    ASSERT_EQ (partsOf (v).core.getNumInputs(), jackTestChannels);

    // A level above 0.1 on the last channel shows that the signal has arrived; the pause after it
    // gives the envelopes time to settle before they are compared.
    ASSERT_TRUE (waitFor ([&] { return partsOf (v).core.getLevel (jackTestChannels - 1) > 0.1f; }, 5000));
    pump (300);

    const float rate = (float) partsOf (v).core.getDeviceManager().getCurrentAudioDevice()->getCurrentSampleRate();

    for (int ch = 0; ch < jackTestChannels; ++ch)
    {
        // What a follower settles to on this channel's sawtooth, worked out offline.
        LevelFollower model (rate);
        float low = 10.0f, high = 0.0f;

        // Two seconds of signal are modelled and the first is thrown away as settling time. At
        // 48000 Hz, n runs from 0 to 95999 and the range is taken from 48000 on.
        for (uint64_t n = 0; n < (uint64_t) (2 * rate); ++n)
        {
            model.process (testsignal::value (ch, n));

            if (n >= (uint64_t) rate)
            {
                low = std::min (low, model.envelope);
                high = std::max (high, model.envelope);
            }
        }

        // The level is read at an arbitrary point of the sawtooth, so it can only be held against
        // the range the settled envelope sweeps through, with 0.1 percent of slack at each end.
        const float level = partsOf (v).core.getLevel (ch);
        EXPECT_GE (level, low * 0.999f) << "channel " << ch;
        EXPECT_LE (level, high * 1.001f) << "channel " << ch;
    }

    // the meters show them after the next meter tick
    pump (2 * RecorderCore::watchIntervalMs + 20);
    // A meter holds the level of its last tick while the core's level keeps moving, hence a
    // tolerance instead of equality.
    for (int ch = 0; ch < jackTestChannels; ++ch)
        EXPECT_NEAR (partsOf (v).channelMeters[ch]->level,
                     status::meterLevel (partsOf (v).core.getLevel (ch), -42.0f, 0.0f), 0.02f);
}

// Registers the test above once per string. GetParam() passes the string to chooseDevice(), so it
// has to be the text of an item in the device list.
INSTANTIATE_TEST_SUITE_P (Devices, LevelTest, ::testing::Values ("JACK - VeltraTestSignal", "ALSA - Veltra JACK 4"));

TEST_F (DeviceTest, ChoosingTheCurrentRateChangesNothing)
{
    auto& v = makeViewOnJackDevice();
    auto* firstBox = partsOf (v).channelCheckBoxes[0];
    tick ({ 1 });

    // A JUCE combo box sends no change message when the selected id stays the same, so the handler
    // is also called directly below to be sure it runs with an unchanged rate.
    partsOf (v).sampleRateMenu.setSelectedId (partsOf (v).sampleRateMenu.getSelectedId(), juce::sendNotificationSync);
    v.sampleRateChosen();

    EXPECT_EQ (partsOf (v).channelCheckBoxes[0], firstBox) << "the strip was not rebuilt";
    EXPECT_TRUE (partsOf (v).channelCheckBoxes[1]->getToggleState());
}

TEST_F (DeviceTest, ChangingDeviceRefillsTheRateListAndRebuildsTheStrip)
{
    auto& v = makeViewOnJackDevice();
    tick ({ 0, 1 });

    const int otherId = deviceItemId ("JACK - system");
    // Ids count from 1 and 0 means no selection in a combo box, so going on with 0 would clear the
    // menu instead of changing the device.
    ASSERT_GT (otherId, 0);
    partsOf (v).deviceMenu.setSelectedId (otherId, juce::sendNotificationSync);
    pump (50);

    auto* device = partsOf (v).core.getDeviceManager().getCurrentAudioDevice();
    ASSERT_NE (device, nullptr);
    EXPECT_EQ (device->getName(), "system");
    EXPECT_EQ (partsOf (v).channelCheckBoxes.size(), partsOf (v).core.getNumInputs());
    // Both the number of rates and the selected one are compared with the new device, so a list
    // left over from the previous device shows up when either differs.
    EXPECT_EQ (partsOf (v).sampleRateMenu.getNumItems(), device->getAvailableSampleRates().size());
    EXPECT_EQ (partsOf (v).sampleRateMenu.getSelectedId(), (int) device->getCurrentSampleRate());
    EXPECT_TRUE (partsOf (v).core.getTickedInputs().isEmpty()) << "new boxes start unticked";
    EXPECT_FALSE (partsOf (v).recordButton.isEnabled());

    ASSERT_TRUE (chooseDevice (jackTestDevice));
    EXPECT_EQ (partsOf (v).core.getNumInputs(), jackTestChannels);
}

TEST_F (DeviceTest, TestAlsaDevicesAreListedAndOpenWithTheirChannelCounts)
{
    auto& v = makeView();

    struct Case { const char* item; int channels; };
    // Going from four channels to three in the same view also shows that no strip of the earlier
    // device is left behind.
    for (auto c : { Case { "ALSA - Veltra Null 4", 4 }, Case { "ALSA - Veltra File 3", 3 } })
    {
        ASSERT_GT (deviceItemId (c.item), 0) << c.item;
        ASSERT_TRUE (chooseDevice (c.item)) << c.item;

        auto* device = partsOf (v).core.getDeviceManager().getCurrentAudioDevice();
        EXPECT_EQ (device->getTypeName(), "ALSA");
        EXPECT_EQ (partsOf (v).core.getNumInputs(), c.channels);
        EXPECT_EQ (partsOf (v).channelCheckBoxes.size(), c.channels);
        EXPECT_EQ (partsOf (v).sampleRateMenu.getNumItems(), device->getAvailableSampleRates().size());
        EXPECT_EQ (partsOf (v).sampleRateMenu.getSelectedId(), (int) device->getCurrentSampleRate());
    }
}

TEST_F (DeviceTest, ChoosingAnotherRateReopensTheDeviceAndKeepsTheRateList)
{
    auto& v = makeView();
    ASSERT_TRUE (chooseDevice ("ALSA - Veltra Null 4"));

    const int items = partsOf (v).sampleRateMenu.getNumItems();
    // Picks a rate that differs from the current one: 96000 becomes 48000, and anything else, such
    // as 44100, becomes 96000. The next line makes sure the device offers it, as indexOfItemId()
    // gives -1 for an id not in the list.
    const int newRate = partsOf (v).sampleRateMenu.getSelectedId() == 96000 ? 48000 : 96000;
    ASSERT_GE (partsOf (v).sampleRateMenu.indexOfItemId (newRate), 0);
    tick ({ 0 });

    partsOf (v).sampleRateMenu.setSelectedId (newRate, juce::sendNotificationSync);
    pump (50);

    // Fetched only after the change, because a pointer taken before the reopening might no longer
    // be valid.
    auto* device = partsOf (v).core.getDeviceManager().getCurrentAudioDevice();
    ASSERT_NE (device, nullptr);
    EXPECT_EQ ((int) device->getCurrentSampleRate(), newRate);
    EXPECT_EQ ((int) partsOf (v).core.status().sampleRate, newRate);
    EXPECT_EQ (partsOf (v).sampleRateMenu.getNumItems(), items);
    EXPECT_EQ (partsOf (v).sampleRateMenu.getSelectedId(), newRate);
    EXPECT_TRUE (partsOf (v).channelCheckBoxes[0]->getToggleState()) << "the ticks stay";
    // Shows that the follower was set up again for the new rate; a coefficient kept from the old
    // rate would not match.
    EXPECT_FLOAT_EQ (partsOf (v).core.getFollower (0)->releaseCoefficient, LevelFollower::coefficientFor ((float) newRate, 1000.0f));
}

TEST_F (DeviceTest, WithNothingChosenTheDefaultDeviceOpens)
{
    auto& v = makeView();

    // Id 0 means that no item is selected: the default device is open although the list shows no
    // choice.
    EXPECT_EQ (partsOf (v).deviceMenu.getSelectedId(), 0);
    auto* device = partsOf (v).core.getDeviceManager().getCurrentAudioDevice();
    ASSERT_NE (device, nullptr) << "the device manager's default device";
    EXPECT_EQ (device->getName(), "Veltra Default");
    EXPECT_EQ (partsOf (v).core.getNumInputs(), device->getInputChannelNames().size());
    EXPECT_EQ (partsOf (v).channelCheckBoxes.size(), partsOf (v).core.getNumInputs());
    EXPECT_TRUE (partsOf (v).sampleRateMenu.isEnabled());
}

TEST_F (DeviceTest, ADeviceThatCannotOpenLeavesAnEmptyStripAndRecordDisabled)
{
    // Starts from a working device with a tick, so the empty strip and the disabled Record button
    // below must come from the failed change and not from a fresh view.
    auto& v = makeViewOnJackDevice();
    tick ({ 0 });
    ASSERT_TRUE (partsOf (v).recordButton.isEnabled());

    EXPECT_FALSE (chooseDevice ("ALSA - Veltra Broken"));

    EXPECT_EQ (partsOf (v).core.getDeviceManager().getCurrentAudioDevice(), nullptr);
    EXPECT_TRUE (partsOf (v).channelCheckBoxes.isEmpty());
    EXPECT_EQ (partsOf (v).core.getNumInputs(), 0);
    EXPECT_TRUE (partsOf (v).core.getTickedInputs().isEmpty());
    EXPECT_FALSE (partsOf (v).recordButton.isEnabled());

    // the next device opens as usual
    EXPECT_TRUE (chooseDevice (jackTestDevice));
    EXPECT_EQ (partsOf (v).channelCheckBoxes.size(), jackTestChannels);
}

TEST_F (ViewTest, ATypeWithoutInputDevicesAddsNoItemAndIdsStayConsecutive)
{
    // With no JACK server to talk to, the JACK type has no device at all.
    const auto* server = std::getenv ("JACK_DEFAULT_SERVER");
    // Copied into a string because the setenv() below may invalidate the pointer that getenv()
    // returned.
    const std::string saved = server != nullptr ? server : "";
    // Set before the view is made, since the device list is filled while it is being built. The
    // second variable keeps the JACK library from starting a server by itself.
    setenv ("JACK_DEFAULT_SERVER", "veltra-no-such-server", 1);
    setenv ("JACK_NO_START_SERVER", "1", 1);

    auto& v = makeView();

    // The server name is put back before the first assertion: a failing ASSERT leaves the test at
    // once, and later tests would then look for a server that does not exist.
    if (saved.empty())
        unsetenv ("JACK_DEFAULT_SERVER");
    else
        setenv ("JACK_DEFAULT_SERVER", saved.c_str(), 1);

    auto& combo = partsOf (v).deviceMenu;
    ASSERT_GT (combo.getNumItems(), 0);

    for (int i = 0; i < combo.getNumItems(); ++i)
    {
        EXPECT_EQ (combo.getItemId (i), i + 1);
        EXPECT_TRUE (combo.getItemText (i).startsWith ("ALSA - ")) << combo.getItemText (i);
    }
}
