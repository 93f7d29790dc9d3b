// A device that goes away during a take, and dropouts: the take stops as
// Stop stops it, the user is told, the files hold the audio up to the loss,
// and the take log says what happened.

#include "DeviceFixture.h"
#include "PrivateJackServer.h"
#include "StallingClient.h"
#include "logic/StatusText.h"
#include "WavFile.h"

#include <jack/jack.h>

#include <csignal>
#include <cstdlib>
#include <iostream>
#include <optional>
#include <thread>
#include <unistd.h>

class DeviceLossTest  : public DeviceTest,
                        public ::testing::WithParamInterface<const char*> {};

TEST_P (DeviceLossTest, AServerThatGoesAwayStopsTheTakeWithAMessageAndTheFilesHoldEverythingUpToIt)
{
    PrivateJackServer jack;
    ASSERT_TRUE (jack.running);
    const JackXruns serverXruns (jack.logFile());

    auto& v = makeView();
    ASSERT_TRUE (chooseDevice (GetParam()));
    tick ({ 0, 2 });
    v.buttonClicked (&partsOf (v).recordButton);
    ASSERT_TRUE (partsOf (v).core.getEngine().isRecording());
    pump (1500);

    jack.shutDown();
    const auto lostAt = juce::Time::getMillisecondCounter();
    ASSERT_TRUE (waitFor ([&] { return ! alertTexts().isEmpty(); }, 5000));
    EXPECT_LT (juce::Time::getMillisecondCounter() - lostAt, 2500u) << "noticed about a second after the loss";

    const auto text = alertTexts()[0];
    EXPECT_TRUE (text.startsWith ("Audio device stopped. The audio device \"" + juce::String (GetParam())
                                  + "\" stopped. The recording was stopped after 00:00:0")) << text;
    EXPECT_TRUE (text.contains ("its files are complete up to there")) << text;

    // Stopped as Stop stops a take; nothing is left to tick or record.
    EXPECT_FALSE (v.isTakeRunning());
    EXPECT_FALSE (partsOf (v).core.getEngine().isRecording());
    EXPECT_FALSE (partsOf (v).recordButton.isEnabled());
    EXPECT_FALSE (partsOf (v).stopButton.isEnabled());
    EXPECT_TRUE (partsOf (v).channelCheckBoxes.isEmpty());
    ASSERT_TRUE (waitFor ([&] { return ! partsOf (v).haltOverlay->isVisible(); }, 10000));

    // The counter shows the audio that was recorded, and stands still.
    const auto recorded = partsOf (v).core.getEngine().getSamplesRecorded();
    EXPECT_EQ (partsOf (v).elapsedText, status::elapsedText ((juce::uint32) (recorded * 1000 / 48000)));
    EXPECT_TRUE (text.contains (partsOf (v).elapsedText)) << text;

    for (auto [name, ch] : { std::pair { "Track01.wav", 0 }, std::pair { "Track03.wav", 2 } })
    {
        const auto wav = WavFile::read (trackFolder().getChildFile (name));
        ASSERT_TRUE (wav.opened) << name;
        EXPECT_EQ (wav.dataBytes, wav.dataBytesInFile) << name;
        EXPECT_EQ ((juce::int64) wav.samples.size(), recorded) << name;
        EXPECT_GT (wav.samples.size(), 48000u) << name;

        std::string why;
        EXPECT_EQ (checkSignal (ch, wav.samples, 16, why, &serverXruns), -1) << name << ": " << why;
    }

    const auto log = trackFolder().getChildFile ("TakeLog.txt").loadFileAsString();
    EXPECT_TRUE (log.contains ("Device: " + juce::String (GetParam()))) << log;
    EXPECT_TRUE (log.contains ("Ended: the audio device stopped")) << log;
    closeModalBoxes();
}

