// What a take will be before it starts: what becomes of a folder that holds
// a take, the take's files slot by slot, the part a board that joins its
// group's take again records in, and where the take's first frame is.

#include "engine/TakePlan.h"

#include <gtest/gtest.h>

namespace
{
    juce::StringArray namesOf (const std::vector<juce::File>& files)
    {
        juce::StringArray names;

        for (auto& f : files)
            names.add (f.getFileName());

        return names;
    }

    juce::StringArray lines (const char* text)
    {
        return juce::StringArray::fromTokens (text, "|", "");
    }
}

// A folder holds a take when any of the take's files or its log is there;
// another take's files or the user's own are not the take's. It is then
// refused, left for the next free one, or emptied of the take's files only;
// a late join's next part goes on beside its own files.
TEST (TakePlan, AFolderThatHoldsATakeIsRefusedLeftOrEmptiedOfThatTakeOnly)
{
    using takeplan::FolderUse;
    using takeplan::WhenTaken;

    struct Case
    {
        const char* what;
        const char* folder;
        const char* names;           // '|' between names
        int part;
        WhenTaken whenTaken;
        const char* takeFiles;
        FolderUse expected;
    };

    const Case cases[] = {
        { "an empty folder",                        "Track",   "",                                 1, WhenTaken::refuse,    "",                                  FolderUse::asIs },
        { "the user's own files",                   "Track",   "notes.txt|cover.jpg|Track01.flac", 1, WhenTaken::refuse,    "",                                  FolderUse::asIs },
        { "another take's file moved in",           "Track",   "Track-2_01.wav",                   1, WhenTaken::refuse,    "",                                  FolderUse::asIs },
        { "only a take's log",                      "Track",   "TakeLog.txt",                      1, WhenTaken::refuse,    "TakeLog.txt",                       FolderUse::refused },
        { "an input's named file",                  "Track",   "Track03 Kick.wav|notes.txt",       1, WhenTaken::refuse,    "Track03 Kick.wav",                  FolderUse::refused },
        { "a file's later part alone",              "Track",   "Track01-2.wav",                    1, WhenTaken::refuse,    "Track01-2.wav",                     FolderUse::refused },
        { "a take, the next free one asked",        "Track",   "Track01.wav|TakeLog.txt",          1, WhenTaken::newTake,   "Track01.wav|TakeLog.txt",           FolderUse::nextFree },
        { "a take replaced, the user's file stays", "Track",   "Track01.wav|Track01-2.wav|TakeLog.txt|notes.txt",
                                                                                                   1, WhenTaken::overwrite, "Track01.wav|Track01-2.wav|TakeLog.txt", FolderUse::emptied },
        { "a later take's folder",                  "Track-3", "Track-3_01.wav|Track01.wav",       1, WhenTaken::refuse,    "Track-3_01.wav",                    FolderUse::refused },
        { "a late join beside its own part",        "Track-3", "Track-3_01.wav|TakeLog.txt",       2, WhenTaken::newTake,   "Track-3_01.wav|TakeLog.txt",        FolderUse::asIs },
        { "a late join's third part",               "Track-3", "Track-3_01-2.wav|TakeLog-2.txt",   3, WhenTaken::refuse,    "Track-3_01-2.wav",                  FolderUse::asIs },
        { "a late join where another take is",      "Track-3", "Track-3_01.wav|TakeLog.txt",       1, WhenTaken::newTake,   "Track-3_01.wav|TakeLog.txt",        FolderUse::nextFree },
    };

    for (auto& c : cases)
    {
        SCOPED_TRACE (c.what);
        const auto takeFiles = takeplan::takeFilesAmong (lines (c.names), c.folder, "Track");
        EXPECT_EQ (takeFiles, lines (c.takeFiles));
        EXPECT_EQ (takeplan::folderUse (! takeFiles.isEmpty(), c.part, c.whenTaken), c.expected);
    }
}

