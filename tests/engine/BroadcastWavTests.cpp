// Broadcast WAV files: a header of one size from the first sample to the
// last, RF64 past 4 GiB, markers after the audio, and the crash recovery that
// keeps all of it.

#include "engine/BroadcastWav.h"
#include "engine/TakeLog.h"
#include "engine/TakeRecovery.h"
#include "TestHome.h"
#include "TestSignal.h"
#include "WavFile.h"
#include "engine/WavRepair.h"

#include <gtest/gtest.h>

#include <cstring>

namespace bwftest
{
    juce::File scratchFolder()
    {
        auto folder = juce::File (testhome::home()).getChildFile ("bwf").getNonexistentSibling();
        folder.createDirectory();
        return folder;
    }

    bwf::Stamp stampOf (int bits, int input = 1, const juce::String& name = "Kick")
    {
        bwf::Stamp s;
        s.project = "Gig";
        s.take = 3;
        s.takeReference = bwf::takeReference (juce::Time (2026, 11, 16, 21, 30, 0));
        s.fileUid = "FILE" + juce::String (input);
        s.firstSample = juce::Time (2026, 11, 16, 21, 30, 0, 500);
        s.bitsPerSample = bits;
        s.sampleRate = 48000;
        s.track = { input, name, "Gig-3_0" + juce::String (input) + ".wav" };
        s.takeTracks = { { 1, "Kick", "Gig-3_01.wav" }, { 2, {}, "Gig-3_02.wav" } };
        return s;
    }

    // A stream that keeps what is written to its first `kept` bytes and only
    // counts the rest: a file of many gigabytes, without the disk.
    class HeadOnlyStream  : public juce::OutputStream
    {
    public:
        explicit HeadOnlyStream (juce::MemoryBlock& headTarget, size_t kept = 65536) : head (headTarget)
        {
            head.setSize (kept, true);
        }

        void flush() override {}
        juce::int64 getPosition() override                 { return position; }
        bool setPosition (juce::int64 p) override          { position = p; return true; }

        bool write (const void* data, size_t numBytes) override
        {
            const auto inHead = juce::jlimit ((juce::int64) 0, (juce::int64) numBytes, (juce::int64) head.getSize() - position);

            if (inHead > 0)
                head.copyFrom (data, (size_t) position, (size_t) inHead);

            position += (juce::int64) numBytes;
            end = juce::jmax (end, position);
            return true;
        }

        juce::int64 end = 0;

    private:
        juce::MemoryBlock& head;
        juce::int64 position = 0;
    };

    // A file written through bwf::Writer with `frames` of channel ch's signal.
    juce::File writeFile (const juce::File& file, const bwf::Stamp& stamp, int ch, int frames)
    {
        std::unique_ptr<bwf::Writer> writer (new bwf::Writer (file.createOutputStream().release(), stamp));
        std::vector<int> ints ((size_t) frames);

        for (int i = 0; i < frames; ++i)
            ints[(size_t) i] = juce::roundToInt (std::numeric_limits<int>::max() * (double) testsignal::value (ch, (uint64_t) i));

        const int* channels[] = { ints.data(), nullptr };
        EXPECT_TRUE (writer->write (channels, frames));
        return file;
    }

    juce::int64 framesJuceReads (const juce::File& file)
    {
        juce::WavAudioFormat wav;
        std::unique_ptr<juce::AudioFormatReader> reader (wav.createReaderFor (new juce::FileInputStream (file), true));
        return reader != nullptr ? reader->lengthInSamples : -1;
    }

    juce::String ixmlOf (const juce::File& file)
    {
        return bwf::readChunk (file, "iXML").toString();
    }
}


