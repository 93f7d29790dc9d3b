// A recorder killed outright while recording leaves WAV files that a
// standard reader opens, holding all but about the last second; the next
// start recovers the rest of what reached the disk and says so.

#include "DeviceFixture.h"
#include "StatusText.h"
#include "WavFile.h"

#include <csignal>
#include <map>

TEST_F (DeviceTest, KillingTheRecorderLeavesPlayableFilesAndTheNextStartRecoversThem)
{
    juce::ChildProcess child;
    ASSERT_TRUE (child.start (juce::StringArray { VELTRA_RECORD_CHILD, jackTestDevice, "0", "2" },
                              juce::ChildProcess::wantStdOut));

    // wait until it records
    juce::String output;
    const auto deadline = juce::Time::getMillisecondCounter() + 20000;
    char c = 0;

    // one byte at a time: the read waits until it has as many bytes as asked for
    while (! output.contains ("RECORDING") && juce::Time::getMillisecondCounter() < deadline
            && child.readProcessOutput (&c, 1) == 1)
        output += c;

    ASSERT_TRUE (output.contains ("RECORDING")) << output;
    const auto started = juce::Time::getMillisecondCounterHiRes();
    juce::Thread::sleep (4000);

    const double recordedSeconds = (juce::Time::getMillisecondCounterHiRes() - started) / 1000.0;
    ASSERT_TRUE (child.kill()); // SIGKILL: no chance to finalise anything
    child.waitForProcessToFinish (5000);

    auto folder = trackFolder();

    for (auto [name, ch] : { std::pair { "Track01.wav", 0 }, std::pair { "Track03.wav", 2 } })
    {
        auto file = folder.getChildFile (name);
        ASSERT_TRUE (file.existsAsFile()) << name;

        // sox, a standard reader, opens the file and finds its samples
        juce::ChildProcess sox;
        ASSERT_TRUE (sox.start (juce::StringArray { "soxi", "-s", file.getFullPathName() }));
        const auto soxSamples = sox.readAllProcessOutput().trim().getLargeIntValue();
        EXPECT_EQ (sox.getExitCode(), 0u) << name;

        auto wav = WavFile::read (file);
        ASSERT_TRUE (wav.opened) << name;
        EXPECT_EQ (soxSamples, (juce::int64) wav.samples.size()) << name;
        EXPECT_LE (wav.dataBytes, wav.dataBytesInFile) << name << ": the header claims only what is on disk";

        const double seconds = (double) wav.samples.size() / 48000.0;
        EXPECT_GE (seconds, recordedSeconds - 1.5) << name << " lost more than about a second";

        std::string why;
        EXPECT_EQ (checkSignal (ch, wav.samples, 16, why), -1)
            << name << ": " << why;
    }

    // The next start finds the take's note and brings every header up to
    // the audio on disk.
    const auto note = juce::File (testhome::configHome()).getChildFile ("Orlenzia/Veltra Recorder/TakeInProgress.txt");
    ASSERT_TRUE (note.existsAsFile());
    std::map<juce::String, juce::int64> bytesOnDisk;

    for (auto* name : { "Track01.wav", "Track03.wav" })
        bytesOnDisk[name] = folder.getChildFile (name).getSize();

    makeView();
    ASSERT_TRUE (waitFor ([] { return ! alertTexts().isEmpty(); }, 3000));
    const auto text = alertTexts()[0];
    EXPECT_TRUE (text.startsWith ("Take recovered. The last take was cut short")) << text;
    EXPECT_FALSE (note.exists());

    for (auto [name, ch] : { std::pair { "Track01.wav", 0 }, std::pair { "Track03.wav", 2 } })
    {
        const auto file = folder.getChildFile (name);
        const auto wav = WavFile::read (file);
        ASSERT_TRUE (wav.opened) << name;
        EXPECT_EQ (wav.dataBytes, wav.dataBytesInFile) << name;

        // Every whole sample that was in the file is declared now.
        const auto dataStart = bytesOnDisk[name] - wav.dataBytes - (wav.dataBytes & 1);
        EXPECT_GE (dataStart, 44) << name;
        EXPECT_LE (dataStart, 120) << name;
        EXPECT_GE ((double) wav.samples.size() / 48000.0, recordedSeconds - 0.5) << name;

        std::string why;
        EXPECT_EQ (checkSignal (ch, wav.samples, 16, why), -1)
            << name << ": " << why;
        EXPECT_TRUE (text.contains (file.getFullPathName() + ": "
                                    + status::elapsedText ((juce::uint32) (wav.samples.size() * 1000 / 48000)))) << text;
    }

    closeModalBoxes();
}
