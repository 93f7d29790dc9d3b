// A take cut short by a crash or a power cut: its files' headers are brought
// up to the audio on disk at the next start.

#include "engine/TakeLog.h"
#include "engine/TakeRecovery.h"
#include "TestHome.h"
#include "TestSignal.h"
#include "WavFile.h"
#include "engine/WavRepair.h"

#include <gtest/gtest.h>

#include <map>

namespace
{
    juce::File scratchFolder()
    {
        auto folder = juce::File (testhome::home()).getChildFile ("recovery").getNonexistentSibling();
        folder.createDirectory();
        return folder;
    }

    // A WAV file of `frames` frames of channel ch's signal, as the recorder
    // writes it, whose header then says only `declared` frames (as after a
    // kill between two header updates), with `extraBytes` of a frame that
    // was being written at the end.
    juce::File cutShortFile (const juce::File& file, int ch, int bits, int frames, int declared, int extraBytes)
    {
        {
            juce::WavAudioFormat wav;
            std::unique_ptr<juce::AudioFormatWriter> writer (
                wav.createWriterFor (file.createOutputStream().release(), 48000.0, 1, bits, {}, 0));
            juce::AudioBuffer<float> buffer (1, frames);

            for (int i = 0; i < frames; ++i)
                buffer.setSample (0, i, testsignal::value (ch, (uint64_t) i));

            writer->writeFromAudioSampleBuffer (buffer, 0, frames);
        }

        const auto wav = WavFile::read (file);
        const auto dataStart = file.getSize() - wav.dataBytes - (wav.dataBytes & 1);
        const int bytesPerFrame = bits / 8;

        juce::FileOutputStream out (file);
        out.setPosition (dataStart + (juce::int64) frames * bytesPerFrame);
        out.writeRepeatedByte (0x55, (size_t) extraBytes);
        out.setPosition (4);
        out.writeInt ((int) (dataStart + declared * bytesPerFrame - 8));
        out.setPosition (dataStart - 4);
        out.writeInt (declared * bytesPerFrame);
        out.flush();
        return file;
    }

    // The 64-bit sizes of an RF64 file's ds64 chunk: riff size, data size, sample count.
    struct Ds64 { juce::int64 riff = -1, data = -1, samples = -1; };

    Ds64 readDs64 (const juce::File& file)
    {
        juce::FileInputStream in (file);
        char id[4] {};
        in.read (id, 4);

        if (juce::String (id, 4) != "RF64")
            return {};

        in.setPosition (12);
        in.read (id, 4);

        if (juce::String (id, 4) != "ds64")
            return {};

        in.readInt();
        Ds64 d;
        d.riff = in.readInt64();
        d.data = in.readInt64();
        d.samples = in.readInt64();
        return d;
    }

    juce::int64 framesJuceReads (const juce::File& file)
    {
        juce::WavAudioFormat wav;
        std::unique_ptr<juce::AudioFormatReader> reader (wav.createReaderFor (new juce::FileInputStream (file), true));
        return reader != nullptr ? reader->lengthInSamples : -1;
    }
}

