// Pre-record in the view: a take begins with the seconds before Record,
// continuous from its first to its last sample; the choice's memory is shown,
// and a choice that would take too much is refused.

#include "DeviceFixture.h"
#include "JackFrameClock.h"
#include "logic/PreRecord.h"
#include "PrivateJackServer.h"
#include "logic/StatusText.h"
#include "WavFile.h"

// The view starts with the JACK test device, channels 1 and 2 ticked and the
// pre-record choice from its settings; Record comes some time later. The
// take holds the seconds the device delivered before the press, up to the
// choice (all 5 s when pressed well after start-up, about one when pressed
// a second after), and then what it delivered until Stop. The device's time
// is the test server's clock; its device opens while the view is made.
TEST_F (DeviceTest, ATakeBeginsWithTheSecondsBeforeRecordWithoutAGap)
{
    struct Case { const char* what; int preRecord; int waitBeforeRecordMs; };
    const Case cases[] = {
        { "5 s, pressed well after start-up", 5, 6500 },
        { "5 s, pressed one second after start-up", 5, 1000 },
        { "off: the files begin at the press", 0, 2000 },
    };

    constexpr double rate = 48000.0;
    constexpr int recordMs = 1500;
    const JackFrameClock clock;
    ASSERT_TRUE (clock.isOpen());

    for (auto& c : cases)
    {
        SCOPED_TRACE (c.what);
        trackFolder().deleteRecursively();
        ASSERT_TRUE (settingsFile().create().wasOk());
        ASSERT_TRUE (settingsFile().replaceWithText ("<vrSettings>\n"
                                                     "  <SETTING ID=\"0\" Obj=\"deviceName\" Value=\"" + jackTestDevice + "\"/>\n"
                                                     "  <SETTING ID=\"1\" Obj=\"tickedChannels\" Value=\"0,1\"/>\n"
                                                     "  <SETTING ID=\"2\" Obj=\"preRecord\" Value=\"" + juce::String (c.preRecord) + "\"/>\n"
                                                     "</vrSettings>\n"));
        const int xrunsBefore = xruns.sinceStart();
        const auto beforeView = clock.now();
        auto& v = makeView();
        const auto afterView = clock.now();
        ASSERT_EQ (partsOf (v).deviceMenu.getText(), jackTestDevice);
        ASSERT_EQ (partsOf (v).core.getTickedInputs(), juce::Array<int> ({ 0, 1 }));
        EXPECT_EQ (partsOf (v).preRecordMenu.getText(), prerecord::choiceName (c.preRecord));

        // Each press is bracketed by two readings of the server's clock: on
        // a loaded machine the message thread may wait for a CPU between a
        // reading and the press it stands for.
        pump (c.waitBeforeRecordMs);
        const auto beforePress = clock.now();
        v.buttonClicked (&partsOf (v).recordButton);
        const auto afterPress = clock.now();
        ASSERT_TRUE (v.isTakeRunning());
        const auto kept = partsOf (v).core.getEngine().getPreRecordedFrames();
        EXPECT_FALSE (partsOf (v).preRecordMenu.isEnabled()) << "the choice is locked during a take";
        const auto keptAtMost = [&] (jack_nframes_t opened, jack_nframes_t pressed) { return juce::jmin ((double) c.preRecord, JackFrameClock::secondsBetween (opened, pressed, rate)); };

        pump (recordMs);
        const auto beforeStop = clock.now();
        v.buttonClicked (&partsOf (v).stopButton);
        const auto afterStop = clock.now();
        ASSERT_TRUE (waitFor ([&] { return ! partsOf (v).core.getEngine().hasOpenFiles(); }));
        EXPECT_TRUE (partsOf (v).preRecordMenu.isEnabled());

        const auto log = trackFolder().getChildFile ("TakeLog.txt").loadFileAsString();

        for (int ch : { 0, 1 })
        {
            SCOPED_TRACE ("channel " + std::to_string (ch));
            const auto wav = WavFile::read (trackFolder().getChildFile (status::recordingFileName ("Track", ch)));
            ASSERT_TRUE (wav.opened);

            // One unbroken sawtooth across the seam of the kept and the live audio.
            std::string why;
            EXPECT_EQ (checkSignal (ch, wav.samples, 16, why), -1) << why;

            // The kept seconds begin the file, and the live ones follow (on
            // the server's clock, while it missed no period).
            if (xruns.sinceStart() == xrunsBefore)
            {
                const double seconds = (double) wav.samples.size() / rate;
                const double keptSeconds = (double) kept / rate;
                EXPECT_GE (seconds, keptSeconds + JackFrameClock::secondsBetween (afterPress, beforeStop, rate) - 0.3) << wav.samples.size() << " samples";
                EXPECT_LE (seconds, keptSeconds + JackFrameClock::secondsBetween (beforePress, afterStop, rate) + 0.3) << wav.samples.size() << " samples";
                EXPECT_GE (keptSeconds, keptAtMost (afterView, beforePress) - 0.3);
                EXPECT_LE (keptSeconds, keptAtMost (beforeView, afterPress) + 0.3);
            }

            // The take log counts the kept part in the take's length.
            EXPECT_TRUE (log.contains ("(" + juce::String ((juce::int64) wav.samples.size()) + " samples)\n"))
                << log;
        }

        EXPECT_EQ (log.contains ("Pre-recorded: the first"), c.preRecord > 0) << log;
        view.reset();
    }
}