// A board that joins its group's take again records in the first part
// number that none of the folder's files carries, whatever put it there
// (its earlier joins, or the parts a FAT32 volume makes); numbers that no
// part has, and names that only hold a '-', count for none.
TEST (TakePlan, ALateJoinRecordsInTheFirstPartNoFileCarries)
{
    struct Case { const char* what; const char* names; int expected; };
    const Case cases[] = {
        { "an empty folder",                    "",                                                   2 },
        { "the take's first part",              "Track-3_01.wav|Track-3_02 Kick.wav|TakeLog.txt",     2 },
        { "a part joined before",               "Track-3_01.wav|Track-3_01-2.wav|TakeLog-2.txt",      3 },
        { "two parts joined before",            "Track-3_01-2.wav|TakeLog-2.txt|Track-3_01-3.wav",    4 },
        { "a FAT32 part of one file only",      "Track-3_01.wav|Track-3_02-2.wav",                    3 },
        { "a part missing below a later one",   "Track-3_01-3.wav|TakeLog-3.txt",                     2 },
        { "a log's part alone",                 "TakeLog-2.txt",                                      3 },
        { "an input's name with a '-'",         "Track-3_01 Kick-Drum.wav|Track-3_01 In-2 L.wav",     2 },
        { "a number too long for a part",       "Track-3_01-1234567.wav",                             2 },
    };

    for (auto& c : cases)
        EXPECT_EQ (takeplan::nextPart (lines (c.names)), c.expected) << c.what;
}

// A take's files slot by slot: channel k always reaches file k, named after
// the take's folder, with the input's name where asked and a group's tag
// before it, in the part a late join records in; its number from its folder.
TEST (TakePlan, ATakesFilesAreNamedSlotBySlotAfterItsFolderNamesAndPart)
{
    struct Case
    {
        const char* what;
        const char* folder;
        std::vector<int> ticked;
        bool namesInFileNames;
        const char* tag;
        int part;
        const char* expected;
        int takeNumber;
    };

    const Case cases[] = {
        { "Record",                               "Track",   { 0, 2 },    false, "",      1, "Track01.wav|Track03.wav",                               1 },
        { "a later take",                         "Track-3", { 0, 1 },    false, "",      1, "Track-3_01.wav|Track-3_02.wav",                         3 },
        { "the inputs' names",                    "Track",   { 0, 1, 2 }, true,  "",      1, "Track01 Kick.wav|Track02.wav|Track03 Snare.wav",        1 },
        { "an input past the names",              "Track",   { 0, 5 },    true,  "",      1, "Track01 Kick.wav|Track06.wav",                          1 },
        { "a group's tag",                        "Track-2", { 0, 1 },    false, "stage", 1, "Track-2_01 stage.wav|Track-2_02 stage.wav",             2 },
        { "a group's tag before the names",       "Track",   { 0, 1 },    true,  "stage", 1, "Track01 stage Kick.wav|Track02 stage.wav",              1 },
        { "a late join's part",                   "Track-3", { 1, 2 },    false, "",      2, "Track-3_02-2.wav|Track-3_03-2.wav",                     3 },
        { "a late join's part with tag and name", "Track-3", { 0 },       true,  "stage", 4, "Track-3_01 stage Kick-4.wav",                           3 },
    };

    const auto recordings = juce::File ("/recordings");

    for (auto& c : cases)
    {
        SCOPED_TRACE (c.what);
        takeplan::Request request;
        request.folder = recordings.getChildFile (c.folder);
        request.prefix = "Track";
        request.ticked.addArray (c.ticked.data(), (int) c.ticked.size());
        request.inputNames = { "Kick", "", "Snare" };
        request.namesInFileNames = c.namesInFileNames;
        request.fileNameTag = c.tag;
        request.part = c.part;

        const auto take = takeplan::take (request);
        EXPECT_EQ (namesOf (take.files), lines (c.expected));
        EXPECT_EQ (take.slotChannels, c.ticked);
        ASSERT_EQ (take.slotNames.size(), c.ticked.size());

        for (size_t k = 0; k < c.ticked.size(); ++k)
        {
            EXPECT_EQ (take.files[k].getParentDirectory(), request.folder);
            EXPECT_EQ (take.slotNames[k], request.inputNames[c.ticked[k]]);
        }

        EXPECT_EQ (take.project, "Track");
        EXPECT_EQ (take.takeNumber, c.takeNumber);
    }
}