TEST (TakeRecovery, EveryFileOfTheNoteDeclaresAllItsWholeFramesAndTheNoteGoes)
{
    struct Case { int ch, bits, frames, declared, extraBytes; };
    const Case cases[] = {
        { 0, 16, 96000, 48000, 1 },   // a second behind, half a sample at the end
        { 3, 24, 72011, 24000, 2 },   // odd length: the data chunk gets its pad byte
        { 5, 24, 5000, 5000, 0 },     // nothing to mend
    };

    const auto folder = scratchFolder();
    std::vector<juce::File> files;

    for (auto& c : cases)
        files.push_back (cutShortFile (folder.getChildFile ("Take" + juce::String (c.ch + 1) + ".wav"),
                                       c.ch, c.bits, c.frames, c.declared, c.extraBytes));

    const auto note = folder.getChildFile ("settings/TakeInProgress.txt");
    ASSERT_TRUE (takerecovery::writeNote (note, { files[0], files[1], folder.getChildFile ("gone.wav"), files[2] }));

    const auto recovered = takerecovery::recover (note);
    EXPECT_FALSE (note.exists());
    ASSERT_EQ (recovered.size(), 3u) << "a file that is gone is left out";

    for (size_t k = 0; k < 3; ++k)
    {
        const auto& c = cases[k];
        SCOPED_TRACE (files[k].getFileName());
        EXPECT_EQ (recovered[k].file, files[k]);
        EXPECT_EQ (recovered[k].frames, c.frames);
        EXPECT_EQ (recovered[k].sampleRate, 48000.0);

        const auto wav = WavFile::read (files[k]);
        ASSERT_TRUE (wav.opened);
        EXPECT_EQ (wav.dataBytes, wav.dataBytesInFile);
        ASSERT_EQ ((int) wav.samples.size(), c.frames);

        std::string why;
        long long phase = -1;
        EXPECT_EQ (testsignal::check (c.ch, wav.samples.data(), wav.samples.size(),
                                      testsignal::toleranceForBitDepth (c.bits), &why, &phase), -1) << why;
        EXPECT_EQ (phase, 0);
    }
}

TEST (TakeRecovery, PastFourGibibytesTheFileBecomesRF64)
{
    // 100 frames written, then the file runs on past 4 GiB (a sparse file:
    // it takes no room on the disk).
    const auto folder = scratchFolder();
    const auto file = cutShortFile (folder.getChildFile ("Long.wav"), 0, 16, 100, 100, 0);
    const auto dataStart = file.getSize() - 200;

    for (const juce::int64 size : { (juce::int64) 0x100000000LL + 12345, (juce::int64) 0x180000000LL + 7 })
    {
        {
            juce::FileOutputStream out (file);
            out.setPosition (size - 1);
            out.writeByte (0);
        }

        const auto frames = (size - dataStart) / 2;
        EXPECT_EQ (wavrepair::fitToFileLength (file), frames);

        const auto ds64 = readDs64 (file);
        EXPECT_EQ (ds64.data, frames * 2);
        EXPECT_EQ (ds64.samples, frames);
        EXPECT_EQ (ds64.riff, file.getSize() - 8);
        EXPECT_EQ (framesJuceReads (file), frames);
    }

    file.deleteFile();
}

TEST (TakeRecovery, NotAWaveFileIsLeftAsItIs)
{
    const auto folder = scratchFolder();
    const auto file = folder.getChildFile ("text.wav");
    ASSERT_TRUE (file.replaceWithText ("not audio at all"));

    EXPECT_EQ (wavrepair::fitToFileLength (file), -1);
    EXPECT_EQ (file.loadFileAsString(), "not audio at all");
}

