/*
 * Builds the texts and chunk bodies that describe a take: the bext body, the iXML document and the
 * cue and label chunks. The binary chunks are made by letting JUCE write a WAV without audio into
 * memory and copying the wanted chunks out of it. Texts for bext go through an ASCII conversion
 * first, while iXML keeps the full Unicode names. Both take their time of day from the same sample
 * count since midnight, so the two agree in a file.
 */
#include "engine/BroadcastWavText.h"
#include "engine/WavChunks.h"

#include <cstring>
#include <initializer_list>

namespace bwf
{
namespace
{
    // The named chunks (headers included) of the file JUCE's WAV writer makes
    // for `metadata`, with no audio.
    juce::MemoryBlock chunksFromJuce (const juce::StringPairArray& metadata, std::initializer_list<const char*> ids,
                                      bool withHeaders)
    {
        juce::MemoryBlock file;

        {
            // The inner scope matters: the writer owns the stream, and destroying both completes
            // the header and the block before the block is parsed below.
            juce::WavAudioFormat wav;
            std::unique_ptr<juce::AudioFormatWriter> writer (wav.createWriterFor (new juce::MemoryOutputStream (file, false),
                                                                                  48000.0, 1, 16, metadata, 0));
        }

        juce::MemoryInputStream in (file, false);
        WavChunks layout;
        juce::MemoryBlock result;

        if (! WavChunks::read (in, (juce::int64) file.getSize(), layout))
            return result;

        // The result follows the order of ids, not the order in the file. markerChunks() relies on
        // this to find the cue chunk at the start.
        for (auto* id : ids)
        {
            for (auto& c : layout.chunks)
            {
                if (c.id == id)
                {
                    // For a chunk at 12 with a size of 602, the copy starts at 12 and takes 610
                    // bytes with the header, or starts at 20 and takes 602 without it.
                    const auto from = (size_t) c.position + (withHeaders ? 0 : 8);
                    result.append (static_cast<const char*> (file.getData()) + from, (size_t) c.size + (size_t) (c.position + 8) - from);
                }
            }
        }

        return result;
    }

    juce::XmlElement* textElement (juce::XmlElement& parent, const juce::String& tag, const juce::String& text)
    {
        // The parent owns the new element; the returned pointer is only borrowed. Characters such
        // as & are escaped when the document is turned into text, so plain text goes in.
        auto* e = parent.createNewChildElement (tag);
        e->addTextElement (text);
        return e;
    }

    void addTrack (juce::XmlElement& parent, const Track& t, bool withFileName)
    {
        auto* track = parent.createNewChildElement ("TRACK");
        textElement (*track, "CHANNEL_INDEX", juce::String (t.index));
        textElement (*track, "INTERLEAVE_INDEX", "1");
        // A track without a name is listed by its input number, such as "Input 3", so NAME is not
        // left empty.
        textElement (*track, "NAME", t.name.isNotEmpty() ? t.name : "Input " + juce::String (t.index));

        if (withFileName)
            textElement (*track, "FILE_NAME", t.fileName);
    }
}

//==============================================================================
namespace
{
    // U+00C0 to U+017F without their accents, one letter each; '?' for
    // those that become two (see spelledOut()).
    constexpr const char* latinLetters = "AAAAAA?CEEEEIIIIDNOOOOOxOUUUUY??aaaaaa?ceeeeiiiidnooooo/ouuuuy?y"
                                         "AaAaAaCcCcCcCcDdDdEeEeEeEeEeGgGgGgGgHhHhIiIiIiIiIi??JjKkkLlLlLlL"
                                         "lLlNnNnNnnNnOoOoOo??RrRrRrSsSsSsSsTtTtTtUuUuUuUuUuUuWwYyYZzZzZzs";