// The header is the same size with no audio, with some, and past 4 GiB,
// where it has become RF64 with the 64-bit sizes in ds64; bext and iXML stay
// where they were.
TEST (BroadcastWav, TheHeaderKeepsItsSizeFromTheFirstSampleToRF64)
{
    for (int bits : { 16, 24 })
    {
        SCOPED_TRACE (std::to_string (bits) + " bit");
        juce::MemoryBlock head;
        auto* stream = new bwftest::HeadOnlyStream (head);
        bwf::Writer writer (stream, bwftest::stampOf (bits));
        const auto headerSize = writer.getHeaderSize();
        const juce::MemoryBlock emptyHeader (head.getData(), (size_t) headerSize);

        const int chunk = 1 << 22;
        std::vector<int> zeros ((size_t) chunk, 0);
        const int* channels[] = { zeros.data(), nullptr };
        const auto bytesPerFrame = bits / 8;
        const juce::int64 frames = (0x100000000LL + (juce::int64) 7 * chunk) / bytesPerFrame / chunk * chunk;

        for (juce::int64 done = 0; done < frames; done += chunk)
        {
            ASSERT_TRUE (writer.write (channels, chunk));

            // Once, while still RIFF: the same header but for its sizes.
            if (done == chunk * 4)
            {
                ASSERT_TRUE (writer.flush());
                EXPECT_EQ (std::memcmp (head.getData(), "RIFF", 4), 0);
                EXPECT_EQ (std::memcmp ((char*) head.getData() + 8, (char*) emptyHeader.getData() + 8, (size_t) headerSize - 12), 0);
            }
        }

        ASSERT_TRUE (writer.flush());
        EXPECT_EQ (stream->end, headerSize + frames * bytesPerFrame);

        const auto* h = static_cast<const char*> (head.getData());
        EXPECT_EQ (juce::String (h, 4), "RF64");
        EXPECT_EQ (juce::String (h + 12, 4), "ds64");
        EXPECT_EQ (juce::ByteOrder::littleEndianInt64 (h + 20), stream->end - 8) << "RIFF size";
        EXPECT_EQ (juce::ByteOrder::littleEndianInt64 (h + 28), frames * bytesPerFrame) << "data size";
        EXPECT_EQ (juce::ByteOrder::littleEndianInt64 (h + 36), frames) << "sample count";

        // bext, iXML and the data chunk's header where they were from the start.
        const auto bextAt = 12 + 60 + 24;
        EXPECT_EQ (std::memcmp (h + bextAt, (const char*) emptyHeader.getData() + bextAt, (size_t) (headerSize - bextAt - 8)), 0);
        EXPECT_EQ (juce::String (h + headerSize - 8, 4), "data");
        EXPECT_EQ ((juce::uint32) juce::ByteOrder::littleEndianInt (h + headerSize - 4), 0xffffffffu);
    }
}

// A file past 4 GiB (sparse: it takes no room) that a crash left behind is
// mended into RF64 and keeps its bext and iXML; its markers follow the audio
// with the 64-bit RIFF size brought up to date.
TEST (BroadcastWav, AFileCutShortPastFourGibibytesIsAValidRF64WithItsBextIXmlAndMarkers)
{
    const auto folder = bwftest::scratchFolder();
    const auto file = bwftest::writeFile (folder.getChildFile ("Gig-3_01 Kick.wav"), bwftest::stampOf (16), 0, 100);
    const auto bext = bwf::readChunk (file, "bext");
    const auto ixml = bwftest::ixmlOf (file);
    ASSERT_GT (bext.getSize(), 602u);
    ASSERT_TRUE (ixml.contains ("<NAME>Kick</NAME>"));

    const auto audioStart = WavFile::audioStart (file);
    const juce::int64 size = 0x100000000LL + 12345;

    {
        juce::FileOutputStream out (file);
        out.setPosition (size - 1);
        out.writeByte (0);
    }

    const auto frames = (size - audioStart) / 2;
    EXPECT_EQ (wavrepair::fitToFileLength (file), frames);
    EXPECT_EQ (bwftest::framesJuceReads (file), frames);
    EXPECT_EQ (bwf::readChunk (file, "bext"), bext);
    EXPECT_EQ (bwftest::ixmlOf (file), ixml);

    // Outside readers see an RF64 file with its bext and iXML.
    const auto run = [] (const juce::StringArray& command)
    {
        juce::ChildProcess p;
        return p.start (command) ? p.readAllProcessOutput() : juce::String();
    };

    const auto bextInfo = run ({ "sndfile-info", "--broadcast", file.getFullPathName() });
    EXPECT_TRUE (bextInfo.contains ("Description              : Gig, take 3, input 1: Kick")) << bextInfo;
    const auto media = run ({ "mediainfo", "-f", file.getFullPathName() });
    EXPECT_TRUE (media.contains ("Format profile                           : RF64")) << media;
    EXPECT_TRUE (media.contains ("Duration                                 : " + juce::String (frames * 1000 / 48000) + "\n")) << media;
    EXPECT_TRUE (media.contains ("Description                              : Gig, take 3, input 1: Kick")) << media;

    const std::vector<bwf::Marker> markers { { 10, "song 3 starts" }, { frames - 1, "the end" }, { frames + 10, "past the end" } };
    ASSERT_TRUE (bwf::appendMarkers (file, markers));

    const std::vector<bwf::Marker> kept (markers.begin(), markers.begin() + 2);
    EXPECT_EQ (bwf::readMarkers (file), kept) << "a marker past the audio is left out";
    EXPECT_TRUE (bwf::isComplete (file));
    EXPECT_EQ (bwftest::framesJuceReads (file), frames);

    juce::FileInputStream in (file);
    in.setPosition (20);
    EXPECT_EQ (in.readInt64(), file.getSize() - 8) << "the RF64 size counts the markers";

    file.deleteFile();
    folder.deleteRecursively();
}

