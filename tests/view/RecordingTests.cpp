// Recording on the JACK test device, checked sample by sample in the files.

#include "engine/BroadcastWav.h"
#include "DeviceFixture.h"

#include "SlowFs.h"
#include "logic/StatusText.h"
#include "engine/TakeLog.h"
#include "WavFile.h"

#include <sys/mount.h>

#include <algorithm>
#include <functional>

namespace
{
    // Default place for takes, where tests that leave the folder field alone look for their files.
    // A take gets a folder named after its prefix, so prefix "Take" and input 2 end up in
    // Take/Take02.wav under this root.
    juce::File recordingsRoot()
    {
        return juce::File (testhome::documents()).getChildFile ("Orlenzia").getChildFile ("Veltra Recorder");
    }

    // Files and sizes of a folder tree, to tell whether anything changed.
    std::map<juce::String, juce::int64> snapshot (const juce::File& folder)
    {
        // Keyed by full path, so two snapshots compare equal whatever order the directory iterator
        // gives. The comparison sees names and sizes, not contents.
        std::map<juce::String, juce::int64> result;

        // Walks subfolders and lists folders as well as files, so a newly made empty folder also
        // counts as a change.
        for (const auto& entry : juce::RangedDirectoryIterator (folder, true, "*", juce::File::findFilesAndDirectories))
            result[entry.getFile().getFullPathName()] = entry.getFile().getSize();

        return result;
    }
}

// Fixture that drives a take through the window's own button handler. A test first calls
// makeViewOnJackDevice(), because the helpers use view, then record(), which returns with the take
// still running, then stopAndWait(). The files are ready for holdsSignalOf() after that, since
// their headers and lengths are checked against what is on disk.
class RecordingTest  : public DeviceTest
{
protected:
    // Every sample of the file is channel ch's signal, with nothing lost,
    // doubled or taken from another channel (the JACK server's own xruns
    // aside: see checkSignal).
    ::testing::AssertionResult holdsSignalOf (const juce::File& file, int ch, int bits, double minSeconds) const
    {
        // The checks run from coarse to fine: readable, format, header size, length, then samples.
        // The first that fails gives the message, so a wrong bit depth is reported as such and not
        // as a bad sample.
        auto wav = WavFile::read (file);

        if (! wav.opened)
            return ::testing::AssertionFailure() << file.getFullPathName() << " is not a readable WAV file";

        if (wav.numChannels != 1 || wav.bitsPerSample != bits || wav.sampleRate != 48000.0)
            return ::testing::AssertionFailure() << file.getFileName() << ": " << wav.numChannels << " channels, "
                                                 << wav.bitsPerSample << " bit, " << wav.sampleRate << " Hz";

        // The data size in the header has to agree with the bytes that follow it, which shows that
        // the file was finalised and not just left with audio in it.
        if (wav.dataBytes != wav.dataBytesInFile)
            return ::testing::AssertionFailure() << file.getFileName() << ": the header claims " << wav.dataBytes
                                                 << " data bytes, the file holds " << wav.dataBytesInFile;

        // Without a minimum length, a file cut short would pass as long as its few samples were
        // right. At 48000 Hz, a minSeconds of 3.0 asks for 144000 samples.
        if ((double) wav.samples.size() < minSeconds * wav.sampleRate)
            return ::testing::AssertionFailure() << file.getFileName() << ": only " << wav.samples.size() << " samples";

        std::string why;
        // A negative result means the whole file matched; otherwise it is the index of the sample
        // named in the message, and why holds the reason.
        const auto bad = checkSignal (ch, wav.samples, bits, why);

        if (bad >= 0)
            return ::testing::AssertionFailure() << file.getFileName() << " sample " << bad << ": " << why;

        return ::testing::AssertionSuccess();
    }

    // Records for the given time: on the wall clock, and until the take has
    // that much of the device's audio (on a loaded machine the test server,
    // which has no real-time priority, may fall behind the wall clock).
    void record (int milliseconds)
    {
        // Calls the handler directly, so no window has to be on screen. If the take's files exist,
        // a ModalAnswer must have been set up before this call to answer the question. A failed
        // ASSERT in here leaves this helper and not the calling test.
        view->buttonClicked (&partsOf (*view).recordButton);
        ASSERT_TRUE (waitFor ([this] { return partsOf (*view).core.getEngine().isRecording(); }, 5000));   // also after the question
        pump (milliseconds);
        // The time turned into samples at the device's rate: 3500 ms at 48000 Hz is 168000
        // samples. The tests then ask for a little less in the file, such as 3.0 s.
        const auto frames = (juce::int64) (partsOf (*view).core.status().sampleRate * milliseconds / 1000.0);
        ASSERT_TRUE (waitFor ([&] { return partsOf (*view).core.getEngine().getSamplesRecorded() >= frames; }, 10000 + milliseconds));
    }