// The log beside a cut-short take's files is completed at the next start:
// the length the mended files hold, the dropouts within it, and how the take
// ended; the blank room it kept is given back. Only that take's log changes.
TEST (TakeRecovery, TheTakesOwnLogIsCompletedWithWhatItsFilesHold)
{
    struct Case
    {
        const char* state;
        bool logLost;               // an empty file: a power cut right after Record
        juce::String ending;
        bool closing;
        const char* endedLine;
    };

    const Case cases[] = {
        { "cut short while recording", false, {}, false, "Ended: the recorder stopped unexpectedly\n" },
        { "cut short while closing its files", false, "Stop was pressed", true,
          "Ended: Stop was pressed; then the recorder stopped unexpectedly while its files were being closed\n" },
        { "its log lost", true, {}, false, "Ended: the recorder stopped unexpectedly\n" },
    };

    for (auto& c : cases)
    {
        SCOPED_TRACE (c.state);
        const auto root = scratchFolder();
        const auto folder = root.getChildFile ("Band");
        ASSERT_TRUE (folder.createDirectory().wasOk());

        // Two seconds, and a file that got less of them to the disk.
        const std::vector<juce::File> files { cutShortFile (folder.getChildFile ("Band01.wav"), 0, 16, 96000, 48000, 1),
                                              cutShortFile (folder.getChildFile ("Band03.wav"), 2, 16, 90000, 48000, 0) };

        // The log as the disk thread last wrote it, a second before the end,
        // in the room it took.
        TakeLog log;
        log.started = juce::Time (2026, 10, 3, 21, 30, 0);
        log.device = "JACK - VeltraTestSignal";
        log.sampleRate = 48000.0;
        log.bitsPerSample = 16;
        log.files = { { files[0], 0, true, 2 }, { files[1], 2, true, 5 } };
        log.samples = 48000;
        log.dropouts = { 1024, 50176, 95232, 96256 };   // the last in audio that never reached the disk
        log.ending = c.ending;
        log.closing = c.closing;

        const auto logFile = folder.getChildFile (TakeLog::fileName);
        TakeLogFile out;
        ASSERT_TRUE (out.create (logFile, c.logLost ? juce::String() : log.toText(), c.logLost ? 0 : log.room()));
        out.close();

        // Other takes' logs: beside the take's folder and above it.
        const auto otherText = juce::String ("Veltra Recorder take log\nDevice: another take\nEnded: still recording, or cut short by a crash or a power cut\n");
        const auto others = { root.getChildFile ("Band-2").getChildFile (TakeLog::fileName), root.getChildFile (TakeLog::fileName) };

        for (auto& other : others)
            ASSERT_TRUE (other.getParentDirectory().createDirectory().wasOk() && other.replaceWithText (otherText, false, false, "\n"));

        const auto note = root.getChildFile ("settings/TakeInProgress.txt");
        ASSERT_TRUE (takerecovery::writeNote (note, files));

        juce::File completed;
        const auto recovered = takerecovery::recover (note, &completed);
        ASSERT_EQ (recovered.size(), 2u);
        EXPECT_EQ (completed, logFile);

        const auto text = logFile.loadFileAsString();
        EXPECT_EQ ((size_t) logFile.getSize(), text.getNumBytesAsUTF8()) << "no blank room left after the text";
        EXPECT_TRUE (text.startsWith ("Veltra Recorder take log\n")) << text;
        EXPECT_TRUE (text.contains ("Sample rate: 48000 Hz\nResolution: 16 bit\nFiles:\n")) << text;
        EXPECT_TRUE (text.contains (juce::String ("  Band01.wav (input 1), overs: ") + (c.logLost ? "0" : "2") + "\n"
                                    + "  Band03.wav (input 3), overs: " + (c.logLost ? "0" : "5")
                                    + ", holds 00:00:01.8 (90000 samples)\n"
                                      "Length: 00:00:02.0 (96000 samples)\n")) << text;
        EXPECT_TRUE (text.endsWith (c.endedLine)) << text;

        if (c.logLost)
        {
            EXPECT_TRUE (text.contains ("\nDevice: not known (the log was lost with the take)\n")) << text;
            EXPECT_TRUE (text.contains ("\nDropouts: none\n")) << text;
        }
        else
        {
            EXPECT_TRUE (text.contains ("Started: 2026-11-03 21:30:00\nDevice: JACK - VeltraTestSignal\n")) << text;
            EXPECT_TRUE (text.contains ("\nDropouts: 3\n"
                                        "  at sample 1024 (00:00:00.0)\n"
                                        "  at sample 50176 (00:00:01.0)\n"
                                        "  at sample 95232 (00:00:01.9)\n"
                                        "Ended: ")) << text;
        }

        for (auto& other : others)
            EXPECT_EQ (other.loadFileAsString(), otherText) << other.getFullPathName();
    }
}

