// The walk over a WAV file's chunks, on small files made by hand: whole ones,
// ones cut short, odd sizes with their pad byte, RF64 with ds64, no audio.

#include "TestHome.h"
#include "engine/WavChunks.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <string>
#include <vector>

namespace
{
    // A file's bytes, built chunk by chunk.
    struct Bytes
    {
        std::string data;

        // Takes exactly four characters, so a shorter id needs its trailing space, as in "fmt ".
        Bytes& text (const char* id)               { data.append (id, 4); return *this; }
        // Lowest byte first, as RIFF stores its numbers: 1000 (0x3e8) becomes e8 03 00 00.
        Bytes& u32 (juce::uint32 v)
        {
            for (int i = 0; i < 4; ++i)
                data.push_back ((char) ((v >> (8 * i)) & 0xff));

            return *this;
        }
        // The low half goes first, which keeps all eight bytes in little-endian order.
        Bytes& u64 (juce::uint64 v)                { return u32 ((juce::uint32) v).u32 ((juce::uint32) (v >> 32)); }
        Bytes& fill (size_t n, char c = 0)         { data.append (n, c); return *this; }

        // A chunk with `bodyBytes` of body (and the pad byte an odd size
        // needs when `pad`), declaring `declared` (the body's size unless
        // given).
        Bytes& chunk (const char* id, size_t bodyBytes, bool pad = true, juce::int64 declared = -1)
        {
            // The declared size goes only into the header; the body written is bodyBytes long
            // either way. That lets a case declare 8 over 12 bytes, or 0xffffffff over 1000.
            text (id).u32 ((juce::uint32) (declared >= 0 ? (juce::uint64) declared : bodyBytes)).fill (bodyBytes, 'x');
            // The pad follows the real body's length, not the declared one, and is not counted in
            // the header's size.
            return pad && (bodyBytes & 1) != 0 ? fill (1) : *this;
        }

        // n must not exceed the bytes built so far, or the unsigned subtraction wraps round.
        Bytes& cut (size_t n)                      { data.resize (data.size() - n); return *this; }
    };

    // The form's size is left at 0 in every case, and chains are still expected to be whole, so
    // the walk must not take the file's end from it. These 12 bytes put the first chunk at 12.
    Bytes riff (const char* form = "RIFF")
    {
        Bytes b;
        return b.text (form).u32 (0).text ("WAVE");
    }

    struct Expected
    {
        const char* id;
        // The position is that of the chunk's header, not its body, which begins 8 bytes later.
        // The size is without the pad byte.
        juce::int64 position, size;
        // Whether the file has the whole body; a missing pad byte alone does not make this false.
        bool held;
    };

    struct Case
    {
        const char* what;
        Bytes bytes;
        bool readable;
        std::vector<Expected> chunks;
        bool wholeChain, rf64;
        // -1 where the file has no ds64 chunk.
        juce::int64 ds64DataSize;
    };

    std::vector<Case> cases()
    {
        // Each position is the last one plus 8, the size and any pad: "bext" of 3 at 12 puts the
        // next at 12 + 8 + 3 + 1 = 24. The chain is whole only if it ends at the file's end:
        // declaring 8 of 12 bytes leaves 4 over, too few for a header. In ds64 the second 64-bit
        // number is the data's size, so 72 + 8 + 1000 = 1080 is where "cue " is found.
        return {
            { "a whole file", riff().chunk ("JUNK", 52).chunk ("fmt ", 16).chunk ("data", 8), true,
              { { "JUNK", 12, 52, true }, { "fmt ", 72, 16, true }, { "data", 96, 8, true } }, true, false, -1 },

            { "its audio cut short", riff().chunk ("fmt ", 16).chunk ("data", 100).cut (90), true,
              { { "fmt ", 12, 16, true }, { "data", 36, 100, false } }, false, false, -1 },

            { "a header that declares less than follows", riff().chunk ("fmt ", 16).chunk ("data", 12, true, 8), true,
              { { "fmt ", 12, 16, true }, { "data", 36, 8, true } }, false, false, -1 },

            { "cut in a chunk's header", riff().chunk ("fmt ", 16).chunk ("data", 8).text ("cue "), true,
              { { "fmt ", 12, 16, true }, { "data", 36, 8, true } }, false, false, -1 },

            { "an odd size with its pad byte", riff().chunk ("bext", 3).chunk ("fmt ", 16).chunk ("data", 5), true,
              { { "bext", 12, 3, true }, { "fmt ", 24, 16, true }, { "data", 48, 5, true } }, true, false, -1 },

            { "an odd size at the end without its pad byte", riff().chunk ("fmt ", 16).chunk ("data", 5, false), true,
              { { "fmt ", 12, 16, true }, { "data", 36, 5, true } }, false, false, -1 },

            { "RF64: the data's size from ds64, and the markers after it",
              riff ("RF64").text ("ds64").u32 (28).u64 (1100).u64 (1000).u64 (500).u32 (0)
                  .chunk ("fmt ", 16).chunk ("data", 1000, true, 0xffffffffLL).chunk ("cue ", 28), true,
              { { "ds64", 12, 28, true }, { "fmt ", 48, 16, true }, { "data", 72, 1000, true }, { "cue ", 1080, 28, true } },
              true, true, 1000 },

            { "RF64 with no ds64: the data's size as its header says",
              riff ("RF64").chunk ("JUNK", 28).chunk ("fmt ", 16).chunk ("data", 10, true, 0xffffffffLL), true,
              { { "JUNK", 12, 28, true }, { "fmt ", 48, 16, true }, { "data", 72, 0xffffffffLL, false } }, false, true, -1 },

            { "no data chunk", riff().chunk ("JUNK", 52).chunk ("fmt ", 16), true,
              { { "JUNK", 12, 52, true }, { "fmt ", 72, 16, true } }, true, false, -1 },

            { "no chunk at all", riff(), true, {}, false, false, -1 },
            { "not a WAVE file", riff ("RIFX").chunk ("fmt ", 16), false, {}, false, false, -1 },
            { "shorter than a RIFF header", riff().cut (1), false, {}, false, false, -1 },
        };
    }