    void stopAndWait()
    {
        // Stopping hands the controls back before the files are closed. The overlay stays up until
        // they are, so its hiding is the sign that the files can be read.
        view->buttonClicked (&partsOf (*view).stopButton);
        ASSERT_TRUE (waitFor ([this] { return ! partsOf (*view).haltOverlay->isVisible(); }, 20000));
    }
};

// The parameter is the bit depth. It serves as the menu's item ID, as the depth expected in the
// file header and, divided by 8, as the bytes per sample.
class RecordingBitDepthTest  : public RecordingTest,
                               public ::testing::WithParamInterface<int>
{
};

TEST_P (RecordingBitDepthTest, EachTickedChannelGoesToAMonoFileOfItsOwn)
{
    const int bits = GetParam();
    auto& v = makeViewOnJackDevice();

    partsOf (v).prefixField.setText ("Take", false);
    // No change notification is sent, so the take has to pick the depth up from the menu itself
    // once Record is pressed.
    partsOf (v).bitDepthMenu.setSelectedId (bits, juce::dontSendNotification);
    // Channels are counted from 0 here and from 1 in file names and the log: 1 and 3 become
    // Take02.wav and Take04.wav. Leaving gaps between the ticked inputs shows that files are
    // numbered by input, not by their order in the take.
    tick ({ 1, 3 });

    record (3500);
    stopAndWait();

    auto folder = recordingsRoot().getChildFile ("Take");
    // Two WAV files for two ticked inputs; the next check counts all files, so a stray temporary
    // file would make it more than 3.
    EXPECT_EQ (folder.getNumberOfChildFiles (juce::File::findFiles, "*.wav"), 2);
    EXPECT_EQ (folder.getNumberOfChildFiles (juce::File::findFiles), 3) << "and the take log";
    EXPECT_TRUE (folder.getChildFile ("TakeLog.txt").loadFileAsString().contains ("Files:\n  Take02.wav (input 2), overs: 0\n"
                                                                                  "  Take04.wav (input 4), overs: 0\n"));

    for (auto [name, ch] : { std::pair { "Take02.wav", 1 }, std::pair { "Take04.wav", 3 } })
    {
        auto file = folder.getChildFile (name);
        EXPECT_TRUE (holdsSignalOf (file, ch, bits, 3.0));

        auto wav = WavFile::read (file);
        // Any other chunk fails the test, so a new kind of chunk in the writer has to be added to
        // this list.
        for (auto& chunk : wav.chunks)
            EXPECT_TRUE (chunk == "JUNK" || chunk == "fmt " || chunk == "bext" || chunk == "iXML" || chunk == "data")
                << "unexpected chunk " << chunk;
    }

    // Both files run for the same number of samples, so one file's count times 2 channels times
    // the bytes per sample gives the total. At 24 bit, 168000 samples make 168000 * 2 * 3 =
    // 1008000 bytes.
    EXPECT_EQ (partsOf (v).core.getEngine().getBytesRecorded(), (juce::int64) (WavFile::read (folder.getChildFile ("Take02.wav")).samples.size()
                                                       * 2 * (bits / 8)));
}

INSTANTIATE_TEST_SUITE_P (Resolutions, RecordingBitDepthTest, ::testing::Values (16, 24));

TEST_F (RecordingTest, EmptyPrefixRecordsIntoTrack)
{
    auto& v = makeViewOnJackDevice();
    // With no prefix the take falls back to "Track" for both the folder and the file name.
    partsOf (v).prefixField.setText ({}, false);
    tick ({ 0 });

    record (500);
    stopAndWait();

    EXPECT_TRUE (holdsSignalOf (recordingsRoot().getChildFile ("Track/Track01.wav"), 0, 16, 0.3));
}