// A board that joined its group's take again records a next part beside
// the files of before, with a log of its own (TakeLog-2.txt): a crash
// completes the log that lists the files it mends, and leaves the other
// part's files and log as they are.
TEST (TakeRecovery, OfTwoPartsOfATakeInOneFolderTheCutPartsLogIsCompleted)
{
    EXPECT_EQ (TakeLog::partFileName (1), "TakeLog.txt");
    EXPECT_EQ (TakeLog::partFileName (3), "TakeLog-3.txt");

    for (auto [name, isLog] : { std::pair { "TakeLog.txt", true }, { "TakeLog-2.txt", true }, { "TakeLog-17.txt", true },
                                { "TakeLog-1.txt", false }, { "TakeLog-02.txt", false }, { "TakeLog-.txt", false },
                                { "TakeLog-2.wav", false }, { "TakeLog-x.txt", false }, { "Band01-2.wav", false } })
        EXPECT_EQ (TakeLog::isFileName (name), isLog) << name;

    for (int cutPart : { 1, 2 })
    {
        SCOPED_TRACE (cutPart);
        const auto folder = scratchFolder().getChildFile ("Band-3");
        ASSERT_TRUE (folder.createDirectory().wasOk());
        std::map<int, juce::File> files, logs;
        std::map<int, juce::String> logTexts;
        std::map<int, juce::MemoryBlock> audio;

        for (int part : { 1, 2 })
        {
            const auto file = folder.getChildFile (part == 1 ? "Band-3_01.wav" : "Band-3_01-2.wav");
            files[part] = cutShortFile (file, 0, 16, 48000, part == cutPart ? 24000 : 48000, 0);
            file.loadFileAsData (audio[part]);

            TakeLog log;
            log.started = juce::Time (2026, 10, 3, 21, 30 + part, 0);
            log.device = "JACK - VeltraClick";
            log.sampleRate = 48000.0;
            log.bitsPerSample = 16;
            log.files = { { files[part], 0, true, 0 } };
            log.samples = part == cutPart ? 24000 : 48000;
            log.ending = part == cutPart ? juce::String() : juce::String ("the recorder was ended");
            logs[part] = folder.getChildFile (TakeLog::partFileName (part));
            TakeLogFile out;
            ASSERT_TRUE (out.create (logs[part], log.toText(), part == cutPart ? log.room() : 0));
            out.close();
            logTexts[part] = logs[part].loadFileAsString();
        }

        const auto note = folder.getParentDirectory().getChildFile ("settings/TakeInProgress.txt");
        ASSERT_TRUE (takerecovery::writeNote (note, { files[cutPart] }));
        juce::File completed;
        const auto recovered = takerecovery::recover (note, &completed);
        ASSERT_EQ (recovered.size(), 1u);
        EXPECT_EQ (recovered[0].frames, 48000);
        EXPECT_EQ (completed, logs[cutPart]);

        const auto text = logs[cutPart].loadFileAsString();
        EXPECT_TRUE (text.contains ("Length: 00:00:01.0 (48000 samples)\n")) << text;
        EXPECT_TRUE (text.endsWith ("Ended: the recorder stopped unexpectedly\n")) << text;

        const int other = 3 - cutPart;
        juce::MemoryBlock after;
        files[other].loadFileAsData (after);
        EXPECT_EQ (logs[other].loadFileAsString(), logTexts[other]);
        EXPECT_TRUE (after == audio[other]) << "the other part's file as it was";
    }
}

// A take on a disk that is not mounted at the next start (a USB disk plugged
// in later): its note is kept, not dropped, and the take is mended at a start
// that finds its files.
TEST (TakeRecovery, ANoteWhoseFilesAreNotThereYetIsKeptUntilTheyAre)
{
    const auto root = scratchFolder();
    const auto takeFolder = root.getChildFile ("usb/Gig");
    const std::vector<juce::File> files { takeFolder.getChildFile ("Gig01.wav"), takeFolder.getChildFile ("Gig02.wav") };
    const auto note = root.getChildFile ("settings/TakeInProgress.txt");
    ASSERT_TRUE (takerecovery::writeNote (note, files));

    juce::File waiting;
    EXPECT_TRUE (takerecovery::recover (note, nullptr, &waiting).empty());
    EXPECT_TRUE (note.existsAsFile()) << "kept for a start that finds the files";
    EXPECT_EQ (waiting, takeFolder);

    ASSERT_TRUE (takeFolder.createDirectory().wasOk());   // the disk is there again
    cutShortFile (files[0], 0, 16, 9600, 4800, 0);
    cutShortFile (files[1], 1, 16, 9600, 4800, 1);

    const auto recovered = takerecovery::recover (note, nullptr, &waiting);
    ASSERT_EQ (recovered.size(), 2u);
    EXPECT_EQ (recovered[0].frames, 9600);
    EXPECT_EQ (recovered[1].frames, 9600);
    EXPECT_EQ (waiting, juce::File());
    EXPECT_FALSE (note.exists());
}