// A 40-channel device at 192 kHz: 10 s of all its channels would take 293 MB.
TEST_F (DeviceTest, PreRecordShowsItsMemoryAndRefusesAChoiceOverTheLimit)
{
    PrivateJackServer jack (192000, 40);
    ASSERT_TRUE (jack.running);

    auto& v = makeView();
    ASSERT_TRUE (chooseDevice (jackTestDevice));
    ASSERT_EQ (partsOf (v).channelCheckBoxes.size(), 40);
    v.setSize (800, 550);
    v.setVisible (true);

    partsOf (v).tickAllButton->setToggleState (true, juce::dontSendNotification);
    v.buttonClicked (partsOf (v).tickAllButton.get());
    partsOf (v).preRecordMenu.setText ("2 s", juce::sendNotificationSync);
    EXPECT_EQ (partsOf (v).preRecordCostLabel.getText(), "Keeps 2 s of 40 channels at 192000 Hz: 58.6 MB of memory");
    EXPECT_EQ (partsOf (v).core.getEngine().getPreRecordBytes(), (juce::int64) 2 * 192000 * 40 * 4);

    // Refused with a message; the last choice stays.
    partsOf (v).preRecordMenu.setText ("10 s", juce::sendNotificationSync);
    ASSERT_TRUE (waitFor ([] { return ! alertTexts().isEmpty(); }, 3000));
    EXPECT_TRUE (alertTexts()[0].contains ("Pre-record 10 s cannot be kept: 10 s of 40 channels at 192000 Hz would need "
                                           "293.0 MB of memory, more than the 256 MB it may use.")) << alertTexts()[0];
    closeModalBoxes();
    EXPECT_EQ (partsOf (v).preRecordMenu.getText(), "2 s");
    EXPECT_EQ (partsOf (v).core.getEngine().getPreRecordBytes(), (juce::int64) 2 * 192000 * 40 * 4);

    // With four channels ticked 10 s fits; ticking all again turns it off and says why.
    partsOf (v).tickAllButton->setToggleState (false, juce::dontSendNotification);
    v.buttonClicked (partsOf (v).tickAllButton.get());
    tick ({ 0, 1, 2, 3 });
    partsOf (v).preRecordMenu.setText ("10 s", juce::sendNotificationSync);
    EXPECT_TRUE (alertTexts().isEmpty());
    EXPECT_EQ (partsOf (v).core.getEngine().getPreRecordBytes(), (juce::int64) 10 * 192000 * 4 * 4);

    partsOf (v).tickAllButton->setToggleState (true, juce::dontSendNotification);
    v.buttonClicked (partsOf (v).tickAllButton.get());
    EXPECT_EQ (partsOf (v).preRecordCostLabel.getText(), "Off: 10 s of 40 channels at 192000 Hz would need 293.0 MB, more than 256 MB");
    EXPECT_EQ (partsOf (v).core.getEngine().getPreRecordBytes(), 0) << "the memory is given back";

    // In pixels: the text shows in the warning colour, not the usual white.
    pump (50);
    const auto image = v.createComponentSnapshot (v.getLocalBounds());
    const auto area = v.getLocalArea (&partsOf (v).mainPanel, partsOf (v).preRecordCostLabel.getBounds());
    int warm = 0;

    for (int y = area.getY(); y < area.getBottom(); ++y)
        for (int x = area.getX(); x < area.getRight(); ++x)
        {
            const auto p = image.getPixelAt (x, y);
            warm += p.getRed() > 200 && p.getGreen() < 160 && p.getBlue() < 130 ? 1 : 0;
        }

    EXPECT_GT (warm, 30);
    saveScreenshot (v, "pre-record-refused");
}