TEST_F (RecordingTest, StopGivesTheControlsBackAtOnceAndTheOverlayHidesWhenFilesAreClosed)
{
    auto& v = makeViewOnJackDevice();
    tick ({ 0, 1, 2, 3 });

    record (1000);
    EXPECT_FALSE (partsOf (v).recordButton.isEnabled());
    EXPECT_TRUE (partsOf (v).stopButton.isEnabled());
    EXPECT_FALSE (partsOf (v).deviceMenu.isEnabled());
    EXPECT_FALSE (partsOf (v).channelCheckBoxes[0]->isEnabled());

    // Pressed directly rather than through stopAndWait(), because the checks below look at the
    // state between the stop and the closing of the files. Nothing here may run the message loop
    // before the overlay has been checked, or that state could be gone.
    v.buttonClicked (&partsOf (v).stopButton);

    EXPECT_FALSE (partsOf (v).core.getEngine().isRecording());
    // Samples are turned into milliseconds before formatting: 52800 samples * 1000 / 48000 = 1100
    // ms.
    EXPECT_EQ (partsOf (v).elapsedText, status::elapsedText ((juce::uint32) (partsOf (v).core.getEngine().getSamplesRecorded() * 1000 / 48000)))
        << "the counter shows the take's final length at once";
    EXPECT_FALSE (partsOf (v).recordButton.isEnabled()) << "not until the files are closed";
    EXPECT_FALSE (partsOf (v).stopButton.isEnabled());
    EXPECT_TRUE (partsOf (v).deviceMenu.isEnabled());
    EXPECT_TRUE (partsOf (v).sampleRateMenu.isEnabled());
    EXPECT_TRUE (partsOf (v).bitDepthMenu.isEnabled());
    EXPECT_TRUE (partsOf (v).tickAllButton->isEnabled());
    EXPECT_TRUE (partsOf (v).channelCheckBoxes[3]->isEnabled());

    // The overlay covers the view and takes the clicks meant for the controls.
    ASSERT_TRUE (partsOf (v).haltOverlay->isVisible());
    EXPECT_EQ (partsOf (v).haltOverlay->getBounds(), v.getLocalBounds());
    // JUCE's getComponentAt() finds nothing in a component that is not visible, so the view has to
    // be shown before the hit test.
    v.setVisible (true);
    // The button's centre, converted from the button's own coordinates to the view's. The overlay
    // has to be what is found there, not the button beneath it.
    auto recordCentre = v.getLocalPoint (&partsOf (v).recordButton, partsOf (v).recordButton.getLocalBounds().getCentre());
    EXPECT_EQ (v.getComponentAt (recordCentre), partsOf (v).haltOverlay.get());

    ASSERT_TRUE (waitFor ([&] { return ! partsOf (v).haltOverlay->isVisible(); }, 20000));
    // Ties the overlay to the engine: once it is gone no file is open, and Record is enabled
    // again.
    EXPECT_FALSE (partsOf (v).core.getEngine().hasOpenFiles());
    EXPECT_TRUE (partsOf (v).recordButton.isEnabled());

    for (int ch = 0; ch < 4; ++ch)
        EXPECT_TRUE (holdsSignalOf (recordingsRoot().getChildFile ("Track/Track0" + juce::String (ch + 1) + ".wav"),
                                    ch, 16, 0.8));
}

TEST_F (RecordingTest, OverwritingAsksOnceAndYesReplacesEveryFile)
{
    makeViewOnJackDevice();
    tick ({ 0, 1 });
    record (1500);
    stopAndWait();

    // The first take runs 1500 ms and the second 500 ms, so a file that was replaced has to be
    // smaller. Appending to the old file, or writing over its start without cutting it, would
    // leave it at least as long.
    const auto firstLength = recordingsRoot().getChildFile ("Track/Track01.wav").getSize();

    // Has to exist before record() presses the button, since the question comes up during that
    // call and the take waits for the answer.
    ModalAnswer yes ("Yes");
    record (500);
    stopAndWait();

    EXPECT_TRUE (yes.answered);
    EXPECT_EQ (yes.title, "File(s) already exists.");
    EXPECT_TRUE (yes.description.contains ("Overwrite?"));
    // A second question would not find the one answer waiting and would still be open here.
    EXPECT_TRUE (alertTexts().isEmpty()) << "asked only once";

    for (int ch = 0; ch < 2; ++ch)
    {
        auto file = recordingsRoot().getChildFile ("Track/Track0" + juce::String (ch + 1) + ".wav");
        EXPECT_LT (file.getSize(), firstLength) << "the shorter second take replaced the first";
        EXPECT_TRUE (holdsSignalOf (file, ch, 16, 0.3));
    }
}

