/*
 * Writes mono 16- or 24-bit WAV files that carry a description of their take, and adds markers to
 * them or reads them back later. A Stamp supplies the texts, which become a bext chunk in ASCII
 * and an iXML chunk in full; the Writer puts both in a header of fixed length ahead of the audio
 * and rewrites it in place as the audio grows. Markers go behind the audio in the file on disk, so
 * the Writer must have written its last header first. The functions that work on a file find their
 * way by one walk over its chunks, which also shows whether the file ends where its last chunk
 * does.
 */
#include "BroadcastWav.h"

#include <algorithm>
#include <cstring>
#include <initializer_list>

namespace bwf
{
namespace
{
    // Room for ds64 in a RIFF file: JUCE's WAV files keep the same, and
    // WavRepair turns it into ds64 when a file it mends passes 4 GiB.
    constexpr int padLength = 52;
    // Three 64-bit numbers (RIFF size, data size, frames) and a 32-bit table length: 3 * 8 + 4 =
    // 28.
    constexpr int ds64Length = 28;

    // The body starts at position + 8. The size is without the pad byte that follows an odd body,
    // so code that looks for the next chunk must add it.
    struct Chunk
    {
        juce::String id;
        juce::int64 position = 0;     // of its header
        juce::int64 size = 0;         // of its body
    };

    // The chunks of a WAV file, in order, up to the end of the file or the
    // first that does not fit in it.
    struct Layout
    {
        bool rf64 = false;
        juce::int64 fileSize = 0;
        // Stays -1 unless ds64 is the first chunk, the one place where it is accepted.
        juce::int64 ds64 = -1;         // position of the ds64 chunk's header
        // The last one may claim more bytes than the file has, so its end must be compared with
        // fileSize before its body is used.
        std::vector<Chunk> chunks;
        bool wholeChain = false;       // the last chunk ends exactly at the end of the file

        // Gives the first chunk of that name. The pointer leads into chunks and is good only while
        // this Layout lives unchanged.
        const Chunk* find (const juce::String& id) const
        {
            for (auto& c : chunks)
                if (c.id == id)
                    return &c;

            return nullptr;
        }
    };

    // Steps from header to header without reading the bodies, apart from ds64's. False means that
    // this is no WAV file or that a read failed; a file cut off within a chunk still gives true,
    // with wholeChain false.
    bool readLayout (juce::InputStream& in, juce::int64 size, Layout& layout)
    {
        layout = {};
        layout.fileSize = size;
        char head[12];

        if (size < 12 || in.read (head, 12) != 12)
            return false;

        const juce::String riff (head, 4);

        if ((riff != "RIFF" && riff != "RF64") || juce::String (head + 8, 4) != "WAVE")
            return false;

        layout.rf64 = riff == "RF64";
        juce::int64 ds64DataSize = -1;

        // Fewer than 8 bytes left cannot hold a header; the walk then ends with wholeChain false,
        // because the last chunk did not reach the end.
        for (juce::int64 pos = 12; pos + 8 <= size;)
        {
            char header[8];

            if (! in.setPosition (pos) || in.read (header, 8) != 8)
                return false;

            Chunk c { juce::String (header, 4), pos, (juce::int64) juce::ByteOrder::littleEndianInt (header + 4) };

            // The stream stands just behind the header here, so the two reads take the first two
            // fields of the body.
            if (c.id == "ds64" && pos == 12)
            {
                layout.ds64 = pos;
                in.readInt64();                  // the RIFF size
                ds64DataSize = in.readInt64();
            }

            // In RF64 the data chunk's own 32-bit size is only a filler, and the real one stands
            // in ds64.
            if (c.id == "data" && layout.rf64 && ds64DataSize >= 0)
                c.size = ds64DataSize;

            layout.chunks.push_back (c);
            // Bodies are padded to an even length: a chunk at 12 with 5 bytes puts the next at 12
            // + 8 + 5 + 1 = 26.
            const auto next = pos + 8 + c.size + (c.size & 1);

            // The chunk that does not fit is already in the list. dropUnfinishedMarkers() needs it
            // there to see where a broken tail begins.
            if (next > size)
                return true;

            layout.wholeChain = next == size;
            pos = next;
        }

        return true;
    }

