#pragma once

#include <juce_audio_formats/juce_audio_formats.h>

#include <vector>

//==============================================================================
// Broadcast WAV: what a take's files say about themselves, so that a mixing
// program places them on its timeline and names their tracks.
//
// Every file begins with RIFF, room for RF64's ds64 (a JUNK chunk), fmt, bext,
// iXML and then the audio. The chunks before the audio are made once, before
// the first sample is written, and never change size: the header can be
// rewritten in place at any time (once a second while the take runs), a file
// cut short by a crash is mended by WavRepair as before, and a file that
// grows past 4 GiB turns into RF64 in the same room. Markers are known only
// once the take ends: they follow the audio, as a cue chunk and a LIST adtl
// chunk of labl texts.
//
// JUCE's WAV writer makes the bext, cue and labl chunks' bytes (bextChunk(),
// markerChunks()). Its own iXML holds only ASWG fields, and it puts cue
// points before the audio, where their size would have to be known when the
// take starts: so this writer lays out the file itself and the iXML text is
// made here.
namespace bwf
{
    // A marker: where, in samples from the file's first sample, and its text.
    struct Marker
    {
        juce::int64 position = 0;
        juce::String label;

        bool operator== (const Marker& o) const   { return position == o.position && label == o.label; }
    };

    // One track of a take.
    struct Track
    {
        int index = 1;              // the input's number, from 1
        juce::String name;          // the input's name; may be empty
        juce::String fileName;
    };

    // What one file of a take says about itself.
    struct Stamp
    {
        juce::String project;       // the take's prefix
        int take = 1;               // 1 for <prefix>, N for <prefix>-N
        juce::String takeReference; // unique to the take (see takeReference())
        juce::String fileUid;       // unique to the file
        juce::Time firstSample;     // wall clock at the file's first sample
        juce::int64 firstSampleMicros = -1;   // the same to the microsecond where it is known that well, else -1
        double sampleRate = 48000;
        int bitsPerSample = 16;
        Track track;                // this file's
        std::vector<Track> takeTracks;
        juce::String clock;         // how well the system's clock was synchronised at the first sample
        juce::String board;         // a group's take: which board the file comes from; else empty
        juce::String measuredRate;  // the device's rate measured over the take; known once it ended

        // The description: "<prefix>, take N, input K" and ": <name>" when
        // named. iXML holds it as it is (UTF-8).
        juce::String description() const;

        // The same in plain ASCII for the bext chunk, whose texts readers
        // take byte by byte (see asciiText()); ": <name>" is left out when
        // nothing of the name is left.
        juce::String bextDescription() const;

        // Samples since local midnight of the first sample.
        juce::int64 timeReference() const;
    };

    constexpr const char* originator = "Veltra Recorder";

    // A text in plain ASCII, for the bext chunk: accents taken off ("Bäss
    // élodie" -> "Bass elodie", "ß" -> "ss", "Œ" -> "OE"), typographic
    // quotes, dashes and spaces made plain, anything else past ASCII (CJK,
    // emoji, ...) left out; runs of spaces become one, none at either end.
    juce::String asciiText (const juce::String& text);

    // A reference unique to a take started at `time` (32 characters at most).
    juce::String takeReference (juce::Time time);

    // The bext chunk's body, made by JUCE's WAV writer.
    juce::MemoryBlock bextChunk (const Stamp&);

    // The iXML text, of even length.
    juce::String ixmlText (const Stamp&);

    // The cue chunk and the LIST adtl chunk of labl texts for `markers`,
    // headers included, made by JUCE's WAV writer; empty for no markers.
    juce::MemoryBlock markerChunks (const std::vector<Marker>& markers);

    //==============================================================================
    // A mono Broadcast WAV file of 16 or 24 bit, written from 32-bit integers
    // (full scale) as JUCE's own WAV writer takes them. The header, with its
    // bext and iXML, is written when the writer is made and again by flush()
    // and when the writer is deleted, each time the same size; past 4 GiB of
    // audio it becomes RF64 in the same room. Owns the stream.
    class Writer  : public juce::AudioFormatWriter
    {
    public:
        Writer (juce::OutputStream* out, const Stamp& stamp);
        ~Writer() override;

        bool write (const int** samples, int numSamples) override;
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

        Stamp stamp;
        juce::MemoryBlock bext, ixml, block;
        juce::int64 headerPosition = 0, headerSize = 0;
        juce::uint64 frames = 0, dataBytes = 0;
        bool writeFailed = false;

        JUCE_DECLARE_NON_COPYABLE (Writer)
    };

    //==============================================================================
    // Files on disk.

    // Puts `markers` after the audio of a finished file as cue and labl
    // chunks (replacing any there), and brings the RIFF (or RF64) size up to
    // date; synced. True when done; nothing to do for no markers.
    bool appendMarkers (const juce::File& wavFile, const std::vector<Marker>& markers);

    // True when the file's header declares its audio and only whole chunks
    // follow it up to the end of the file (markers appended): the file was
    // finished, its header needs no mending.
    bool isComplete (const juce::File& wavFile);

    // Cuts off markers whose appending a crash cut short (a cue or LIST chunk
    // right after the declared audio that does not reach its end), so that
    // they are not taken for audio. True when it cut something.
    bool dropUnfinishedMarkers (const juce::File& wavFile);

    // A chunk's body from the file ("bext", "iXML", "cue ", ...); empty when
    // there is none.
    juce::MemoryBlock readChunk (const juce::File& wavFile, const char* id);

    // The markers in a file's cue and labl chunks.
    std::vector<Marker> readMarkers (const juce::File& wavFile);
}