TEST_F (RecordingTest, TheOverwriteQuestionListsTheFilesAndEachAnswerByClickOrKeyDoesWhatItSays)
{
    auto& v = makeViewOnJackDevice();
    tick ({ 0, 1 });
    record (600);
    stopAndWait();

    const auto firstTake = snapshot (recordingsRoot());
    const auto track = recordingsRoot().getChildFile ("Track");
    const auto newTake = recordingsRoot().getChildFile ("Track-2");

    // answer is a factory, not a ready object, so that the answer for one case is set up just
    // before that case's click and cannot be used up by another case's question.
    struct Case { const char* what; std::function<std::unique_ptr<ModalAnswer>()> answer; bool records, intoNewTake; };
    // The order matters: "Yes" replaces the first take, which the other cases compare with their
    // snapshot, so it has to come last.
    const Case cases[] = {
        { "New take, clicked",  [] { return std::make_unique<ModalAnswer> ("New take"); },                     true,  true },
        { "Return",             [] { return std::make_unique<ModalAnswer> (juce::KeyPress (juce::KeyPress::returnKey)); }, true, true },
        { "No, clicked",        [] { return std::make_unique<ModalAnswer> ("No"); },                           false, false },
        { "Escape",             [] { return std::make_unique<ModalAnswer> (juce::KeyPress (juce::KeyPress::escapeKey)); }, false, false },
        { "Yes, clicked",       [] { return std::make_unique<ModalAnswer> ("Yes"); },                          true,  false },
    };

    for (auto& c : cases)
    {
        SCOPED_TRACE (c.what);
        auto answer = c.answer();
        v.buttonClicked (&partsOf (v).recordButton);
        pump (50);

        ASSERT_TRUE (answer->answered);
        EXPECT_EQ (answer->title, "File(s) already exists.");
        EXPECT_TRUE (answer->description.contains ("Overwrite?"));
        EXPECT_TRUE (answer->description.contains (track.getChildFile ("Track01.wav").getFullPathName()));
        EXPECT_TRUE (answer->description.contains (track.getChildFile ("Track02.wav").getFullPathName()));
        ASSERT_EQ (partsOf (v).core.getEngine().isRecording(), c.records);

        if (c.records)
        {
            pump (400);
            stopAndWait();
        }

        EXPECT_TRUE (partsOf (v).recordButton.isEnabled());
        EXPECT_FALSE (partsOf (v).stopButton.isEnabled());

        if (c.intoNewTake)
        {
            // The new take's name, Track-2, is also the prefix of its files, with an underscore
            // before the input number where the plain "Track01" has none.
            EXPECT_TRUE (holdsSignalOf (newTake.getChildFile ("Track-2_01.wav"), 0, 16, 0.2));
            EXPECT_TRUE (holdsSignalOf (newTake.getChildFile ("Track-2_02.wav"), 1, 16, 0.2));
            // Removed so that the next case finds the folder as it was: its new take is Track-2
            // again and not a higher number, and the snapshot below can match.
            ASSERT_TRUE (newTake.deleteRecursively());
        }

        // Snapshots compare sizes, so this relies on the second take having another length: about
        // 450 ms against at least 600 ms for the first.
        if (c.records && ! c.intoNewTake)
            EXPECT_NE (snapshot (recordingsRoot()), firstTake) << "the take was replaced";
        else
            EXPECT_EQ (snapshot (recordingsRoot()), firstTake) << "the first take is untouched";
    }
}

TEST_F (RecordingTest, AnsweringNoStartsNothingAndLeavesTheFolderAsItWas)
{
    auto& v = makeViewOnJackDevice();
    tick ({ 2 });
    record (500);
    stopAndWait();

    // channel 1 has no file yet; channel 3's file exists
    partsOf (v).channelCheckBoxes[2]->setToggleState (false, juce::sendNotificationSync);
    // One existing file among the ticked inputs is enough to bring up the question. The other
    // input's file must not be made by a take that was refused.
    tick ({ 1, 2 });
    const auto before = snapshot (recordingsRoot());

    ModalAnswer no ("No");
    v.buttonClicked (&partsOf (v).recordButton);
    pump (300);

    EXPECT_TRUE (no.answered);
    EXPECT_FALSE (partsOf (v).core.getEngine().isRecording());
    ASSERT_TRUE (waitFor ([&] { return ! partsOf (v).haltOverlay->isVisible() && partsOf (v).recordButton.isEnabled(); }));
    EXPECT_FALSE (partsOf (v).stopButton.isEnabled());
    EXPECT_EQ (snapshot (recordingsRoot()), before);
    EXPECT_FALSE (recordingsRoot().getChildFile ("Track/Track02.wav").exists());
}

// The overwrite question open at the window while another control (the
// page, OSC) starts a take: the question goes without a word, touches
// nothing, and the other take is whole.
TEST_F (RecordingTest, AQuestionOpenWhileAnotherControlStartsATakeClosesAndTouchesNothing)
{
    auto& v = makeViewOnJackDevice();
    tick ({ 0, 1 });
    record (800);
    stopAndWait();
    const auto first = snapshot (recordingsRoot().getChildFile ("Track"));

    // No ModalAnswer is set up here, so the question stays open while the core is told to start.
    v.buttonClicked (&partsOf (v).recordButton);   // the files exist: the question opens
    ASSERT_TRUE (waitFor ([&] { return alertWindows().size() == 1; }, 3000));

    // Goes straight to the core with the choice already made, so no second question appears. The
    // take goes to Track-2, beside the first one.
    ASSERT_TRUE (core->record (RecorderCore::WhenTaken::newTake).accepted);   // as the page does
    EXPECT_TRUE (waitFor ([&] { return alertWindows().isEmpty(); }, 3000)) << "the question went";
    pump (1000);
    ASSERT_TRUE (core->stop().accepted);
    // An accepted stop is not yet a finished one. The files may be read once the take is idle.
    ASSERT_TRUE (waitFor ([&] { return core->status().take == TakeState::idle; }, 20000));

    EXPECT_EQ (snapshot (recordingsRoot().getChildFile ("Track")), first) << "the first take is untouched";
    EXPECT_TRUE (holdsSignalOf (recordingsRoot().getChildFile ("Track-2/Track-2_01.wav"), 0, 16, 0.8));
    EXPECT_TRUE (holdsSignalOf (recordingsRoot().getChildFile ("Track-2/Track-2_02.wav"), 1, 16, 0.8));
    // Had the question's closing counted as "New take", it would have made the next folder,
    // Track-3.
    EXPECT_FALSE (recordingsRoot().getChildFile ("Track-3").exists()) << "the question started nothing";
}