// The description, the time of the first sample and its time reference, a
// label for each marker: the JUCE-made chunks say what they were given.
TEST (BroadcastWav, TheChunksSayTheTakeTheTrackTheTimeAndTheMarkers)
{
    const auto stamp = bwftest::stampOf (24, 1, "Kick");
    EXPECT_EQ (stamp.description(), "Gig, take 3, input 1: Kick");
    EXPECT_EQ (stamp.timeReference(), (juce::int64) (21 * 3600 + 30 * 60) * 48000 + 24000);
    EXPECT_LE (stamp.takeReference.length(), 32);
    EXPECT_NE (bwf::takeReference (stamp.firstSample), stamp.takeReference) << "unique to the take";

    const auto folder = bwftest::scratchFolder();
    const auto file = bwftest::writeFile (folder.getChildFile ("a.wav"), stamp, 0, 4801);

    juce::WavAudioFormat wav;
    std::unique_ptr<juce::AudioFormatReader> reader (wav.createReaderFor (new juce::FileInputStream (file), true));
    ASSERT_NE (reader, nullptr);
    EXPECT_EQ (reader->lengthInSamples, 4801);
    EXPECT_EQ (reader->metadataValues[juce::WavAudioFormat::bwavDescription], "Gig, take 3, input 1: Kick");
    EXPECT_EQ (reader->metadataValues[juce::WavAudioFormat::bwavOriginator], "Veltra Recorder");
    EXPECT_EQ (reader->metadataValues[juce::WavAudioFormat::bwavOriginatorRef], stamp.takeReference);
    EXPECT_EQ (reader->metadataValues[juce::WavAudioFormat::bwavOriginationDate], "2026-12-16");
    EXPECT_EQ (reader->metadataValues[juce::WavAudioFormat::bwavOriginationTime], "21:30:00");
    EXPECT_EQ (reader->metadataValues[juce::WavAudioFormat::bwavTimeReference], juce::String (stamp.timeReference()));
    EXPECT_EQ (reader->metadataValues[juce::WavAudioFormat::bwavCodingHistory], "A=PCM,F=48000,W=24,M=mono,T=Veltra Recorder\r\n");
    reader.reset();

    auto xml = juce::parseXML (bwftest::ixmlOf (file));
    ASSERT_NE (xml, nullptr);
    EXPECT_EQ (xml->getChildElementAllSubText ("PROJECT", {}), "Gig");
    EXPECT_EQ (xml->getChildElementAllSubText ("TAKE", {}), "3");
    EXPECT_EQ (xml->getChildElementAllSubText ("FILE_UID", {}), "FILE1");
    auto* speed = xml->getChildByName ("SPEED");
    ASSERT_NE (speed, nullptr);
    EXPECT_EQ (speed->getChildElementAllSubText ("FILE_SAMPLE_RATE", {}), "48000");
    EXPECT_EQ (speed->getChildElementAllSubText ("AUDIO_BIT_DEPTH", {}), "24");
    EXPECT_EQ (speed->getChildElementAllSubText ("TIMESTAMP_SAMPLES_SINCE_MIDNIGHT_LO", {}), juce::String (stamp.timeReference()));
    auto* track = xml->getChildByName ("TRACK_LIST")->getChildByName ("TRACK");
    EXPECT_EQ (track->getChildElementAllSubText ("CHANNEL_INDEX", {}), "1");
    EXPECT_EQ (track->getChildElementAllSubText ("NAME", {}), "Kick");

    juce::StringArray takeNames;

    for (auto* t : xml->getChildByName ("TAKE_TRACK_LIST")->getChildWithTagNameIterator ("TRACK"))
        takeNames.add (t->getChildElementAllSubText ("NAME", {}) + "|" + t->getChildElementAllSubText ("FILE_NAME", {}));

    EXPECT_EQ (takeNames, juce::StringArray ({ "Kick|Gig-3_01.wav", "Input 2|Gig-3_02.wav" }));

    // Markers: a label with a character past ASCII, and the position of a very long take.
    const std::vector<bwf::Marker> markers { { 0, "Anfang" }, { 4800, juce::String (juce::CharPointer_UTF8 ("S\xc3\xa4ngerin")) } };
    ASSERT_TRUE (bwf::appendMarkers (file, markers));
    EXPECT_EQ (bwf::readMarkers (file), markers);
    EXPECT_TRUE (WavFile::read (file).opened);
    EXPECT_EQ (bwftest::framesJuceReads (file), 4801);

    const auto big = bwf::markerChunks ({ { 0xfffffff0LL, "late" } });
    EXPECT_EQ ((juce::uint32) juce::ByteOrder::littleEndianInt ((const char*) big.getData() + 12 + 20), 0xfffffff0u);

    folder.deleteRecursively();
}