// With no take running: the window says the device stopped, its meters do
// not stand frozen, and when the server is back the device opens again by
// itself with the inputs that were ticked, ready to record.
TEST_F (DeviceTest, ADeviceThatStopsWhileIdleIsShownAndOpensAgainWithItsTicksWhenBack)
{
    PrivateJackServer jack;
    ASSERT_TRUE (jack.running);

    auto& v = makeView();
    partsOf (v).core.setKeepDeviceOpen (true);
    ASSERT_TRUE (chooseDevice (jackTestDevice));
    tick ({ 0, 2 });
    ASSERT_TRUE (waitFor ([&] { return partsOf (v).core.getLevel (2) > 0.1f; }, 5000));

    jack.shutDown();
    ASSERT_TRUE (waitFor ([&] { return ! alertTexts().isEmpty(); }, 5000));
    EXPECT_EQ (alertTexts()[0], "Audio device stopped. The audio device \"" + jackTestDevice
                                    + "\" stopped. It is opened again as soon as it is back.");
    EXPECT_FALSE (partsOf (v).core.status().deviceOpen);
    EXPECT_TRUE (partsOf (v).channelMeters.isEmpty()) << "meters of a stopped device stand frozen";
    EXPECT_FALSE (partsOf (v).recordButton.isEnabled());
    closeModalBoxes();

    // With the box closed, the window still says what it waits for, where the strips were.
    pump (200);
    EXPECT_TRUE (partsOf (v).deviceWaitLabel.isVisible());
    EXPECT_EQ (partsOf (v).deviceWaitLabel.getText(),
               "Waiting for the audio device \"" + jackTestDevice + "\": it is opened again as soon as it is there.");
    EXPECT_TRUE (partsOf (v).channelViewport.getBounds().contains (partsOf (v).deviceWaitLabel.getBounds().getCentre()));

    ASSERT_TRUE (jack.start());
    ASSERT_TRUE (waitFor ([&] { return partsOf (v).core.status().deviceOpen; }, 10000)) << "the device did not open again";
    EXPECT_EQ (partsOf (v).core.status().device, jackTestDevice);
    EXPECT_EQ (partsOf (v).core.getTickedInputs(), juce::Array<int> ({ 0, 2 }));
    EXPECT_TRUE (partsOf (v).channelCheckBoxes[0]->getToggleState());
    EXPECT_FALSE (partsOf (v).channelCheckBoxes[1]->getToggleState());
    EXPECT_TRUE (partsOf (v).channelCheckBoxes[2]->getToggleState());
    EXPECT_TRUE (partsOf (v).recordButton.isEnabled());
    EXPECT_FALSE (partsOf (v).deviceWaitLabel.isVisible());
    EXPECT_TRUE (waitFor ([&] { return partsOf (v).core.getLevel (2) > 0.1f; }, 5000)) << "the levels do not move again";
    closeModalBoxes();
}

// "Keep recording" ticked in the window, as the program runs the core (it
// keeps the device open): a take that a lost JACK server ended goes on in
// <prefix>-2 as soon as the server is back, and the box says beforehand
// that this is what will happen. Both takes hold the signal, sample by sample.
TEST_F (DeviceTest, WithKeepRecordingTickedInTheWindowATakeALostServerEndedGoesOnInANewTakeWhenItIsBack)
{
    PrivateJackServer jack;
    ASSERT_TRUE (jack.running);
    const JackXruns serverXruns (jack.logFile());

    auto& v = makeView();
    partsOf (v).core.setKeepDeviceOpen (true);
    ASSERT_TRUE (chooseDevice (jackTestDevice));
    tick ({ 0, 2 });

    ASSERT_FALSE (partsOf (v).keepRecordingButton.getToggleState());
    partsOf (v).keepRecordingButton.setToggleState (true, juce::sendNotificationSync);   // a click on it
    EXPECT_TRUE (partsOf (v).core.status().keepRecording);

    v.buttonClicked (&partsOf (v).recordButton);
    ASSERT_TRUE (v.isTakeRunning());
    pump (1500);

    jack.shutDown();
    ASSERT_TRUE (waitFor ([&] { return ! alertTexts().isEmpty(); }, 5000));
    const auto text = alertTexts()[0];
    EXPECT_TRUE (text.startsWith ("Audio device stopped. The audio device \"" + jackTestDevice
                                  + "\" stopped. The recording was stopped after 00:00:0")) << text;
    EXPECT_TRUE (text.endsWith ("; its files are complete up to there.\nConnect the device again (for JACK: start jackd, or PipeWire): "
                                "it is opened again by itself as soon as it is back, and the recording goes on in a new take then, at the take's rate."))
        << text;
    EXPECT_FALSE (v.isTakeRunning());
    const auto firstTake = partsOf (v).core.getEngine().getSamplesRecorded();
    closeModalBoxes();

    pump (1000);
    ASSERT_TRUE (jack.start());
    ASSERT_TRUE (waitFor ([&] { return v.isTakeRunning(); }, 15000)) << "the take did not go on";
    EXPECT_EQ (partsOf (v).core.status().takeFolder.getFileName(), "Track-2");
    EXPECT_TRUE (partsOf (v).keepRecordingButton.getToggleState());
    EXPECT_EQ (partsOf (v).takeWhereLabel.getText().upToFirstOccurrenceOf (" ", false, false), "Recording");
    EXPECT_TRUE (partsOf (v).takeWhereLabel.getText().contains ("Track-2")) << partsOf (v).takeWhereLabel.getText();
    ASSERT_TRUE (waitFor ([&] { return partsOf (v).core.getEngine().getSamplesRecorded() > 48000 * 3 / 2; }, 10000));

    v.buttonClicked (&partsOf (v).stopButton);
    ASSERT_TRUE (waitFor ([&] { return ! partsOf (v).haltOverlay->isVisible(); }, 10000));
    const auto secondTake = partsOf (v).core.getEngine().getSamplesRecorded();

    struct Case { const char* file; int ch; juce::int64 samples; };
    const Case cases[] = { { "Track/Track01.wav", 0, firstTake }, { "Track/Track03.wav", 2, firstTake },
                           { "Track-2/Track-2_01.wav", 0, secondTake }, { "Track-2/Track-2_03.wav", 2, secondTake } };
    const auto root = trackFolder().getParentDirectory();

    for (auto c : cases)
    {
        const auto wav = WavFile::read (root.getChildFile (c.file));
        ASSERT_TRUE (wav.opened) << c.file;
        EXPECT_EQ ((juce::int64) wav.samples.size(), c.samples) << c.file;
        EXPECT_GT (wav.samples.size(), 48000u) << c.file;

        std::string why;
        EXPECT_EQ (checkSignal (c.ch, wav.samples, 16, why, &serverXruns), -1) << c.file << ": " << why;
    }

    EXPECT_TRUE (root.getChildFile ("Track-2/TakeLog.txt").loadFileAsString().contains ("Follows: Track, which the loss of the audio device ended"));
    closeModalBoxes();
}