// A take that could write nothing does not start: the window says why and
// gives the controls back.
TEST_F (RecordingTest, ATakeThatCannotWriteIsReportedAndGivesTheControlsBack)
{
    struct Case
    {
        const char* what;
        // Runs after the view is made, since it may change the view's fields, and before Record is
        // pressed.
        std::function<juce::String (MainComponent&)> block;   // blocks the take; gives the start of the message
    };

    const std::vector<Case> cases {
        { "a folder that cannot be made", [] (MainComponent& v)
          {
              // A plain file stands where the recording folder should be, so no Track folder can
              // be made under it. The expected text stops before the system's own reason, which is
              // why the test compares just the start.
              auto blocker = juce::File (testhome::home()).getChildFile ("not-a-folder");
              EXPECT_TRUE (blocker.replaceWithText ("a file where a folder should go"));
              partsOf (v).folderField.setText (blocker.getFullPathName(), false);
              return "Error. Unable to write on disk.\nThe folder " + blocker.getChildFile ("Track").getFullPathName()
                         + " could not be made: ";
          } },
        { "the only ticked input's file cannot be written", [this] (MainComponent&)
          {
              // A folder (not empty) where the file should go: it can be
              // neither removed nor opened as a file.
              EXPECT_TRUE (recordingsRoot().getChildFile ("Track/Track01.wav/keep").create().wasOk());
              return juce::String ("Error. Unable to write on disk.\nNone of the take's files could be written:");
          } },
    };

    for (auto& c : cases)
    {
        SCOPED_TRACE (c.what);
        // A new view for each case. The second one puts its obstacle under recordingsRoot() and so
        // needs the default folder, not the one the first case typed in.
        auto& v = makeViewOnJackDevice();
        const auto expected = c.block (v);
        tick ({ 0 });

        v.buttonClicked (&partsOf (v).recordButton);
        pump (100);

        EXPECT_FALSE (partsOf (v).core.getEngine().isRecording());
        EXPECT_EQ (partsOf (v).core.status().take, TakeState::idle);
        ASSERT_EQ (alertTexts().size(), 1);
        EXPECT_TRUE (alertTexts()[0].startsWith (expected)) << alertTexts()[0];
        EXPECT_FALSE (partsOf (v).haltOverlay->isVisible());
        EXPECT_TRUE (partsOf (v).recordButton.isEnabled());
        EXPECT_FALSE (partsOf (v).stopButton.isEnabled());
        EXPECT_TRUE (partsOf (v).deviceMenu.isEnabled());
        // The error box of one case has to go before the next, which expects to find exactly one.
        closeModalBoxes();
    }
}

TEST_F (RecordingTest, AFileThatCannotBeOpenedIsReportedAndTheOtherChannelsKeepTheirOwnFiles)
{
    auto& v = makeViewOnJackDevice();
    // A folder (not empty) where channel 2's file should go: it can be
    // neither removed nor opened as a file.
    ASSERT_TRUE (recordingsRoot().getChildFile ("Track/Track02.wav/keep").create().wasOk());
    tick ({ 0, 1, 2 });

    // The folder named Track02.wav counts as an existing file, so the overwrite question comes
    // first. The warning about the file follows after "Yes".
    ModalAnswer yes ("Yes");
    record (800);
    EXPECT_TRUE (yes.answered);

    const auto texts = alertTexts();
    ASSERT_EQ (texts.size(), 1);
    EXPECT_TRUE (texts[0].startsWith ("Warning."));
    EXPECT_TRUE (texts[0].contains ("Track02.wav"));
    EXPECT_FALSE (texts[0].contains ("Track01.wav"));
    EXPECT_TRUE (partsOf (v).core.getEngine().isRecording()) << "the recording goes on with the others";
    EXPECT_FALSE (partsOf (v).channelCheckBoxes[1]->getToggleState()) << "the channel that is not recorded does not look armed";
    EXPECT_TRUE (partsOf (v).channelCheckBoxes[0]->getToggleState());

    closeModalBoxes();
    stopAndWait();

    EXPECT_TRUE (holdsSignalOf (recordingsRoot().getChildFile ("Track/Track01.wav"), 0, 16, 0.5));
    // File numbers do not close up when an input drops out: the third input stays in Track03.wav,
    // with its own signal.
    EXPECT_TRUE (holdsSignalOf (recordingsRoot().getChildFile ("Track/Track03.wav"), 2, 16, 0.5));
}