// Where a take begins. Record: with the ring's newest frames, at most the
// board's pre-record. A group's take: at the frame its device took in at
// the group's instant, whatever each board's own pre-record, so that every
// board's files hold the same frames (the ring of a board in a group keeps
// more than any board's pre-record); as Record where the device's timing
// is not known yet. A late join: at the frame of its joining.
TEST (TakePlan, EveryBoardOfAGroupsTakeBeginsAtTheInstantsFrameWhateverItsPreRecord)
{
    constexpr double rate = 48000.0;
    constexpr juce::int64 instant = (juce::int64) 1700000000123456, ringEnd = 1000000, instantFrame = ringEnd - 5 * 48000;

    // The ring of a board of a group whose longest pre-record is 10 s.
    const takestart::Ring ring { true, rate, 12 * 48000, ringEnd };

    struct Case
    {
        const char* what;
        int preRecordSeconds;
        std::optional<takeplan::Beginning> at;
        juce::int64 firstFrame, firstSampleMicros, maxPreRecordFrames;
        int framesFromRing;
    };

    const Case cases[] = {
        { "Record, no pre-record",                  0,  std::nullopt,                   -1, -1, 0,      0 },
        { "Record, 2 s kept",                       2,  std::nullopt,                   -1, -1, 96000,  96000 },
        { "Record, 10 s kept",                      10, std::nullopt,                   -1, -1, 480000, 480000 },
        { "a group's take, this board keeps none",  0,  { { instant, instantFrame } },  instantFrame, instant, 0,      240000 },
        { "a group's take, this board keeps 2 s",   2,  { { instant, instantFrame } },  instantFrame, instant, 96000,  240000 },
        { "a group's take, this board keeps 10 s",  10, { { instant, instantFrame } },  instantFrame, instant, 480000, 240000 },
        { "a group's take, the timing not known",   2,  { { instant, -1 } },            -1, -1, 96000,  96000 },
        { "a late join, at its frame",              5,  { { instant + 250000, ringEnd - 100 } }, ringEnd - 100, instant + 250000, 240000, 100 },
    };

    for (auto& c : cases)
    {
        SCOPED_TRACE (c.what);
        takeplan::Request request;
        request.folder = juce::File ("/recordings/Track");
        request.prefix = "Track";
        request.ticked = { 0 };
        request.sampleRate = rate;
        request.preRecordSeconds = c.preRecordSeconds;
        request.at = c.at;

        const auto take = takeplan::take (request);
        EXPECT_EQ (take.firstFrame, c.firstFrame);
        EXPECT_EQ (take.firstSampleMicros, c.firstSampleMicros);
        EXPECT_EQ (take.maxPreRecordFrames, c.maxPreRecordFrames);
        EXPECT_EQ (takestart::fromRing (ring, rate, take.firstFrame, take.maxPreRecordFrames).frames, c.framesFromRing);
    }
}

// A group's take began here: at its beginning, later by the frames the ring
// no longer held; when the command came where its device's timing was not
// known.
TEST (TakePlan, AGroupsTakeBeganAtItsBeginningLaterByWhatTheRingNoLongerHeld)
{
    constexpr juce::int64 instant = (juce::int64) 1700000000123456, now = instant + 3000000;

    struct Case { const char* what; double rate; juce::int64 firstFrame, framesLate, expected; };
    const Case cases[] = {
        { "at its instant",               48000.0, 5000, 0,    instant },
        { "10 ms the ring did not hold",  48000.0, 5000, 480,  instant + 10000 },
        { "at another rate",              44100.0, 5000, 441,  instant + 10000 },
        { "a frame's fraction rounded",   48000.0, 5000, 1,    instant + 21 },
        { "at no known frame",            48000.0, -1,   480,  now },
    };

    for (auto& c : cases)
    {
        RecordingEngine::Take take;
        take.sampleRate = c.rate;
        take.firstFrame = c.firstFrame;
        take.firstSampleMicros = c.firstFrame >= 0 ? instant : -1;
        EXPECT_EQ (takeplan::groupStartMicros (take, c.framesLate, now), c.expected) << c.what;
    }
}