// Without keep recording, the window's core that keeps the device open
// still says that it opens the device again by itself; only a core that
// does not keep it open sends the user to the device list.
TEST_F (DeviceTest, TheLossOfADeviceSaysWhatTheRecorderDoesAboutIt)
{
    struct Case { bool keepDeviceOpen; const char* ending; };
    const Case cases[] = {
        { true,  "Connect the device again (for JACK: start jackd, or PipeWire): it is opened again by itself as soon as it is back." },
        { false, "Connect the device again (for JACK: start jackd, or PipeWire) and choose it in the list." },
    };

    for (auto c : cases)
    {
        SCOPED_TRACE (c.keepDeviceOpen ? "device kept open" : "device not kept open");
        PrivateJackServer jack;
        ASSERT_TRUE (jack.running);

        auto& v = makeView();
        partsOf (v).core.setKeepDeviceOpen (c.keepDeviceOpen);
        ASSERT_TRUE (chooseDevice (jackTestDevice));
        tick ({ 1 });
        partsOf (v).core.setPrefix (c.keepDeviceOpen ? "Kept" : "NotKept");
        v.buttonClicked (&partsOf (v).recordButton);
        ASSERT_TRUE (waitFor ([&] { return v.isTakeRunning(); }, 5000));
        pump (500);

        jack.shutDown();
        ASSERT_TRUE (waitFor ([&] { return ! alertTexts().isEmpty(); }, 5000));
        const auto text = alertTexts()[0];
        EXPECT_TRUE (text.endsWith (juce::String ("; its files are complete up to there.\n") + c.ending)) << text;
        EXPECT_FALSE (text.contains ("new take")) << text;
        closeModalBoxes();
        ASSERT_TRUE (waitFor ([&] { return ! partsOf (v).haltOverlay->isVisible(); }, 10000));
        view.reset();
    }
}

// The toggle shows the core's setting, whichever client changed it, saved
// with the settings; --record turns it on for the run, and then the window
// shows it ticked and locked, and says why.
TEST_F (ViewTest, KeepRecordingFollowsTheSettingAndIsLockedOnForARunThatRecordsFromTheStart)
{
    auto& v = makeView();
    EXPECT_EQ (partsOf (v).keepRecordingButton.getButtonText(), "Keep recording");
    EXPECT_FALSE (partsOf (v).keepRecordingButton.getToggleState());
    EXPECT_TRUE (partsOf (v).keepRecordingButton.isEnabled());

    partsOf (v).keepRecordingButton.setToggleState (true, juce::sendNotificationSync);
    EXPECT_TRUE (partsOf (v).core.status().keepRecording);
    ASSERT_TRUE (v.saveGlobalSettings());
    closeModalBoxes();
    EXPECT_TRUE (settingsFile().loadFileAsString().contains ("Obj=\"keepRecording\" Value=\"1\"")) << settingsFile().loadFileAsString();

    // A fresh start with the saved settings; then the page turns it off.
    auto& fresh = makeView();
    pump (50);
    EXPECT_TRUE (partsOf (fresh).keepRecordingButton.getToggleState());
    remote->setKeepRecording (false);
    pump (50);
    EXPECT_FALSE (partsOf (fresh).keepRecordingButton.getToggleState());
    EXPECT_EQ (partsOf (fresh).keepRecordingButton.getTooltip(),
               "A take that a lost device ended goes on in a new take as soon as the device is back.");

    partsOf (fresh).core.setKeepRecordingForRun (true);
    pump (50);
    EXPECT_TRUE (partsOf (fresh).keepRecordingButton.getToggleState());
    EXPECT_FALSE (partsOf (fresh).keepRecordingButton.isEnabled());
    EXPECT_EQ (partsOf (fresh).keepRecordingButton.getTooltip(), "On for this run: the recorder was started with --record.");
    EXPECT_FALSE (partsOf (fresh).core.status().keepRecording) << "the run's choice is not the setting";
}