// A note names files; only the take's own are touched: in its folder (the
// first file's), no links, with the recorder's header layout.
TEST (TakeRecovery, OnlyTheTakesOwnFilesWithTheRecordersLayoutAreTouched)
{
    const auto root = scratchFolder();
    const auto takeFolder = root.getChildFile ("Gig");
    ASSERT_TRUE (takeFolder.createDirectory().wasOk());
    ASSERT_TRUE (root.getChildFile ("elsewhere").createDirectory().wasOk());

    const auto own = cutShortFile (takeFolder.getChildFile ("Gig01.wav"), 0, 16, 9600, 4800, 0);
    const auto outside = cutShortFile (root.getChildFile ("elsewhere/Gig02.wav"), 1, 16, 9600, 4800, 0);
    const auto link = takeFolder.getChildFile ("Gig03.wav");
    ASSERT_TRUE (outside.createSymbolicLink (link, true));

    // A WAV of another layout (fmt first, no room for 64-bit sizes) whose
    // header declares less than it holds.
    const auto foreign = takeFolder.getChildFile ("Gig04.wav");
    {
        juce::MemoryOutputStream out;
        out.write ("RIFF", 4); out.writeInt (36 + 200); out.write ("WAVE", 4);
        out.write ("fmt ", 4); out.writeInt (16); out.writeShort (1); out.writeShort (1); out.writeInt (48000);
        out.writeInt (96000); out.writeShort (2); out.writeShort (16);
        out.write ("data", 4); out.writeInt (200); out.writeRepeatedByte (1, 400);
        ASSERT_TRUE (foreign.replaceWithData (out.getData(), out.getDataSize()));
    }

    const auto text = takeFolder.getChildFile ("Gig05.wav");
    ASSERT_TRUE (text.replaceWithText ("not audio"));

    std::map<juce::File, juce::MemoryBlock> before;

    for (auto& f : { outside, foreign, text })
        f.loadFileAsData (before[f]);

    const auto note = root.getChildFile ("settings/TakeInProgress.txt");
    ASSERT_TRUE (takerecovery::writeNote (note, { own, outside, link, foreign, text }));

    const auto recovered = takerecovery::recover (note);
    ASSERT_EQ (recovered.size(), 1u);
    EXPECT_EQ (recovered[0].file, own);
    EXPECT_EQ (recovered[0].frames, 9600);

    for (auto& [file, bytes] : before)
    {
        juce::MemoryBlock now;
        file.loadFileAsData (now);
        EXPECT_TRUE (now == bytes) << file.getFullPathName() << " was changed";
    }
}