    void expectChunks (const WavChunks& got, const Case& c)
    {
        // Must come before the loop, which indexes both lists by the same i. A failure here leaves
        // only this helper, and the calling test goes on.
        ASSERT_EQ (got.chunks.size(), c.chunks.size());

        for (size_t i = 0; i < c.chunks.size(); ++i)
        {
            SCOPED_TRACE (c.chunks[i].id);
            EXPECT_EQ (got.chunks[i].id, juce::String (c.chunks[i].id));
            EXPECT_EQ (got.chunks[i].position, c.chunks[i].position);
            EXPECT_EQ (got.chunks[i].size, c.chunks[i].size);
            EXPECT_EQ (got.holds (got.chunks[i]), c.chunks[i].held);
        }

        EXPECT_EQ (got.wholeChain, c.wholeChain);
        EXPECT_EQ (got.rf64, c.rf64);
        EXPECT_EQ (got.ds64DataSize, c.ds64DataSize);
        // 12 holds because the one case with a ds64 has it as its first chunk.
        EXPECT_EQ (got.ds64, c.ds64DataSize >= 0 ? 12 : -1);
        EXPECT_EQ (got.find ("data") != nullptr,
                   std::any_of (c.chunks.begin(), c.chunks.end(), [] (auto& e) { return juce::String (e.id) == "data"; }));
    }
}

TEST (WavChunks, EveryChunkIsFoundWithItsPlaceAndSizeAlsoInFilesCutShort)
{
    // A folder left by an earlier run is passed over for a new name, so old files cannot mix with
    // these.
    const auto folder = juce::File (testhome::home()).getChildFile ("chunks").getNonexistentSibling();
    ASSERT_TRUE (folder.createDirectory());
    int n = 0;

    for (auto& c : cases())
    {
        SCOPED_TRACE (c.what);

        // From a file on disk, and from the same bytes in memory.
        const auto file = folder.getChildFile ("case" + juce::String (++n) + ".wav");
        ASSERT_TRUE (file.replaceWithData (c.bytes.data.data(), c.bytes.data.size()));
        WavChunks fromFile, fromMemory;
        // The false keeps the stream from copying the bytes, so c must outlive it.
        juce::MemoryInputStream in (c.bytes.data.data(), c.bytes.data.size(), false);

        ASSERT_EQ (WavChunks::read (file, fromFile), c.readable);
        ASSERT_EQ (WavChunks::read (in, (juce::int64) c.bytes.data.size(), fromMemory), c.readable);

        // After a refused read only the return value is checked, not what the result holds.
        if (! c.readable)
            continue;

        EXPECT_EQ (fromFile.length, (juce::int64) c.bytes.data.size());
        expectChunks (fromFile, c);
        expectChunks (fromMemory, c);
    }

    WavChunks none;
    EXPECT_FALSE (WavChunks::read (folder.getChildFile ("none.wav"), none));
}

TEST (WavChunks, AListsChunksAreWalkedAsTheFilesOwn)
{
    // LIST adtl's body: its form, a labl of odd size with its pad byte, one
    // whose size reaches past the body.
    Bytes body;
    // The first labl takes 8 + 7 + 1 bytes from 4 to 20. The second has 6 bytes, ending the body
    // at 34, but declares 40, which would reach 20 + 8 + 40 = 68.
    body.text ("adtl").chunk ("labl", 7).chunk ("labl", 6, true, 40);
    juce::MemoryInputStream in (body.data.data(), body.data.size(), false);
    // Begins as true so that the false expected below can only come from the call.
    bool whole = true;
    // Starting at 4 steps over the form "adtl", which is no chunk.
    const auto chunks = WavChunks::list (in, 4, (juce::int64) body.data.size(), &whole);

    ASSERT_EQ (chunks.size(), 2u);
    EXPECT_EQ (chunks[0].position, 4);
    EXPECT_EQ (chunks[0].size, 7);
    EXPECT_EQ (chunks[0].next(), 20);
    EXPECT_EQ (chunks[1].position, 20);
    // The size stays as declared, not trimmed to the 6 bytes there are; whole is what tells of the
    // shortfall.
    EXPECT_EQ (chunks[1].size, 40);
    EXPECT_FALSE (whole);
}