// The iXML says how far the take's clocks can be trusted: the system's at
// the first sample, and, once the take has ended, the device's rate measured
// against it. The chunk was made with room for that: the header keeps its
// size and the audio where it was.
TEST (BroadcastWav, TheIXmlSaysTheClockAtTheStartAndTheMeasuredRateAtTheEnd)
{
    const auto folder = bwftest::scratchFolder();
    auto stamp = bwftest::stampOf (16);
    stamp.clock = "synchronised, estimated error 0.25 ms";

    auto userOf = [] (const juce::File& f)
    {
        auto xml = juce::parseXML (bwftest::ixmlOf (f));
        return xml != nullptr ? xml->getChildElementAllSubText ("USER", {}) : juce::String ("(no iXML)");
    };

    const auto plain = bwftest::writeFile (folder.getChildFile ("plain.wav"), stamp, 0, 4800);
    EXPECT_EQ (userOf (plain), "Clock at the first sample: synchronised, estimated error 0.25 ms");

    struct Case { const char* what; juce::String rate; bool taken; };

    for (const auto& c : { Case { "a measured rate", "48000.41 Hz, +8.5 ppm (against the system clock, over 62 s)", true },
                           Case { "a text past the room", juce::String::repeatedString ("x", (int) bwf::Writer::ixmlRoom + 10), false } })
    {
        SCOPED_TRACE (c.what);
        const auto file = folder.getChildFile (juce::String (c.what).replaceCharacter (' ', '_') + ".wav");
        juce::int64 headerSize = 0;
        {
            bwf::Writer writer (file.createOutputStream().release(), stamp);
            headerSize = writer.getHeaderSize();
            std::vector<int> ints (4800, 1 << 20);
            const int* channels[] = { ints.data(), nullptr };
            ASSERT_TRUE (writer.write (channels, 4800));
            EXPECT_EQ (writer.setMeasuredRate (c.rate), c.taken);
        }

        EXPECT_EQ (userOf (file), c.taken ? "Clock at the first sample: synchronised, estimated error 0.25 ms\nSample rate measured: " + c.rate
                                          : userOf (plain));
        EXPECT_EQ (file.getSize(), plain.getSize()) << "the header kept its size";
        EXPECT_EQ (bwftest::framesJuceReads (file), 4800);
        EXPECT_EQ (headerSize, file.getSize() - 4800 * 2);
        EXPECT_TRUE (WavFile::read (file).opened);
    }

    folder.deleteRecursively();
}

