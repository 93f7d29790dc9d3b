// A take cut short by a crash or a power cut: its files' headers are brought
// up to the audio on disk at the next start.

#include "TakeRecovery.h"
#include "TestHome.h"
#include "TestSignal.h"
#include "WavFile.h"
#include "WavRepair.h"

#include <gtest/gtest.h>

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