// A card that stalls for 30 s under the real window (a FUSE pass-through
// that holds every write): the gauge warns from half full, the take goes on
// through a gap of the stall's length past the 20 s buffer, the window shows
// the gap, and every file holds silence there and the signal elsewhere, on
// the clock.
TEST_F (RecordingTest, ACardThatStallsPastTheBufferLeavesAGapTheWindowShowsAndTheTakeGoesOn)
{
    SlowFs slow (juce::File (testhome::home()).getChildFile ("card"));

    if (! slow.isMounted())
        GTEST_SKIP() << "no FUSE here";

    auto& v = makeViewOnJackDevice();
    partsOf (v).folderField.setText (slow.mountPoint.getFullPathName(), false);
    tick ({ 0, 3 });
    // The size follows from the two ticked inputs: 20 s * 48000 samples * 2 channels * 4 bytes =
    // 7680000 bytes, shown as 7.3 MB when divided by 1024 * 1024.
    EXPECT_TRUE (waitFor ([&] { return partsOf (v).infoPanel.bufferLabel.getText() == "Disk buffer: 20 s (7.3 MB)"; }, 2000))
        << partsOf (v).infoPanel.bufferLabel.getText();
    record (2000);

    slow.stallFor (30.0);
    ASSERT_TRUE (waitFor ([&] { return partsOf (v).infoPanel.bufferLabel.getText().endsWith ("% full. The disk is falling behind"); }, 20000))
        << partsOf (v).infoPanel.bufferLabel.getText();
    EXPECT_EQ (partsOf (v).infoPanel.bufferLabel.findColour (juce::Label::textColourId), juce::Colour (DiskInfoPanel::warningColour));

    // The gap opens when the buffer has filled, about 20 s into the stall, so the earlier warning
    // has to be awaited first.
    ASSERT_TRUE (waitFor ([&] { return partsOf (v).core.getEngine().getGapCount() == 1; }, 20000));
    // Waits for the stall to end and the backlog to be written. The gap also has to be in the
    // status, because its position and length are used below.
    ASSERT_TRUE (waitFor ([&] { return partsOf (v).core.getEngine().getBufferFill() < 0.1f && ! partsOf (v).core.status().lastGaps.empty(); }, 40000))
        << partsOf (v).infoPanel.bufferLabel.getText();
    // One more second of audio, so that there is signal after the gap to check and time for a
    // wrongly counted second gap to show.
    pump (1000);
    ASSERT_EQ (partsOf (v).core.getEngine().getGapCount(), 1);

    EXPECT_TRUE (partsOf (v).core.getEngine().isRecording()) << "the take goes on";
    EXPECT_TRUE (alertTexts().isEmpty()) << alertTexts().joinIntoString ("\n");
    const auto gap = partsOf (v).core.getEngine().getGap (0);
    // A stall of 30 s less the 20 s that the buffer holds leaves 10 s. The margin covers the
    // buffer's fill at the start and the time the writer needs to get going again.
    EXPECT_NEAR ((double) gap.length / 48000.0, 10.0, 1.5) << "the stall past the buffer";
    EXPECT_EQ (partsOf (v).infoPanel.gapsLabel.getText(), "Gaps: 1, " + juce::String ((double) gap.length / 48000.0, 1) + " s in all");
    EXPECT_TRUE (partsOf (v).infoPanel.gapsLabel.getTooltip().startsWith ("at 00:00:")) << partsOf (v).infoPanel.gapsLabel.getTooltip();

    stopAndWait();
    EXPECT_EQ (partsOf (v).core.getEngine().getGapCount(), 1);

    const auto folder = slow.mountPoint.getChildFile ("Track");

    for (const int ch : { 0, 3 })
    {
        SCOPED_TRACE ("channel " + std::to_string (ch));
        const auto wav = WavFile::read (folder.getChildFile ("Track0" + juce::String (ch + 1) + ".wav"));
        ASSERT_TRUE (wav.opened);
        EXPECT_EQ (wav.dataBytes, wav.dataBytesInFile);
        // Guards the iterator arithmetic below, which would run past the end of a shorter file,
        // and leaves at least one second after the gap for finding the phase.
        ASSERT_GT ((juce::int64) wav.samples.size(), gap.position + gap.length + 48000);

        const std::vector<float> before (wav.samples.begin(), wav.samples.begin() + gap.position);
        const std::vector<float> after (wav.samples.begin() + gap.position + gap.length, wav.samples.end());
        std::string why;
        // The two parts are checked separately because the silence between them is not the
        // channel's signal and would fail the check.
        EXPECT_EQ (checkSignal (ch, before, 16, why), -1) << why;
        EXPECT_EQ (checkSignal (ch, after, 16, why), -1) << why;
        EXPECT_TRUE (std::all_of (wav.samples.begin() + gap.position, wav.samples.begin() + gap.position + gap.length,
                                  [] (float x) { return x == 0.0f; })) << "silence in the gap";

        // On the clock: the signal after the gap is where it would have been.
        const auto tolerance = testsignal::toleranceForBitDepth (16);
        const auto phaseBefore = testsignal::findPhase (ch, before.data(), before.size(), tolerance);
        const auto phaseAfter = testsignal::findPhase (ch, after.data(), after.size(), tolerance);

        // Xruns put down to load shift the signal without the recorder's doing, so the phases are
        // compared when there were none. The signal goes on counting through the gap: were the
        // period 100, a phase of 7 and a gap ending at sample 250 would give (7 + 250) % 100 = 57
        // after it.
        if (xruns.explainedByLoad() == 0)
        {
            EXPECT_EQ ((uint64_t) phaseAfter, ((uint64_t) phaseBefore + (uint64_t) (gap.position + gap.length)) % testsignal::period (ch));
        }
    }

    const auto log = folder.getChildFile (TakeLog::fileName).loadFileAsString();
    // The leading line break ties the text to the start of a line in the log.
    EXPECT_TRUE (log.contains ("\nGaps: 1, ")) << log;
    EXPECT_TRUE (log.contains ("\n  gap at sample " + juce::String (gap.position) + " (")) << log;
}

