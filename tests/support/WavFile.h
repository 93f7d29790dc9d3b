#pragma once

#include <juce_audio_formats/juce_audio_formats.h>

#include <string>
#include <vector>

// Reads back a WAV file the recorder wrote: its format, its chunks in file
// order and its samples as floats.
struct WavFile
{
    bool opened = false;
    double sampleRate = 0;
    int numChannels = 0;
    int bitsPerSample = 0;
    std::vector<std::string> chunks;   // chunk ids after "WAVE", in order
    juce::int64 dataBytes = -1;        // size the data chunk's header claims
    juce::int64 dataBytesInFile = -1;  // bytes of data actually in the file
    std::vector<float> samples;        // channel 0

    // Where the audio begins: after the data chunk's header; -1 when there is none.
    static juce::int64 audioStart (const juce::File& file)
    {
        juce::FileInputStream in (file);

        for (juce::int64 at = 12; in.openedOk() && at + 8 <= file.getSize() && in.setPosition (at);)
        {
            char id[4] {};
            in.read (id, 4);
            const auto length = (juce::int64) (juce::uint32) in.readInt();

            if (std::string (id, 4) == "data")
                return at + 8;

            at += 8 + length + (length & 1);
        }

        return -1;
    }

    static WavFile read (const juce::File& file)
    {
        WavFile wav;
        juce::MemoryBlock bytes;

        if (! file.loadFileAsData (bytes) || bytes.getSize() < 12)
            return wav;

        auto* d = static_cast<const char*> (bytes.getData());
        const auto size = (juce::int64) bytes.getSize();

        if (std::string (d, 4) != "RIFF" || std::string (d + 8, 4) != "WAVE")
            return wav;

        for (juce::int64 pos = 12; pos + 8 <= size;)
        {
            const std::string id (d + pos, 4);
            const auto length = (juce::int64) juce::ByteOrder::littleEndianInt (d + pos + 4);
            wav.chunks.push_back (id);

            if (id == "data")
            {
                wav.dataBytes = length;
                wav.dataBytesInFile = juce::jmin (length, size - pos - 8);
                break;
            }

            pos += 8 + length + (length & 1);
        }

        juce::WavAudioFormat format;
        std::unique_ptr<juce::AudioFormatReader> reader (
            format.createReaderFor (new juce::MemoryInputStream (bytes, false), true));

        if (reader == nullptr)
            return wav;

        wav.opened = true;
        wav.sampleRate = reader->sampleRate;
        wav.numChannels = (int) reader->numChannels;
        wav.bitsPerSample = (int) reader->bitsPerSample;

        juce::AudioBuffer<float> buffer ((int) reader->numChannels, (int) reader->lengthInSamples);
        reader->read (&buffer, 0, (int) reader->lengthInSamples, 0, true, true);

        if (buffer.getNumChannels() > 0)
            wav.samples.assign (buffer.getReadPointer (0), buffer.getReadPointer (0) + buffer.getNumSamples());

        return wav;
    }
};
