// The sub-folder of a take that must not replace files already there.

#include "TakeFolder.h"
#include "TestHome.h"

#include <gtest/gtest.h>

TEST (TakeFolder, TheFirstNumberedFolderThatDoesNotExist)
{
    struct Case { const char* what; std::vector<const char*> existing; const char* expected; };
    const Case cases[] = {
        { "nothing numbered yet",            {},                          "Track-2" },
        { "the next after one",              { "Track-2/" },              "Track-3" },
        { "a gap is used first",             { "Track-2/", "Track-4/" },  "Track-3" },
        { "a file of that name is taken too", { "Track-2" },              "Track-3" },
        { "other prefixes do not count",     { "Take-2/", "Track2/" },    "Track-2" },
    };

    for (auto& c : cases)
    {
        SCOPED_TRACE (c.what);
        const auto root = juce::File (testhome::home()).getChildFile ("takes").getNonexistentSibling();
        ASSERT_TRUE (root.createDirectory().wasOk());

        for (juce::String name : c.existing)
        {
            if (name.endsWith ("/"))
                ASSERT_TRUE (root.getChildFile (name.dropLastCharacters (1)).createDirectory().wasOk());
            else
                ASSERT_TRUE (root.getChildFile (name).create().wasOk());
        }

        EXPECT_EQ (takefolder::firstFree (root, "Track"), root.getChildFile (c.expected));
        root.deleteRecursively();
    }
}

// A take's file names: after the folder for a later take, with the input's
// name (cleaned) when asked for; the folder's take number; and which names
// in a folder belong to a take.
TEST (TakeFolder, FileNamesTakeNumbersAndInputNames)
{
    struct Case { const char* folder; int channel; const char* name; const char* expected; int take; };
    const Case cases[] = {
        { "Track",    0,  "",                 "Track01.wav",              1 },
        { "Track",    11, "",                 "Track12.wav",              1 },
        { "Track-2",  0,  "",                 "Track-2_01.wav",           2 },
        { "Track",    0,  "Kick",             "Track01 Kick.wav",         1 },
        { "Track-13", 2,  "Vox 1",            "Track-13_03 Vox 1.wav",    13 },
        { "Track",    3,  "../../etc/x:y*",   "Track04 etc x y.wav",      1 },
        { "Track",    3,  "  Gtr\t(amp)  ",   "Track04 Gtr amp.wav",      1 },
        { "Track",    4,  "S\xc3\xa4ngerin",  "Track05 S\xc3\xa4ngerin.wav", 1 },
        { "Track",    5,  "///",              "Track06.wav",              1 },
        // Letters of any script stay; emoji, symbols and marks do not.
        { "Track",    6,  "Bass \xf0\x9f\x8e\xb8", "Track07 Bass.wav",   1 },
        { "Track",    7,  "\xe2\x9d\xa4 Vox\xe2\x84\xa2 \xc3\x97 2", "Track08 Vox 2.wav", 1 },
        { "Track",    8,  "\xd0\x96\xd0\xb5\xd0\xbd\xd1\x8f \xe6\xbc\xa2\xe5\xad\x97", "Track09 \xd0\x96\xd0\xb5\xd0\xbd\xd1\x8f \xe6\xbc\xa2\xe5\xad\x97.wav", 1 },
        { "Track",    9,  "\xf0\x9f\xa5\x81\xf0\x9f\xa5\x81", "Track10.wav", 1 },
    };

    for (auto& c : cases)
    {
        const auto name = juce::String (juce::CharPointer_UTF8 (c.name));
        SCOPED_TRACE (c.expected);
        const auto file = takefolder::fileName (c.folder, "Track", c.channel, name);
        EXPECT_EQ (file, juce::String (juce::CharPointer_UTF8 (c.expected)));
        EXPECT_EQ (takefolder::takeNumber (c.folder, "Track"), c.take);
        EXPECT_TRUE (takefolder::isTakeFileName (file, c.folder, "Track"));
    }

    for (auto* other : { "Track1.wav", "Track01.flac", "Trackxx.wav", "Take01.wav", "Track-2_01.wav", "notes.txt" })
        EXPECT_FALSE (takefolder::isTakeFileName (other, "Track", "Track")) << other;

    EXPECT_EQ (takefolder::takeNumber ("Track-x", "Track"), 1);
    EXPECT_EQ (takefolder::inputName ("  Vox\n1\t "), "Vox 1");
    EXPECT_EQ (takefolder::inputName (juce::String::repeatedString ("x", 40)).length(), takefolder::maxInputNameLength);
}