TEST_F (RecordingTest, AFullDiskEndsTheRecordingWithAMessageAndValidFiles)
{
    auto mountPoint = juce::File (testhome::home()).getChildFile ("small-disk");
    ASSERT_TRUE (mountPoint.createDirectory());

    // A volume of 10 MB of its own, so that it can be filled without touching the real disk.
    // Mounting needs rights that a normal user may lack, hence the skip.
    if (::mount ("tmpfs", mountPoint.getFullPathName().toRawUTF8(), "tmpfs", 0, "size=10m") != 0)
        GTEST_SKIP() << "mounting a small tmpfs is not permitted here (needs root): " << strerror (errno);

    auto& v = makeViewOnJackDevice();
    partsOf (v).folderField.setText (mountPoint.getFullPathName(), false);
    partsOf (v).bitDepthMenu.setSelectedId (24, juce::dontSendNotification);
    tick ({ 0, 1 });

    // Pressed without record(), which would wait for a given length of audio while the disk still
    // has to be filled.
    v.buttonClicked (&partsOf (v).recordButton);
    ASSERT_TRUE (partsOf (v).core.getEngine().isRecording());

    // Record had room for 30 s; then something else takes all but 1 MiB,
    // which 2 channels at 48 kHz and 24 bit fill in under 4 s.
    {
        // The inner scope closes the filler, and so writes out what it has buffered, before the
        // test waits for the message.
        juce::FileOutputStream filler (mountPoint.getChildFile ("filler"));
        // The lower bound of 0 matters because of the cast: with less than 1 MiB free the
        // difference is negative and would turn into a huge size_t.
        filler.writeRepeatedByte (0, (size_t) juce::jmax ((juce::int64) 0, mountPoint.getBytesFreeOnVolume() - 1024 * 1024));
    }

    // Kept in a variable instead of asserted, so that a missing message still lets the test check
    // the files and take the volume down.
    const bool reported = waitFor ([&] { return alertTexts().size() > 0; }, 20000);
    ASSERT_TRUE (waitFor ([&] { return ! partsOf (v).haltOverlay->isVisible(); }, 20000));

    EXPECT_TRUE (reported);
    if (reported)
    {
        EXPECT_TRUE (alertTexts()[0].startsWith ("Disk full. The disk is full. The recording was stopped; its files are "
                                                 "complete up to there.\nFolder: " + mountPoint.getFullPathName()))
            << alertTexts()[0];
    }
    EXPECT_FALSE (partsOf (v).core.getEngine().isRecording());

    for (int ch = 0; ch < 2; ++ch)
        EXPECT_TRUE (holdsSignalOf (mountPoint.getChildFile ("Track/Track0" + juce::String (ch + 1) + ".wav"),
                                    ch, 24, 1.0));

    closeModalBoxes();
    // The view goes before the volume its take was written to. MNT_DETACH takes the mount out of
    // the folder tree at once, even if something still has it open.
    view.reset();
    ::umount2 (mountPoint.getFullPathName().toRawUTF8(), MNT_DETACH);
}

// The take's folder removed while it records: within 2 s the window's box
// says which folder and that the recording was stopped, and "Last take" does
// not claim the files that are gone.
TEST_F (RecordingTest, ATakeWhoseFolderIsRemovedIsStoppedWithABoxThatSaysSo)
{
    auto& v = makeViewOnJackDevice();
    tick ({ 0, 1 });
    record (1500);

    const auto folder = recordingsRoot().getChildFile ("Track");
    ASSERT_TRUE (folder.deleteRecursively());
    // Taken after the deletion, so the limit measures how long the recorder takes to notice and
    // not how long the removal took. The unsigned difference stays right if the counter wraps.
    const auto removedAt = juce::Time::getMillisecondCounter();

    ASSERT_TRUE (waitFor ([&] { return alertTexts().size() > 0; }, 20000));
    EXPECT_LE (juce::Time::getMillisecondCounter() - removedAt, 2000u);
    EXPECT_TRUE (alertTexts()[0].startsWith ("Files removed. The take's folder " + folder.getFullPathName()
                                             + " was removed with its files.\nThe recording was stopped after "))
        << alertTexts()[0];
    saveScreenshot (*alertWindows()[0], "RecordingTest-take-folder-removed");

    ASSERT_TRUE (waitFor ([&] { return ! partsOf (v).haltOverlay->isVisible(); }, 20000));
    EXPECT_FALSE (partsOf (v).core.getEngine().isRecording());
    EXPECT_TRUE (partsOf (v).recordButton.isEnabled());
    EXPECT_TRUE (partsOf (v).takeWhereLabel.getText().startsWith ("Last take: Track/ (2 files removed, ")) << partsOf (v).takeWhereLabel.getText();
    // The folder must stay gone after the stop too: closing the files or writing the log must not
    // make it again.
    EXPECT_FALSE (folder.exists()) << "nothing is written there again";

    closeModalBoxes();
}