    bool readLayout (const juce::File& file, Layout& layout)
    {
        juce::FileInputStream in (file);
        return in.openedOk() && readLayout (in, file.getSize(), layout);
    }

    // The named chunks (headers included) of the file JUCE's WAV writer makes
    // for `metadata`, with no audio.
    juce::MemoryBlock chunksFromJuce (const juce::StringPairArray& metadata, std::initializer_list<const char*> ids,
                                      bool withHeaders)
    {
        juce::MemoryBlock file;

        {
            // The inner scope matters: the writer completes its header, and its stream trims the
            // block to length, when they are destroyed, which must come before the block is read.
            juce::WavAudioFormat wav;
            std::unique_ptr<juce::AudioFormatWriter> writer (wav.createWriterFor (new juce::MemoryOutputStream (file, false),
                                                                                  48000.0, 1, 16, metadata, 0));
        }

        juce::MemoryInputStream in (file, false);
        Layout layout;
        juce::MemoryBlock result;

        if (! readLayout (in, (juce::int64) file.getSize(), layout))
            return result;

        // The order of ids decides the order of the result, whatever the order in JUCE's file.
        // markerChunks() relies on this to find "cue " at the front.
        for (auto* id : ids)
        {
            for (auto& c : layout.chunks)
            {
                if (c.id == id)
                {
                    // For a chunk at 72 with 602 bytes, this copies 610 bytes from 72 with the
                    // header, or 602 from 80 without it.
                    const auto from = (size_t) c.position + (withHeaders ? 0 : 8);
                    result.append (static_cast<const char*> (file.getData()) + from, (size_t) c.size + (size_t) (c.position + 8) - from);
                }
            }
        }

        return result;
    }

    juce::XmlElement* textElement (juce::XmlElement& parent, const juce::String& tag, const juce::String& text)
    {
        auto* e = parent.createNewChildElement (tag);
        e->addTextElement (text);
        return e;
    }