// After a full disk the header can claim more than reached the disk: it is
// brought down to the whole frames there are, with the pad byte an odd size
// needs, in RIFF and in RF64 files. Then it is cut to the frames of a
// shorter file of its take, keeping its first frames.
TEST (WavRepair, AFullDisksHeaderIsTrimmedToWhatTheFileHoldsInRiffAndRF64AndOddSizes)
{
    struct Case { const char* what; int bits; int frames; int cut; bool rf64; int kept; };
    const Case cases[] = {
        { "16 bit",                 16, 1000, 3, false, 998 },
        { "24 bit, odd",            24, 1001, 4, false, 999 },    // 2997 data bytes: a pad byte follows
        { "RF64, 24 bit, odd",      24, 1001, 4, true,  999 },
    };

    for (auto& c : cases)
    {
        SCOPED_TRACE (c.what);
        const auto folder = scratchFolder();
        const auto file = cutShortFile (folder.getChildFile ("Full.wav"), 0, c.bits, c.frames, c.frames, 0);
        const auto dataStart = file.getSize() - (juce::int64) c.frames * (c.bits / 8) - (c.frames * (c.bits / 8) & 1);

        if (c.rf64)
        {
            // What a take past 4 GiB declares: RF64, the sizes in ds64.
            juce::FileOutputStream out (file);
            out.setPosition (0);  out.write ("RF64", 4); out.writeInt (-1);
            out.setPosition (12); out.write ("ds64", 4); out.writeInt (28);
            out.writeInt64 ((juce::int64) 5000000000LL); out.writeInt64 ((juce::int64) 4999999000LL); out.writeInt64 (1666666333LL);
            out.writeInt (0);
            out.write ("JUNK", 4); out.writeInt (16);   // the rest of the room JUCE's writer keeps
            out.setPosition (dataStart - 4); out.writeInt (-1);
        }

        // The disk ran full: the file ends before the frames the header counts.
        {
            juce::FileOutputStream out (file);
            out.setPosition (file.getSize() - c.cut - (c.frames * (c.bits / 8) & 1));
            ASSERT_TRUE (out.truncate().wasOk());
        }

        EXPECT_TRUE (wavrepair::trimToFileLength (file));
        EXPECT_EQ (framesJuceReads (file), c.kept);

        const auto dataBytes = (juce::int64) c.kept * (c.bits / 8);
        EXPECT_EQ (file.getSize(), dataStart + dataBytes + (dataBytes & 1)) << "whole frames, and the pad byte when odd";

        if (c.rf64)
        {
            const auto ds64 = readDs64 (file);
            EXPECT_EQ (ds64.data, dataBytes);
            EXPECT_EQ (ds64.samples, c.kept);
            EXPECT_EQ (ds64.riff, file.getSize() - 8);
        }
        else
        {
            const auto wav = WavFile::read (file);
            EXPECT_EQ (wav.dataBytes, dataBytes);
            EXPECT_EQ (wav.dataBytesInFile, dataBytes);
        }

        EXPECT_TRUE (wavrepair::trimToFileLength (file)) << "a second time: nothing to do";
        EXPECT_EQ (framesJuceReads (file), c.kept);

        // Cut to another file's length: more than it holds leaves it as it
        // is; fewer leaves its first frames, declared, with the pad byte.
        EXPECT_EQ (wavrepair::cutToFrames (file, c.kept + 10), c.kept);
        EXPECT_EQ (file.getSize(), dataStart + dataBytes + (dataBytes & 1));

        const int shorter = c.kept - 333;
        const auto shorterBytes = (juce::int64) shorter * (c.bits / 8);
        EXPECT_EQ (wavrepair::cutToFrames (file, shorter), shorter);
        EXPECT_EQ (framesJuceReads (file), shorter);
        EXPECT_EQ (file.getSize(), dataStart + shorterBytes + (shorterBytes & 1));

        if (c.rf64)
        {
            EXPECT_EQ (readDs64 (file).samples, shorter);
            EXPECT_EQ (readDs64 (file).riff, file.getSize() - 8);
        }
        else
        {
            const auto wav = WavFile::read (file);
            EXPECT_EQ (wav.dataBytes, shorterBytes);
            ASSERT_EQ (wav.samples.size(), (size_t) shorter);
            std::string why;
            long long phase = -1;
            EXPECT_EQ (testsignal::check (0, wav.samples.data(), wav.samples.size(), testsignal::toleranceForBitDepth (c.bits), &why, &phase), -1)
                << why;
            EXPECT_EQ (phase, 0) << "its first frames";
        }
    }
}
