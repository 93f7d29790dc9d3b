#pragma once

#include <juce_audio_formats/juce_audio_formats.h>

#include <vector>

//==============================================================================
// Broadcast WAV: what a take's files say about themselves, so that a mixing
// program places them on its timeline and names their tracks. The texts and
// chunk bodies of one file: its stamp, the bext and iXML made from it, and
// the cue and labl chunks of its markers (BroadcastWavWriter.h lays out the
// file; BroadcastWavFiles.h edits and reads finished ones).
//
// JUCE's WAV writer makes the bext, cue and labl chunks' bytes (bextChunk(),
// markerChunks()). Its own iXML holds only ASWG fields, so the iXML text is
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
}
