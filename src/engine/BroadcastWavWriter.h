#pragma once

#include "engine/BroadcastWavText.h"

//==============================================================================
// The writer of a take's Broadcast WAV files.
//
// Every file begins with RIFF, room for RF64's ds64 (a JUNK chunk), fmt, bext,
// iXML and then the audio. The chunks before the audio are made once, before
// the first sample is written, and never change size: the header can be
// rewritten in place at any time (once a second while the take runs), a file
// cut short by a crash is mended by WavRepair as before, and a file that
// grows past 4 GiB turns into RF64 in the same room. Markers are known only
// once the take ends: they follow the audio, as a cue chunk and a LIST adtl
// chunk of labl texts (see BroadcastWavFiles.h). JUCE's own WAV writer puts
// cue points before the audio, where their size would have to be known when
// the take starts: so this writer lays out the file itself.
namespace bwf
{
    // A mono Broadcast WAV file of 16 or 24 bit, written from 32-bit integers
    // (full scale) as JUCE's own WAV writer takes them, or from the file's
    // own bytes. The header, with its bext and iXML, is written when the
    // writer is made and when it is deleted, each time the same size; flush()
    // brings its two sizes up to date (the whole header after a text
    // changed, or as RF64); past 4 GiB of audio it becomes RF64 in the same
    // room. Owns the stream.
    class Writer  : public juce::AudioFormatWriter
    {
    public:
        Writer (juce::OutputStream* out, const Stamp& stamp);
        ~Writer() override;

        bool write (const int** samples, int numSamples) override;

        // Samples already in the file's own form: numSamples little-endian
        // samples of the file's bytes each (see RecordingEngine's conversion).
        bool writeFileBytes (const void* bytes, int numSamples);
        bool flush() override;

        // The device's rate measured over the take, once it has ended: into
        // the iXML, written with the header from the next flush on. The chunk
        // keeps its size: it was made with room to spare, and a text too long
        // for it is not taken (false).
        bool setMeasuredRate (const juce::String& measuredRate);

        // Bytes of room the iXML chunk is made with past its first text.
        static constexpr size_t ixmlRoom = 256;

        // Bytes before the audio.
        juce::int64 getHeaderSize() const noexcept   { return headerSize; }

    private:
        void writeHeader();
        void writeSizes();
        juce::uint64 riffSize() const noexcept;
        // RF64 now or when the header was last written whole: its sizes are in ds64.
        bool isRf64() const noexcept   { return riffSize() > 0xffffffffULL || wroteRf64; }

        Stamp stamp;
        juce::MemoryBlock bext, ixml, block;
        juce::int64 headerPosition = 0, headerSize = 0;
        juce::uint64 frames = 0, dataBytes = 0;
        bool writeFailed = false;
        bool headerChanged = false;   // a text changed since the header was last written whole
        bool wroteRf64 = false;       // the header last written whole was RF64's

        JUCE_DECLARE_NON_COPYABLE (Writer)
    };
}