// bext's texts are read byte by byte as ASCII or Latin-1 (a UTF-8 "ä" shows
// as "Ã¤"): the description is written in plain ASCII, accents taken off and
// what has no plain form left out, and so are the originator and its
// reference; iXML, which is UTF-8, keeps the full names.
TEST (BroadcastWav, BextTextsAreAsciiAndIXmlKeepsTheFullNames)
{
    struct Case { const char* project; const char* name; const char* description; };
    const Case cases[] = {
        { "Gig", "Kick", "Gig, take 3, input 1: Kick" },
        { "Gig", "B\xc3\xa4ss \xc3\xa9lodie", "Gig, take 3, input 1: Bass elodie" },
        { "Gig", "\xc3\x9f", "Gig, take 3, input 1: ss" },
        { "Gig", "Stra\xc3\x9f" "e \xc3\x86 \xc5\x92uvre \xc5\x81\xc3\xb3" "d\xc5\xba \xc3\x98", "Gig, take 3, input 1: Strasse AE OEuvre Lodz O" },
        { "Gig", "\xf0\x9f\xa5\x81 Drums \xf0\x9f\x8e\xa4 1", "Gig, take 3, input 1: Drums 1" },
        { "Gig", "\xf0\x9f\x8e\xa4", "Gig, take 3, input 1" },
        { "Gig", "\xe9\xbc\x93", "Gig, take 3, input 1" },
        { "Gig", "\xe3\x83\x9c\xe3\x83\xbc\xe3\x82\xab\xe3\x83\xab Vox", "Gig, take 3, input 1: Vox" },
        { "Gig", "\xe2\x80\x9cZoe\xcc\x88\xe2\x80\x9d \xe2\x80\x93 Git.", "Gig, take 3, input 1: \"Zoe\" - Git." },
        { "F\xc3\xaate", "Ch\xc5\x93ur", "Fete, take 3, input 1: Choeur" },
    };

    const auto folder = bwftest::scratchFolder();

    for (auto& c : cases)
    {
        const auto name = juce::String::fromUTF8 (c.name);
        SCOPED_TRACE (c.description);

        auto stamp = bwftest::stampOf (16, 1, name);
        stamp.project = juce::String::fromUTF8 (c.project);
        const auto file = bwftest::writeFile (folder.getChildFile ("a.wav").getNonexistentSibling(), stamp, 0, 480);

        // The bext chunk's text fields, as bytes: description (256),
        // originator (32), its reference (32), date (10), time (8); the
        // coding history from byte 602.
        const auto bext = bwf::readChunk (file, "bext");
        ASSERT_GT (bext.getSize(), 602u);
        const auto* b = static_cast<const char*> (bext.getData());

        auto field = [&] (size_t from, size_t length) { return std::string (b + from, strnlen (b + from, length)); };

        EXPECT_EQ (field (0, 256), c.description);
        EXPECT_EQ (field (256, 32), "Veltra Recorder");
        EXPECT_EQ (field (288, 32), stamp.takeReference.toStdString());
        EXPECT_EQ (field (320, 10), "2026-12-16");
        EXPECT_EQ (field (330, 8), "21:30:00");

        for (auto [from, length] : { std::pair<size_t, size_t> { 0, 338 }, { 602, bext.getSize() - 602 } })
            for (size_t i = from; i < from + length; ++i)
                EXPECT_LT ((unsigned char) b[i], 0x80) << "byte " << i << " of bext is past ASCII";

        // A reader that takes the bytes as Latin-1 shows the plain text.
        juce::ChildProcess media;
        ASSERT_TRUE (media.start ({ "mediainfo", "--Output=General;%Description%", file.getFullPathName() }));
        EXPECT_EQ (media.readAllProcessOutput().trim(), juce::String (c.description));

        // iXML: the full names, in UTF-8.
        auto xml = juce::parseXML (bwftest::ixmlOf (file));
        ASSERT_NE (xml, nullptr);
        EXPECT_EQ (xml->getChildElementAllSubText ("PROJECT", {}), stamp.project);
        EXPECT_EQ (xml->getChildByName ("TRACK_LIST")->getChildByName ("TRACK")->getChildElementAllSubText ("NAME", {}), name);
        EXPECT_EQ (xml->getChildElementAllSubText ("NOTE", {}),
                   stamp.project + ", take 3, input 1: " + name);

        file.deleteFile();
    }

    folder.deleteRecursively();
}