    // What other characters past ASCII become in asciiText(); nullptr for
    // those left out.
    const char* spelledOut (juce::juce_wchar c)
    {
        // The replacements have to be plain ASCII, since asciiText() appends them unchecked. One
        // that begins with a space is treated there as a space and merged with its neighbours.
        switch (c)
        {
            case 0xc6:   return "AE";
            case 0xde:   return "Th";
            case 0xdf:   return "ss";
            case 0xe6:   return "ae";
            case 0xfe:   return "th";
            case 0x132:  return "IJ";
            case 0x133:  return "ij";
            case 0x152:  return "OE";
            case 0x153:  return "oe";
            case 0x1e9e: return "SS";
            case 0xa0: case 0x2002: case 0x2003: case 0x2004: case 0x2005: case 0x2006:
            case 0x2007: case 0x2008: case 0x2009: case 0x200a: case 0x202f:
                return " ";
            case 0xab:   return "<<";
            case 0xbb:   return ">>";
            case 0xa9:   return "(c)";
            case 0xae:   return "(R)";
            case 0xb2:   return "2";
            case 0xb3:   return "3";
            case 0xb9:   return "1";
            case 0xbc:   return "1/4";
            case 0xbd:   return "1/2";
            case 0xbe:   return "3/4";
            case 0xb7: case 0x2022:
                return ".";
            case 0x2010: case 0x2011: case 0x2012: case 0x2013: case 0x2014: case 0x2015: case 0x2212:
                return "-";
            case 0xb4: case 0x2018: case 0x2019: case 0x201a: case 0x201b: case 0x2032:
                return "'";
            case 0x201c: case 0x201d: case 0x201e: case 0x201f: case 0x2033:
                return "\"";
            case 0x2026: return "...";
            case 0x20ac: return "EUR";
            default:     return nullptr;
        }
    }
}

// Turns any text into printable ASCII. Runs of blanks become one space and those at either end go;
// characters with no replacement, control characters among them, are dropped. "Café – Take"
// becomes "Cafe - Take".
juce::String asciiText (const juce::String& text)
{
    juce::String result;
    result.preallocateBytes (text.getNumBytesAsUTF8());

    auto addSpace = [&result]
    {
        if (result.isNotEmpty() && ! result.endsWithChar (' '))
            result << ' ';
    };

    for (auto p = text.getCharPointer(); ! p.isEmpty();)
    {
        // The order of the tests below matters: spelledOut() is asked before latinLetters, so the
        // '?' places in that table are not reached. The table is indexed from U+00C0: é, U+00E9,
        // is entry 41, an 'e'. A letter added or removed there would shift all that follow.
        const auto c = p.getAndAdvance();

        if (c > ' ' && c < 0x7f)
            result << (char) c;
        else if (c == ' ' || c == '\t' || c == '\n' || c == '\r')
            addSpace();
        else if (const auto* spelled = spelledOut (c); spelled != nullptr && spelled[0] == ' ')
            addSpace();
        else if (spelled != nullptr)
            result << spelled;
        else if (c >= 0xc0 && c < 0x180)
            result << latinLetters[c - 0xc0];
    }

    return result.trimEnd();
}

// Gives, for example, "Song, take 3, input 2: Bass"; without a track name the colon goes too.
juce::String Stamp::description() const
{
    return project + ", take " + juce::String (take) + ", input " + juce::String (track.index)
           + (track.name.isNotEmpty() ? ": " + track.name : juce::String());
}

juce::String Stamp::bextDescription() const
{
    // Converted before the test for emptiness, so a name made up only of dropped characters leaves
    // no dangling colon.
    const auto name = asciiText (track.name);
    return asciiText (project) + ", take " + juce::String (take) + ", input " + juce::String (track.index)
           + (name.isNotEmpty() ? ": " + name : juce::String());
}

juce::int64 Stamp::timeReference() const
{
    // Midnight in local time on the day of the first sample; the reference counts from there.
    const juce::Time midnight (firstSample.getYear(), firstSample.getMonth(), firstSample.getDayOfMonth(), 0, 0, 0, 0, true);

    // A negative value means no microsecond time is known, and the milliseconds below serve
    // instead. At 48000 Hz a millisecond spans 48 samples, so this path places the start more
    // finely. 01:00:00.5 gives 3600.5 * 48000 = 172824000. A time before midnight counts as 0.
    if (firstSampleMicros >= 0)
    {
        const auto us = juce::jmax ((juce::int64) 0, firstSampleMicros - midnight.toMilliseconds() * 1000);
        return (juce::int64) std::llround ((double) us * sampleRate / 1.0e6);
    }

    const auto ms = juce::jmax ((juce::int64) 0, firstSample.toMilliseconds() - midnight.toMilliseconds());
    return (juce::int64) std::llround ((double) ms * sampleRate / 1000.0);
}

// Each call gives a new value, so the files of one take must share a single result: ixmlText()
// writes it as their common FAMILY_UID. Its length stays within the 32 characters bextChunk()
// keeps.
juce::String takeReference (juce::Time time)
{
    // "VR", the take's start to the second and 12 random hex digits: 29 characters.
    juce::Random random;
    random.setSeedRandomly();
    juce::String hex;

    for (int i = 0; i < 12; ++i)
        hex << juce::String::toHexString (random.nextInt (16)).toUpperCase();

    return "VR" + time.formatted ("%Y%m%d%H%M%S") + "-" + hex;
}

// Returns the body without the 8-byte chunk header. The cuts to 256 and 32 match the fixed field
// widths of bext; as the texts are ASCII by then, characters and bytes count the same.
juce::MemoryBlock bextChunk (const Stamp& s)
{
    juce::StringPairArray meta;
    // Every text of the chunk in ASCII: readers take its bytes as Latin-1 or ASCII.
    meta.set (juce::WavAudioFormat::bwavDescription, s.bextDescription().substring (0, 256));
    meta.set (juce::WavAudioFormat::bwavOriginator, asciiText (originator).substring (0, 32));
    meta.set (juce::WavAudioFormat::bwavOriginatorRef, asciiText (s.takeReference).substring (0, 32));
    meta.set (juce::WavAudioFormat::bwavOriginationDate, s.firstSample.formatted ("%Y-%m-%d"));
    meta.set (juce::WavAudioFormat::bwavOriginationTime, s.firstSample.formatted ("%H:%M:%S"));
    meta.set (juce::WavAudioFormat::bwavTimeReference, juce::String (s.timeReference()));
    // One line of coding history, ended by CR LF, such as "A=PCM,F=48000,W=24,M=mono" followed by
    // the originator.
    meta.set (juce::WavAudioFormat::bwavCodingHistory,
              "A=PCM,F=" + juce::String (juce::roundToInt (s.sampleRate)) + ",W=" + juce::String (s.bitsPerSample)
                  + ",M=mono,T=" + originator + "\r\n");
    return chunksFromJuce (meta, { "bext" }, false);
}

juce::String ixmlText (const Stamp& s)
{
    juce::XmlElement xml ("BWFXML");
    textElement (xml, "IXML_VERSION", "1.61");
    textElement (xml, "PROJECT", s.project);
    textElement (xml, "TAKE", juce::String (s.take));
    textElement (xml, "FILE_UID", s.fileUid);
    textElement (xml, "NOTE", s.description());

    // iXML holds the sample count as two 32-bit halves. 23 hours at 96000 Hz are 7948800000
    // samples: high 1, low 3653832704. The same halves go into BEXT below.
    const auto reference = s.timeReference();
    auto* speed = xml.createNewChildElement ("SPEED");
    textElement (*speed, "FILE_SAMPLE_RATE", juce::String (juce::roundToInt (s.sampleRate)));
    textElement (*speed, "AUDIO_BIT_DEPTH", juce::String (s.bitsPerSample));
    textElement (*speed, "TIMESTAMP_SAMPLE_RATE", juce::String (juce::roundToInt (s.sampleRate)));
    textElement (*speed, "TIMESTAMP_SAMPLES_SINCE_MIDNIGHT_HI", juce::String ((juce::int64) (reference >> 32)));
    textElement (*speed, "TIMESTAMP_SAMPLES_SINCE_MIDNIGHT_LO", juce::String ((juce::int64) (reference & 0xffffffff)));

    auto* tracks = xml.createNewChildElement ("TRACK_LIST");
    textElement (*tracks, "TRACK_COUNT", "1");
    // This list describes the one channel in this file, so it names no file; TAKE_TRACK_LIST below
    // gives the file name for each track of the take.
    addTrack (*tracks, s.track, false);

    // The take's files, this one among them.
    auto* set = xml.createNewChildElement ("FILE_SET");
    textElement (*set, "TOTAL_FILES", juce::String ((int) s.takeTracks.size()));
    textElement (*set, "FAMILY_UID", s.takeReference);

    // The index is the place in takeTracks counted from 1, found by input number: for inputs 2, 5
    // and 7, the file of input 5 gets 2. Without a match the element is left out.
    for (size_t i = 0; i < s.takeTracks.size(); ++i)
        if (s.takeTracks[i].index == s.track.index)
            textElement (*set, "FILE_SET_INDEX", juce::String ((int) i + 1));

    auto* takeTracks = xml.createNewChildElement ("TAKE_TRACK_LIST");
    textElement (*takeTracks, "TRACK_COUNT", juce::String ((int) s.takeTracks.size()));

    for (auto& t : s.takeTracks)
        addTrack (*takeTracks, t, true);

    // What the recorder knew of its clocks: the system's at the first sample,
    // and the device's rate against it over the take.
    juce::StringArray user;

    if (s.board.isNotEmpty())
        user.add ("Board: " + s.board);

    if (s.clock.isNotEmpty())
        user.add ("Clock at the first sample: " + s.clock);

    if (s.measuredRate.isNotEmpty())
        user.add ("Sample rate measured: " + s.measuredRate);

    // USER is written only if at least one of the three texts is known.
    if (! user.isEmpty())
        textElement (xml, "USER", user.joinIntoString ("\n"));

    auto* bext = xml.createNewChildElement ("BEXT");
    textElement (*bext, "BWF_DESCRIPTION", s.description());
    textElement (*bext, "BWF_ORIGINATOR", originator);
    textElement (*bext, "BWF_ORIGINATOR_REFERENCE", s.takeReference);
    textElement (*bext, "BWF_ORIGINATION_DATE", s.firstSample.formatted ("%Y-%m-%d"));
    textElement (*bext, "BWF_ORIGINATION_TIME", s.firstSample.formatted ("%H:%M:%S"));
    textElement (*bext, "BWF_TIME_REFERENCE_LOW", juce::String ((juce::int64) (reference & 0xffffffff)));
    textElement (*bext, "BWF_TIME_REFERENCE_HIGH", juce::String ((juce::int64) (reference >> 32)));

    auto text = xml.toString();

    // RIFF chunks start at even offsets, so an odd length gets a line break, which is harmless
    // after the root element: 2047 bytes become 2048. The count is in UTF-8 bytes, as accented
    // letters take more than one.
    if ((text.getNumBytesAsUTF8() & 1) != 0)
        text << "\n";

    return text;
}

// Returns the cue chunk followed by the LIST chunk, headers included, ready to be written after
// the audio. No markers give an empty block.
juce::MemoryBlock markerChunks (const std::vector<Marker>& markers)
{
    if (markers.empty())
        return {};

    juce::StringPairArray meta;
    const auto n = juce::String ((int) markers.size());
    meta.set ("NumCuePoints", n);
    meta.set ("NumCueLabels", n);

    for (size_t i = 0; i < markers.size(); ++i)
    {
        const auto cue = "Cue" + juce::String ((int) i);
        const auto label = "CueLabel" + juce::String ((int) i);
        // Ids count from 1 and tie each label to its point; readMarkers() pairs them by this
        // number, not by order.
        const auto id = juce::String ((int) i + 1);
        const auto position = juce::String ((juce::int64) markers[i].position);

        meta.set (cue + "Identifier", id);
        meta.set (cue + "Order", position);    // dwPosition
        meta.set (cue + "Offset", position);   // dwSampleOffset in the data chunk
        meta.set (label + "Identifier", id);
        meta.set (label + "Text", markers[i].label);
    }

    auto chunks = chunksFromJuce (meta, { "cue ", "LIST" }, true);

    // JUCE reads the positions as ints: past 2^31 samples they are put in
    // here, as the unsigned 32-bit numbers the cue chunk holds.
    auto* c = static_cast<char*> (chunks.getData());

    // Relies on the cue chunk coming first and on its points being in the order of markers. The
    // size test keeps the writes inside the block, and an empty block skips the loop.
    for (size_t i = 0; i < markers.size() && 12 + (i + 1) * 24 <= chunks.getSize(); ++i)
    {
        // "cue ", its size and the count, then 24 bytes a point.
        const auto position = juce::ByteOrder::swapIfBigEndian ((juce::uint32) juce::jlimit ((juce::int64) 0, (juce::int64) 0xffffffffLL,
                                                                                             markers[i].position));
        // Both position fields of the point get the same value: for the second marker these are at
        // bytes 40 and 56. Positions below 0 are stored as 0, those too large as 0xffffffff.
        std::memcpy (c + 12 + i * 24 + 4, &position, 4);
        std::memcpy (c + 12 + i * 24 + 20, &position, 4);
    }

    return chunks;
}
}
