// The sub-folder of a take that must not replace files already there.

#include "logic/TakeFolder.h"
#include "TestHome.h"

#include <gtest/gtest.h>

// And the number of the next take that replaces none: 1 until <prefix>
// is there (a group's first take in empty folders is "Track", as one
// board's is).
TEST (TakeFolder, TheFirstNumberedFolderThatDoesNotExist)
{
    struct Case { const char* what; std::vector<const char*> existing; const char* expected; int next; };
    const Case cases[] = {
        { "nothing yet",                     {},                                     "Track-2", 1 },
        { "the first take there",            { "Track/" },                           "Track-2", 2 },
        { "the next after one",              { "Track/", "Track-2/" },               "Track-3", 3 },
        { "a gap is used first",             { "Track/", "Track-2/", "Track-4/" },   "Track-3", 3 },
        { "a file of that name is taken too", { "Track", "Track-2" },                "Track-3", 3 },
        { "numbered ones without the first", { "Track-2/" },                         "Track-3", 1 },
        { "other prefixes do not count",     { "Take-2/", "Track2/" },               "Track-2", 1 },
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
        EXPECT_EQ (takefolder::nextTakeNumber (root, "Track"), c.next);
        root.deleteRecursively();
    }
}

// Another board's files, downloaded through this one, carry its name.
TEST (TakeFolder, FilesOfAnotherBoardAreDownloadedUnderItsName)
{
    struct Case { const char* file; const char* board; const char* expected; };
    const Case cases[] = {
        { "Track-3_01.wav", "stage", "Track-3_01 stage.wav" },
        { "TakeLog.txt", "stage", "TakeLog stage.txt" },
        { "Track01 stage.wav", "stage", "Track01 stage.wav" },                   // it names its files itself
        { "Track01 Kick stage.wav", "stage", "Track01 Kick stage.wav" },
        { "Track01 stagehand.wav", "stage", "Track01 stagehand stage.wav" },
        { "Track01.wav", "B\xc3\xbchne/links", "Track01 B\xc3\xbchne links.wav" },   // nothing that leaves a folder
        { "Track01.wav", "", "Track01.wav" },
    };

    for (auto& c : cases)
        EXPECT_EQ (takefolder::downloadName (juce::String::fromUTF8 (c.file), juce::String::fromUTF8 (c.board)),
                   juce::String::fromUTF8 (c.expected)) << c.file << " of " << c.board;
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

// Which names in a take's folder are the take's files: every input's file,
// named or not, and the parts a file goes on in; never another take's file
// or a name the recorder does not make. With the take's prefix (as Record
// checks a folder before it records), and without it, from the folder's
// name alone (as the page lists the takes of a recording folder).
TEST (TakeFolder, WhichNamesAreFilesOfATake)
{
    struct Case { const char* name; const char* folder; const char* prefix; bool expected; };
    const Case cases[] = {
        { "Track01.wav",                 "Track",    "Track",   true },
        { "Track12.wav",                 "Track",    "Track",   true },
        { "Track130.wav",                "Track",    "Track",   true },
        { "Track01 Kick.wav",            "Track",    "Track",   true },
        { "Track05 S\xc3\xa4ngerin.wav", "Track",    "Track",   true },
        { "Track03 Vox 1.wav",           "Track",    "Track",   true },
        { "Track01-2.wav",               "Track",    "Track",   true },     // parts on FAT32
        { "Track01-13.wav",              "Track",    "Track",   true },
        { "Track01 Kick-2.wav",          "Track",    "Track",   true },
        { "Track-2_01.wav",              "Track-2",  "Track",   true },
        { "Track-3_01 Kick.wav",         "Track-3",  "Track",   true },
        { "Track-3_02-2.wav",            "Track-3",  "Track",   true },
        { "Track-3_01 Kick-3.wav",       "Track-3",  "Track",   true },
        { "Gig-A01.wav",                 "Gig-A",    "Gig-A",   true },
        { "Track-201.wav",               "Track-2",  "Track-2", true },     // the prefix "Track-2"
        { "Track01.wav",                 "Track0",   "Track0",  false },    // another prefix's file
        { "Track-2_01.wav",              "Track",    "Track",   false },    // another take's file
        { "Track01.wav",                 "Track-2",  "Track",   false },
        { "Track-2_01.wav",              "Track-3",  "Track",   false },
        { "Track-201.wav",               "Track",    "Track",   false },
        { "Track1.wav",                  "Track",    "Track",   false },
        { "Track.wav",                   "Track",    "Track",   false },
        { "Trackxx.wav",                 "Track",    "Track",   false },
        { "Take01.wav",                  "Track",    "Track",   false },
        { "Track01.flac",                "Track",    "Track",   false },
        { "Track01.WAV",                 "Track",    "Track",   false },
        { "Track01.wav.txt",             "Track",    "Track",   false },
        { "Track01-1.wav",               "Track",    "Track",   false },    // the first part has no number
        { "Track01-0.wav",               "Track",    "Track",   false },
        { "Track01-02.wav",              "Track",    "Track",   false },
        { "Track01-.wav",                "Track",    "Track",   false },
        { "Track01-x.wav",               "Track",    "Track",   false },
        { "Track01_2.wav",               "Track",    "Track",   false },
        { "Track01 .wav",                "Track",    "Track",   false },
        { "Track01  Kick.wav",           "Track",    "Track",   false },    // no cleaned name has these
        { "Track01 Kick .wav",           "Track",    "Track",   false },
        { "Track01 K:ck.wav",            "Track",    "Track",   false },
        { "Track01Kick.wav",             "Track",    "Track",   false },
        { "notes.txt",                   "Track",    "Track",   false },
        { ".Track01.wav",                "Track",    "Track",   false },
    };

    for (auto& c : cases)
    {
        const auto name = juce::String (juce::CharPointer_UTF8 (c.name));
        SCOPED_TRACE (juce::String (c.folder) + "/" + name + " (prefix " + c.prefix + ")");
        EXPECT_EQ (takefolder::isTakeFileName (name, c.folder, c.prefix), c.expected);
        EXPECT_EQ (takefolder::isTakeFileName (name, c.folder), c.expected) << "from the folder alone";
    }

    // From the folder's name alone, a folder <prefix>-N holds the files of
    // either of the two prefixes it can have been recorded with.
    struct FolderCase { const char* name; const char* folder; bool expected; };
    const FolderCase byFolder[] = {
        { "Track-2_01.wav",   "Track-2",  true },
        { "Track-201.wav",    "Track-2",  true },
        { "Track-2_01.wav",   "Track-2x", false },
        { "Track01.wav",      "Track-2",  false },
        { "Track-2_01.wav",   "Track",    false },
        { "-2_01.wav",        "-2",       false },
        { "Track01.wav",      "",         false },
    };

    for (auto& c : byFolder)
        EXPECT_EQ (takefolder::isTakeFileName (c.name, c.folder), c.expected) << c.folder << "/" << c.name;
}