// A take killed before its end: the recovery mends each file, gives it the
// markers its log kept, and leaves alone a file that was finished (its
// markers already after its audio).
TEST (BroadcastWav, RecoveredFilesGetTheMarkersTheLogKept)
{
    const auto folder = bwftest::scratchFolder();
    const auto first = bwftest::writeFile (folder.getChildFile ("Gig-3_01 Kick.wav"), bwftest::stampOf (16, 1), 0, 48000);
    const auto second = bwftest::writeFile (folder.getChildFile ("Gig-3_02.wav"), bwftest::stampOf (16, 2, {}), 1, 48000);

    // The first one's header says only half of it, as between two updates.
    const auto audioStart = WavFile::audioStart (first);

    {
        juce::FileOutputStream out (first);
        out.setPosition (4);
        out.writeInt ((int) (audioStart + 24000 * 2 - 8));
        out.setPosition (audioStart - 4);
        out.writeInt (24000 * 2);
    }

    // The second one was finished, markers and all.
    ASSERT_TRUE (bwf::appendMarkers (second, { { 5, "done before" } }));

    // The third one was killed while its markers were being appended: half
    // of them reached the file, its sizes were not brought up to date.
    const auto third = bwftest::writeFile (folder.getChildFile ("Gig-3_03.wav"), bwftest::stampOf (16, 3, {}), 2, 48000);

    {
        const auto chunks = bwf::markerChunks ({ { 7, "cut short" }, { 9, "never there" } });
        juce::FileOutputStream out (third);
        out.setPosition (third.getSize());
        out.write (chunks.getData(), chunks.getSize() / 2);
    }

    TakeLog log;
    log.started = juce::Time::getCurrentTime();
    log.device = "a test";
    log.sampleRate = 48000;
    log.bitsPerSample = 16;
    log.files = { { first, 0, true, 0, -1, "Kick" }, { second, 1, true }, { third, 2, true } };
    log.markers = { { 100, juce::Time::getCurrentTime(), "song 3 starts" }, { 40000, juce::Time::getCurrentTime(), "Marker 2" } };
    TakeLogFile logFile;
    ASSERT_TRUE (logFile.create (folder.getChildFile (TakeLog::fileName), log.toText(), log.room()));
    logFile.close();

    const auto note = folder.getChildFile ("settings/TakeInProgress.txt");
    ASSERT_TRUE (takerecovery::writeNote (note, { first, second, third }));
    const auto recovered = takerecovery::recover (note);
    ASSERT_EQ (recovered.size(), 3u);
    EXPECT_EQ (recovered[0].frames, 48000);
    EXPECT_EQ (recovered[1].frames, 48000);
    EXPECT_EQ (recovered[2].frames, 48000) << "what was appended of the markers is no audio";

    EXPECT_EQ (bwf::readMarkers (first), (std::vector<bwf::Marker> { { 100, "song 3 starts" }, { 40000, "Marker 2" } }));
    EXPECT_EQ (bwf::readMarkers (second), (std::vector<bwf::Marker> { { 5, "done before" } }));
    EXPECT_EQ (bwf::readMarkers (third), bwf::readMarkers (first));

    for (auto& file : { first, second, third })
    {
        const auto wav = WavFile::read (file);
        ASSERT_TRUE (wav.opened);
        ASSERT_EQ (wav.samples.size(), 48000u);
        std::string why;
        EXPECT_EQ (testsignal::check (file == first ? 0 : file == second ? 1 : 2, wav.samples.data(), wav.samples.size(),
                                      testsignal::toleranceForBitDepth (16), &why), -1) << why;
    }

    // The log, completed, still lists the markers and the input's name.
    TakeLog completed;
    ASSERT_TRUE (TakeLog::fromText (folder.getChildFile (TakeLog::fileName).loadFileAsString(), folder, completed));
    ASSERT_EQ (completed.markers.size(), 2u);
    EXPECT_EQ (completed.markers[0].label, "song 3 starts");
    EXPECT_EQ (completed.markers[1].position, 40000);
    EXPECT_EQ (completed.files[0].name, "Kick");
    folder.deleteRecursively();
}