// The JACK device itself, and an ALSA device that reads from the same server
// through alsa-lib's jack plugin.
INSTANTIATE_TEST_SUITE_P (Devices, DeviceLossTest, ::testing::Values ("JACK - VeltraTestSignal", "ALSA - Veltra JACK 4"));

//==============================================================================
TEST_F (DeviceTest, DropoutsAreCountedShownAndLoggedWithTheirPositions)
{
    struct Case { const char* what; int stalls; };

    for (auto c : { Case { "a take without dropouts", 0 }, Case { "a take with dropouts", 3 } })
    {
        SCOPED_TRACE (c.what);
        StallingClient stall;
        ASSERT_NE (stall.client, nullptr);

        auto& v = makeViewOnJackDevice();
        tick ({ 1 });
        ModalAnswer yes ("Yes"); // the second take replaces the first

        // A loaded machine can give the JACK test server xruns of its own;
        // the view counts those too, so they are told apart by its log.
        const JackXruns serverXruns;
        v.buttonClicked (&partsOf (v).recordButton);
        ASSERT_TRUE (waitFor ([&] { return partsOf (v).core.getEngine().isRecording(); }, 5000));   // also after the question
        pump (800);
        const int xrunsBeforeStalls = serverXruns.sinceStart();

        // Only a take with stalls makes xruns on purpose: in the other, an
        // xrun is the server's own, judged by the machine's load.
        {
            std::optional<JackXruns::MadeByTest> stalls;

            if (c.stalls > 0)
                stalls.emplace();

            for (int i = 0; i < c.stalls; ++i)
            {
                stall.stallsLeft = 1;
                pump (300);
            }

            pump (300);
        }

        serverXruns.waitForQuietLog();

        if (c.stalls > 0)
        {
            EXPECT_GT (v.getDropoutCount(), 0);
            EXPECT_EQ (partsOf (v).dropoutLabel.getText(), "Dropouts: " + juce::String (v.getDropoutCount()));
        }
        else if (serverXruns.explainedByLoad() == 0)
        {
            // An xrun on a machine with CPU to spare is not excused.
            EXPECT_EQ (v.getDropoutCount(), 0);
            EXPECT_EQ (partsOf (v).dropoutLabel.getText(), "Dropouts: 0");
        }
        else
        {
            std::cout << "note: the JACK test server logged " << serverXruns.explainedByLoad()
                      << " xruns of its own, explained by the machine's load, during the take without stalls\n";
            EXPECT_EQ (partsOf (v).dropoutLabel.getText(), "Dropouts: " + juce::String (v.getDropoutCount()));
        }

        v.buttonClicked (&partsOf (v).stopButton);
        ASSERT_TRUE (waitFor ([&] { return ! partsOf (v).haltOverlay->isVisible(); }, 10000));

        const int dropouts = v.getDropoutCount();
        const auto log = trackFolder().getChildFile ("TakeLog.txt").loadFileAsString();
        EXPECT_TRUE (log.contains ("Ended: Stop was pressed")) << log;

        if (dropouts == 0)
        {
            EXPECT_EQ (partsOf (v).dropoutLabel.getText(), "Last take: no dropouts");
            EXPECT_TRUE (log.contains ("Dropouts: none")) << log;
        }
        else
        {
            EXPECT_TRUE (partsOf (v).dropoutLabel.getText().startsWith ("Last take: " + juce::String (dropouts) + " dropout"));
            EXPECT_TRUE (log.contains ("Dropouts: " + juce::String (dropouts))) << log;

            // Each position lies within the take, after the first 0.8 s
            // unless the server had an xrun of its own before then.
            for (auto position : partsOf (v).core.getTakeLog().dropouts)
            {
                if (xrunsBeforeStalls == 0)
                {
                    EXPECT_GE (position, 30000);
                }

                EXPECT_LE (position, partsOf (v).core.getEngine().getSamplesRecorded());
                EXPECT_TRUE (log.contains ("at sample " + juce::String (position))) << log;
            }
        }

        view.reset();
    }
}