    // The interleave index is 1 because every file holds one input; the channel index is the
    // input's number in the device. An input without a name is called by that number, as in "Input
    // 3".
    void addTrack (juce::XmlElement& parent, const Track& t, bool withFileName)
    {
        auto* track = parent.createNewChildElement ("TRACK");
        textElement (*track, "CHANNEL_INDEX", juce::String (t.index));
        textElement (*track, "INTERLEAVE_INDEX", "1");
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
                // asciiText() knows a space by this first character and merges it with its
                // neighbours, so no other spelling may begin with one.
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

juce::String asciiText (const juce::String& text)
{
    juce::String result;
    result.preallocateBytes (text.getNumBytesAsUTF8());

    // Adds no space at the start or after another, so runs of blanks and line ends shrink to one:
    // "a \n b" becomes "a b".
    auto addSpace = [&result]
    {
        if (result.isNotEmpty() && ! result.endsWithChar (' '))
            result << ' ';
    };

    for (auto p = text.getCharPointer(); ! p.isEmpty();)
    {
        const auto c = p.getAndAdvance();

        // The spellings are asked before the letter table, whose '?' places they cover. The table
        // is indexed from 0xc0 and needs an entry for each of the 192 characters up to 0x17f. What
        // neither knows is dropped, control characters included. "Été – 1" becomes "Ete - 1".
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

    // At most one space can be left at the end, from a blank that nothing followed.
    return result.trimEnd();
}

// For example "Evening, take 3, input 2: Piano"; without a name it ends after the input's number.
// Accents stay, since this text goes into the iXML chunk.
juce::String Stamp::description() const
{
    return project + ", take " + juce::String (take) + ", input " + juce::String (track.index)
           + (track.name.isNotEmpty() ? ": " + track.name : juce::String());
}

juce::String Stamp::bextDescription() const
{
    // Converted before it is tested: a name with no character that ASCII can show would otherwise
    // leave a colon with nothing behind it.
    const auto name = asciiText (track.name);
    return asciiText (project) + ", take " + juce::String (take) + ", input " + juce::String (track.index)
           + (name.isNotEmpty() ? ": " + name : juce::String());
}

// Samples from local midnight of the first sample's day to that sample. At 48000, half a second
// past one o'clock gives 3600.5 * 48000 = 172824000.
juce::int64 Stamp::timeReference() const
{
    const juce::Time midnight (firstSample.getYear(), firstSample.getMonth(), firstSample.getDayOfMonth(), 0, 0, 0, 0, true);

    // Microseconds are used when they are known, because juce::Time holds whole milliseconds, and
    // one of those is 48 samples at 48000. A negative value means that they are not known.
    if (firstSampleMicros >= 0)
    {
        // A first sample before midnight by this reckoning counts as 0, since the reference is
        // written as an unsigned number.
        const auto us = juce::jmax ((juce::int64) 0, firstSampleMicros - midnight.toMilliseconds() * 1000);
        return (juce::int64) std::llround ((double) us * sampleRate / 1.0e6);
    }

    const auto ms = juce::jmax ((juce::int64) 0, firstSample.toMilliseconds() - midnight.toMilliseconds());
    return (juce::int64) std::llround ((double) ms * sampleRate / 1000.0);
}

juce::String takeReference (juce::Time time)
{
    // "VR", the take's start to the second and 12 random hex digits: 29 characters.
    juce::Random random;
    // The random digits tell apart takes that start in the same second, on this board or another.
    random.setSeedRandomly();
    juce::String hex;

    for (int i = 0; i < 12; ++i)
        hex << juce::String::toHexString (random.nextInt (16)).toUpperCase();

    // Its 29 characters fit within the 32 that bextChunk() keeps, so the reference is the same
    // there and in the iXML chunk.
    return "VR" + time.formatted ("%Y%m%d%H%M%S") + "-" + hex;
}

juce::MemoryBlock bextChunk (const Stamp& s)
{
    juce::StringPairArray meta;
    // Every text of the chunk in ASCII: readers take its bytes as Latin-1 or ASCII.
    meta.set (juce::WavAudioFormat::bwavDescription, s.bextDescription().substring (0, 256));
    // Shortened after the conversion, because one character can become several, as the euro sign
    // does. From then on a character is one byte, so the limits hold in bytes too.
    meta.set (juce::WavAudioFormat::bwavOriginator, asciiText (originator).substring (0, 32));
    meta.set (juce::WavAudioFormat::bwavOriginatorRef, asciiText (s.takeReference).substring (0, 32));
    meta.set (juce::WavAudioFormat::bwavOriginationDate, s.firstSample.formatted ("%Y-%m-%d"));
    meta.set (juce::WavAudioFormat::bwavOriginationTime, s.firstSample.formatted ("%H:%M:%S"));
    meta.set (juce::WavAudioFormat::bwavTimeReference, juce::String (s.timeReference()));
    meta.set (juce::WavAudioFormat::bwavCodingHistory,
              "A=PCM,F=" + juce::String (juce::roundToInt (s.sampleRate)) + ",W=" + juce::String (s.bitsPerSample)
                  + ",M=mono,T=" + originator + "\r\n");
    // Only the body is wanted: Writer::writeHeader() writes the chunk's name and size itself.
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

    // Written below as two 32-bit halves. Eight hours at 192000 are 5529600000 samples, which
    // gives 1 for the high half and 1234632704 for the low one.
    const auto reference = s.timeReference();
    auto* speed = xml.createNewChildElement ("SPEED");
    textElement (*speed, "FILE_SAMPLE_RATE", juce::String (juce::roundToInt (s.sampleRate)));
    textElement (*speed, "AUDIO_BIT_DEPTH", juce::String (s.bitsPerSample));
    textElement (*speed, "TIMESTAMP_SAMPLE_RATE", juce::String (juce::roundToInt (s.sampleRate)));
    textElement (*speed, "TIMESTAMP_SAMPLES_SINCE_MIDNIGHT_HI", juce::String ((juce::int64) (reference >> 32)));
    textElement (*speed, "TIMESTAMP_SAMPLES_SINCE_MIDNIGHT_LO", juce::String ((juce::int64) (reference & 0xffffffff)));

    auto* tracks = xml.createNewChildElement ("TRACK_LIST");
    textElement (*tracks, "TRACK_COUNT", "1");
    addTrack (*tracks, s.track, false);

    // The take's files, this one among them.
    auto* set = xml.createNewChildElement ("FILE_SET");
    textElement (*set, "TOTAL_FILES", juce::String ((int) s.takeTracks.size()));
    textElement (*set, "FAMILY_UID", s.takeReference);

    // The index is the file's place in the take, from 1, and not its input number: in a take of
    // inputs 2 and 5, the file of input 5 gets 2.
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

    // Joined into one element, a line for each thing known; with none known the element is left
    // out.
    if (! user.isEmpty())
        textElement (xml, "USER", user.joinIntoString ("\n"));

    // Says the same as the bext chunk, but with accents kept and nothing cut to a field's length.
    auto* bext = xml.createNewChildElement ("BEXT");
    textElement (*bext, "BWF_DESCRIPTION", s.description());
    textElement (*bext, "BWF_ORIGINATOR", originator);
    textElement (*bext, "BWF_ORIGINATOR_REFERENCE", s.takeReference);
    textElement (*bext, "BWF_ORIGINATION_DATE", s.firstSample.formatted ("%Y-%m-%d"));
    textElement (*bext, "BWF_ORIGINATION_TIME", s.firstSample.formatted ("%H:%M:%S"));
    textElement (*bext, "BWF_TIME_REFERENCE_LOW", juce::String ((juce::int64) (reference & 0xffffffff)));
    textElement (*bext, "BWF_TIME_REFERENCE_HIGH", juce::String ((juce::int64) (reference >> 32)));

    auto text = xml.toString();

    // The header adds no pad byte after this chunk, so the text must have an even number of bytes.
    // A line end after the root element does no harm to the XML.
    if ((text.getNumBytesAsUTF8() & 1) != 0)
        text << "\n";

    return text;
}

juce::MemoryBlock markerChunks (const std::vector<Marker>& markers)
{
    if (markers.empty())
        return {};

    juce::StringPairArray meta;
    const auto n = juce::String ((int) markers.size());
    meta.set ("NumCuePoints", n);
    meta.set ("NumCueLabels", n);

    // JUCE numbers its keys from 0. The identifiers count from 1 and tie a label to its cue point,
    // which is how readMarkers() puts them together again.
    for (size_t i = 0; i < markers.size(); ++i)
    {
        const auto cue = "Cue" + juce::String ((int) i);
        const auto label = "CueLabel" + juce::String ((int) i);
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

    // The second condition keeps the writes inside the block if it holds fewer points than
    // markers. For i = 1 the point starts at 36, and its two positions are at 40 and 56. A
    // position of 3000000000 fits the unsigned field; one above 4294967295 is held at that limit.
    for (size_t i = 0; i < markers.size() && 12 + (i + 1) * 24 <= chunks.getSize(); ++i)
    {
        // "cue ", its size and the count, then 24 bytes a point.
        const auto position = juce::ByteOrder::swapIfBigEndian ((juce::uint32) juce::jlimit ((juce::int64) 0, (juce::int64) 0xffffffffLL,
                                                                                             markers[i].position));
        std::memcpy (c + 12 + i * 24 + 4, &position, 4);
        std::memcpy (c + 12 + i * 24 + 20, &position, 4);
    }

    return chunks;
}

//==============================================================================
Writer::Writer (juce::OutputStream* out, const Stamp& fileStamp)
    : juce::AudioFormatWriter (out, "Broadcast WAV", fileStamp.sampleRate, 1, (unsigned int) fileStamp.bitsPerSample),
      stamp (fileStamp),
      bext (bextChunk (fileStamp))
{
    jassert (stamp.bitsPerSample == 16 || stamp.bitsPerSample == 24);

    // Spaces after the root element are room for a later text (see updateIxml()).
    const auto text = ixmlText (stamp);
    ixml.append (text.toRawUTF8(), text.getNumBytesAsUTF8());
    // This fixes the chunk's size for the life of the Writer, so the audio behind it need not
    // move. ixmlRoom must be even, for the same reason that ixmlText() makes its text even.
    ixml.ensureSize (ixml.getSize() + ixmlRoom, false);
    // The added bytes are not set by ensureSize(), so they are filled here.
    std::fill (static_cast<char*> (ixml.getData()) + text.getNumBytesAsUTF8(), static_cast<char*> (ixml.getData()) + ixml.getSize(), ' ');

    // The stream need not start at 0; later headers return to this place.
    headerPosition = out->getPosition();
    // Written with sizes of 0 to take up its room. It leaves the stream where the audio begins,
    // which is where write() goes on.
    writeHeader();
    headerSize = out->getPosition() - headerPosition;
}

// The base class deletes the stream after this, so the final sizes and a late measured rate must
// go into the header now.
Writer::~Writer()
{
    writeHeader();
}

bool Writer::setMeasuredRate (const juce::String& measuredRate)
{
    // Works on a copy, so a text that does not fit leaves the stamp and the chunk as they were.
    // The new text reaches the file with the next header, from flush() or the destructor.
    auto updated = stamp;
    updated.measuredRate = measuredRate;
    const auto text = ixmlText (updated);
    const auto bytes = text.getNumBytesAsUTF8();

    // The chunk cannot grow, as the audio follows it; a longer text has just the spaces left by
    // the constructor.
    if (bytes > ixml.getSize())
        return false;

    auto* data = static_cast<char*> (ixml.getData());
    std::memcpy (data, text.toRawUTF8(), bytes);
    // Wipes what is left of a longer text before it.
    std::fill (data + bytes, data + ixml.getSize(), ' ');
    stamp = updated;
    return true;
}

bool Writer::write (const int** samples, int numSamples)
{
    // After one failed block the later ones are refused too, so no audio is written behind a hole.
    if (writeFailed)
        return false;

    const int bytesPerSample = (int) bitsPerSample / 8;
    const auto bytes = (size_t) numSamples * (size_t) bytesPerSample;
    block.ensureSize (bytes, false);
    auto* d = static_cast<juce::uint8*> (block.getData());
    const int* src = samples[0];

    // As JUCE's 16- and 24-bit little-endian samples take a 32-bit integer.
    if (bytesPerSample == 2)
    {
        for (int i = 0; i < numSamples; ++i, d += 2)
        {
            // The sample fills the 32 bits from the top and the lower half is cut off: 0x12345678
            // gives 0x1234, stored as 34 12.
            const auto v = (juce::uint32) (src[i] >> 16);
            d[0] = (juce::uint8) v;
            d[1] = (juce::uint8) (v >> 8);
        }
    }
    else
    {
        for (int i = 0; i < numSamples; ++i, d += 3)
        {
            // The same with three bytes: 0x12345678 gives 0x123456, stored as 56 34 12.
            const auto v = (juce::uint32) (src[i] >> 8);
            d[0] = (juce::uint8) v;
            d[1] = (juce::uint8) (v >> 8);
            d[2] = (juce::uint8) (v >> 16);
        }
    }

    if (! output->write (block.getData(), bytes))
    {
        // A full disk: the header still says what reached the file.
        writeHeader();
        writeFailed = true;
        return false;
    }

    // Counted only once the whole block is out, so the header does not claim part of a failed one.
    dataBytes += bytes;
    frames += (juce::uint64) numSamples;
    return true;
}

bool Writer::flush()
{
    // Taken before the header is written, which may add a pad byte. Going back here lets the next
    // samples replace that byte: after one 24-bit sample it stands at offset 3 of the audio, where
    // the second sample begins.
    const auto end = output->getPosition();
    writeHeader();
    return output->setPosition (end);
}

// Needs the stream at the end of the audio when dataBytes is odd, because the pad byte goes to the
// current position. Leaves it at the start of the audio, so a caller that goes on writing must
// move it back, as flush() does.
void Writer::writeHeader()
{
    if ((dataBytes & 1) != 0)   // a data chunk of odd length is followed by a pad byte
        output->writeByte (0);

    // The first call is already in place and does not seek. If a later seek fails, the old header
    // is left alone rather than written into the audio.
    if (output->getPosition() != headerPosition && ! output->setPosition (headerPosition))
        return;

    const int bytesPerFrame = (int) bitsPerSample / 8;
    // Everything after the first 8 bytes: "WAVE", the headers and bodies of the chunks ahead of
    // the audio, the data header, and the audio with its pad byte. A chunk added to the header
    // below must be added here too.
    const auto riffSize = (juce::uint64) (4 + 8 + padLength + 8 + 16 + 8 + bext.getSize() + 8 + ixml.getSize() + 8)
                          + dataBytes + (dataBytes & 1);
    // A size of 0xffffffff is still RIFF and one byte more makes it RF64. Both forms take 60 bytes
    // here, as 8 + 52 or as (8 + 28) + (8 + 16), so the audio stays where it is when the form
    // changes.
    const bool rf64 = riffSize > 0xffffffffULL;

    output->write (rf64 ? "RF64" : "RIFF", 4);
    // In RF64 the field is filled with ones, which sends a reader to ds64 for the size.
    output->writeInt (rf64 ? -1 : (int) (juce::uint32) riffSize);
    output->write ("WAVE", 4);

    if (rf64)
    {
        output->write ("ds64", 4);
        output->writeInt (ds64Length);
        output->writeInt64 ((juce::int64) riffSize);
        output->writeInt64 ((juce::int64) dataBytes);
        output->writeInt64 ((juce::int64) frames);
        output->writeInt (0);   // no table
        output->write ("JUNK", 4);
        output->writeInt (padLength - ds64Length - 8);
        output->writeRepeatedByte (0, (size_t) (padLength - ds64Length - 8));
    }
    else
    {
        output->write ("JUNK", 4);
        output->writeInt (padLength);
        output->writeRepeatedByte (0, padLength);
    }

    output->write ("fmt ", 4);
    output->writeInt (16);
    output->writeShort (1);    // PCM
    output->writeShort (1);    // mono
    output->writeInt ((int) sampleRate);
    // Bytes a second: 48000 at 24 bits gives 144000.
    output->writeInt ((int) sampleRate * bytesPerFrame);
    output->writeShort ((short) bytesPerFrame);
    output->writeShort ((short) bitsPerSample);

    output->write ("bext", 4);
    output->writeInt ((int) bext.getSize());
    output->write (bext.getData(), bext.getSize());

    output->write ("iXML", 4);
    output->writeInt ((int) ixml.getSize());
    output->write (ixml.getData(), ixml.getSize());

    output->write ("data", 4);
    output->writeInt (rf64 ? -1 : (int) (juce::uint32) dataBytes);
}

//==============================================================================
bool appendMarkers (const juce::File& wavFile, const std::vector<Marker>& markers)
{
    if (markers.empty())
        return true;

    Layout layout;

    if (! readLayout (wavFile, layout))
        return false;

    const auto* data = layout.find ("data");

    // An RF64 file without ds64 has no place for the new size.
    if (data == nullptr || (layout.rf64 && layout.ds64 < 0))
        return false;

    // The markers go behind the pad byte, if there is one.
    const auto dataEnd = data->position + 8 + data->size + (data->size & 1);

    if (dataEnd > layout.fileSize)
        return false;

    // Only the markers within the audio the file holds.
    std::vector<Marker> within;

    // The bytes a frame takes stand at offset 12 of the fmt chunk, so 14 bytes are enough. Without
    // them no marker is kept.
    if (const auto fmt = readChunk (wavFile, "fmt "); fmt.getSize() >= 14)
    {
        const auto blockAlign = (juce::int64) juce::ByteOrder::littleEndianShort (static_cast<const char*> (fmt.getData()) + 12);

        // A marker right at the end of the audio still counts: with 3 bytes a frame and 300000
        // bytes, position 100000 is kept and 100001 is not.
        for (auto& m : markers)
            if (blockAlign > 0 && m.position * blockAlign <= data->size)
                within.push_back (m);
    }

    // Nothing to add is a success, and the file is left untouched.
    if (within.empty())
        return true;

    const auto chunks = markerChunks (within);
    const auto newSize = dataEnd + (juce::int64) chunks.getSize();

    // Past this limit a RIFF header cannot hold the size, and this function does not turn the file
    // into RF64.
    if (! layout.rf64 && newSize - 8 > (juce::int64) 0xffffffffLL)
        return false;

    // Opening an existing file this way keeps its contents, so the audio stays.
    juce::FileOutputStream out (wavFile);

    if (! out.openedOk())
        return false;

    // Whatever stood behind the audio is written over, so a second call replaces the first one's
    // markers instead of adding to them.
    out.setPosition (dataEnd);
    out.write (chunks.getData(), chunks.getSize());
    out.flush();

    // Cuts the file at the current position, which removes the rest of a longer tail from before.
    if (! out.truncate().wasOk())
        return false;

    // The size comes last, once the chunks are out and the file has its new length.
    if (layout.rf64)
    {
        out.setPosition (layout.ds64 + 8);
        out.writeInt64 (newSize - 8);
    }
    else
    {
        out.setPosition (4);
        out.writeInt ((int) (juce::uint32) (newSize - 8));
    }

    out.flush();
    return out.getStatus().wasOk();
}

// True takes two things: chunks that end exactly at the end of the file, and a "cue " chunk behind
// the audio. A file that ends with its audio is not complete in this sense, and a "cue " ahead of
// the audio does not count.
bool isComplete (const juce::File& wavFile)
{
    Layout layout;

    if (! readLayout (wavFile, layout) || ! layout.wholeChain)
        return false;

    bool afterData = false;

    for (auto& c : layout.chunks)
    {
        if (afterData && c.id == "cue ")
            return true;

        afterData = afterData || c.id == "data";
    }

    return false;
}

// True only when something was cut off. A file whose chunks all fit is left alone and gives false,
// as does one whose broken chunk is the audio itself.
bool dropUnfinishedMarkers (const juce::File& wavFile)
{
    Layout layout;

    if (! readLayout (wavFile, layout) || layout.wholeChain)
        return false;

    for (size_t i = 0; i + 1 < layout.chunks.size(); ++i)
    {
        if (layout.chunks[i].id != "data")
            continue;

        // The chunk right behind the audio, whole or not. If it is of a kind that markerChunks()
        // does not make, nothing is cut.
        const auto& next = layout.chunks[i + 1];

        if (next.id != "cue " && next.id != "LIST")
            return false;

        juce::FileOutputStream out (wavFile);

        // Cuts from the first marker chunk on, so a whole "cue " goes together with the broken
        // "LIST" behind it, and the file ends with its audio again.
        if (! out.openedOk() || ! out.setPosition (next.position))
            return false;

        out.flush();
        return out.truncate().wasOk();
    }

    return false;
}

// An empty block stands for every failure: no WAV file, no such chunk, or a chunk that runs past
// the end of the file. The audio is refused as well, since it could take gigabytes of memory.
juce::MemoryBlock readChunk (const juce::File& wavFile, const char* id)
{
    Layout layout;
    juce::MemoryBlock body;

    if (! readLayout (wavFile, layout))
        return body;

    if (const auto* c = layout.find (id); c != nullptr && c->id != "data" && c->position + 8 + c->size <= layout.fileSize)
    {
        juce::FileInputStream in (wavFile);
        in.setPosition (c->position + 8);
        in.readIntoMemoryBlock (body, (juce::int64) c->size);
    }

    return body;
}

std::vector<Marker> readMarkers (const juce::File& wavFile)
{
    std::vector<Marker> markers;
    // Runs in parallel with markers: ids[i] is the identifier of markers[i], needed until the
    // labels are matched.
    std::vector<int> ids;
    const auto cue = readChunk (wavFile, "cue ");
    const auto* c = static_cast<const char*> (cue.getData());

    if (cue.getSize() >= 4)
    {
        const auto count = (size_t) juce::ByteOrder::littleEndianInt (c);

        // The count is not enough by itself; the chunk must hold the points too. A count of 5 in a
        // chunk of 52 bytes gives two, as 4 + 2 * 24 = 52.
        for (size_t i = 0; i < count && 4 + (i + 1) * 24 <= cue.getSize(); ++i)
        {
            const auto* p = c + 4 + i * 24;
            ids.push_back ((int) juce::ByteOrder::littleEndianInt (p));
            // Read as unsigned and then widened, so a position past 2^31 stays positive. The label
            // is empty until one is found below.
            markers.push_back ({ (juce::int64) juce::ByteOrder::littleEndianInt (p + 20), {} });
        }
    }

    // The labl texts in the LIST adtl chunk.
    Layout layout;

    if (readLayout (wavFile, layout))
    {
        juce::FileInputStream in (wavFile);

        // Goes over all chunks itself because readChunk() gives the first of a name, and a file
        // can have several LIST chunks of other types.
        for (auto& chunk : layout.chunks)
        {
            if (chunk.id != "LIST" || chunk.position + 8 + chunk.size > layout.fileSize)
                continue;

            juce::MemoryBlock body;
            in.setPosition (chunk.position + 8);
            in.readIntoMemoryBlock (body, chunk.size);
            const auto* b = static_cast<const char*> (body.getData());

            if (body.getSize() < 4 || juce::String (b, 4) != "adtl")
                continue;

            // Starts behind "adtl". An entry has a name, a length and a cue identifier, 4 bytes
            // each, before its text, hence the 12.
            for (size_t pos = 4; pos + 12 <= body.getSize();)
            {
                const auto length = (size_t) juce::ByteOrder::littleEndianInt (b + pos + 4);

                if (juce::String (b + pos, 4) == "labl" && pos + 8 + length <= body.getSize() && length >= 4)
                {
                    const auto id = (int) juce::ByteOrder::littleEndianInt (b + pos + 8);
                    // The length covers the identifier and the closing zero: "Verse" has 4 + 5 + 1
                    // = 10, so 6 bytes are searched and 5 taken. A text without a zero ends with
                    // its entry.
                    const auto text = juce::String::fromUTF8 (b + pos + 12, (int) strnlen (b + pos + 12, length - 4));

                    // A label whose identifier matches no point is passed over, and of two for the
                    // same point the later one stays.
                    for (size_t i = 0; i < ids.size(); ++i)
                        if (ids[i] == id)
                            markers[i].label = text;
                }

                // Entries are padded to an even length as chunks are.
                pos += 8 + length + (length & 1);
            }
        }
    }

    return markers;
}
}