TEST_F (RecordingTest, ClosingTheRecorderWhileRecordingFinalisesEveryFile)
{
    makeViewOnJackDevice();
    tick ({ 0, 2 });
    record (1000);

    // Nobody presses Stop here, so taking the objects down has to end the take and close its
    // files. They are read once core is gone.
    view.reset();
    remote.reset();   // as the program ends: its clients before the core
    core.reset();

    EXPECT_TRUE (holdsSignalOf (recordingsRoot().getChildFile ("Track/Track01.wav"), 0, 16, 0.8));
    EXPECT_TRUE (holdsSignalOf (recordingsRoot().getChildFile ("Track/Track03.wav"), 2, 16, 0.8));
}

TEST_F (RecordingTest, ClosingTheRecorderDuringABackgroundFinalisationWaitsForIt)
{
    auto& v = makeViewOnJackDevice();
    tick ({ 0, 1, 2, 3 });
    record (1500);

    v.buttonClicked (&partsOf (v).stopButton);
    // Makes sure the files are still being closed at this point; otherwise the test would just
    // repeat an ordinary shutdown.
    ASSERT_TRUE (partsOf (v).haltOverlay->isVisible());
    view.reset();
    remote.reset();   // as the program ends: its clients before the core
    core.reset();

    for (int ch = 0; ch < 4; ++ch)
        EXPECT_TRUE (holdsSignalOf (recordingsRoot().getChildFile ("Track/Track0" + juce::String (ch + 1) + ".wav"),
                                    ch, 16, 1.3));
}

// An input named in the window (a tap on the field under its box, the name
// typed, Return) shows on its strip, is in its file's name when
// chosen, and M during the take sets a marker in every file.
TEST_F (RecordingTest, AnInputNamedInTheWindowNamesItsFileAndMMarksTheTake)
{
    auto& v = makeViewOnJackDevice();
    tick ({ 0, 1 });

    auto* name = partsOf (v).channelNameFields[0];
    ASSERT_NE (name, nullptr);
    name->showEditor();
    auto* editor = name->getCurrentTextEditor();
    ASSERT_NE (editor, nullptr);
    // The tab at the end is dropped from the name, while the slash is kept in the label. A slash
    // cannot stand in a file name, so it turns into a space there: "Track01 Kick Drum.wav".
    editor->setText ("Kick/Drum\t", true);
    editor->keyPressed (juce::KeyPress (juce::KeyPress::returnKey));
    pump (50);
    EXPECT_EQ (partsOf (v).core.status().labelOf (0), "Kick/Drum");
    EXPECT_EQ (name->getText(), "Kick/Drum") << "the name as the recorder keeps it";

    // Sent synchronously, so the core has the choice by the next line and before the take's files
    // are named.
    partsOf (v).namesInFileNamesButton.setToggleState (true, juce::sendNotificationSync);
    EXPECT_TRUE (partsOf (v).core.status().namesInFileNames);

    record (600);
    EXPECT_FALSE (name->isEditable() || name->isEditableOnDoubleClick()) << "not while the take records";
    EXPECT_TRUE (partsOf (v).markerButton.isEnabled());
    // One marker by key and one by button, to show that both ways feed the same count. The button
    // shows the number of the next marker, so after two it reads "Marker 3".
    EXPECT_TRUE (v.keyPressed (juce::KeyPress ('m')));
    v.buttonClicked (&partsOf (v).markerButton);
    pump (300);
    EXPECT_EQ (partsOf (v).markerButton.getButtonText(), "Marker 3");
    stopAndWait();
    EXPECT_FALSE (partsOf (v).markerButton.isEnabled());

    const auto folder = recordingsRoot().getChildFile ("Track");
    const auto named = folder.getChildFile ("Track01 Kick Drum.wav");
    EXPECT_TRUE (holdsSignalOf (named, 0, 16, 0.5));
    EXPECT_TRUE (holdsSignalOf (folder.getChildFile ("Track02.wav"), 1, 16, 0.5)) << "an input with no name keeps its file name";

    const auto markers = bwf::readMarkers (named);
    ASSERT_EQ (markers.size(), 2u);
    EXPECT_EQ (markers[0].label, "Marker 1");
    EXPECT_EQ (markers[1].label, "Marker 2");
    // Equal positions are allowed, because the two markers are set one right after the other and
    // may fall on the same sample.
    EXPECT_LE (markers[0].position, markers[1].position);
}
