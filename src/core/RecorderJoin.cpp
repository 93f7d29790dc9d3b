// The recorder core's side of a group's take: where this board's part of it
// begins, for its log and the other boards, and a board that came back
// during the take and joins it late.
#include "core/RecorderCore.h"

#include "logic/GroupRejoin.h"
#include "logic/TakeFolder.h"


juce::String RecorderCore::instantText (juce::int64 micros)
{
    return juce::Time (micros / 1000).formatted ("%H:%M:%S") + juce::String::formatted (".%06d", (int) (micros % 1000000));
}

// Whether a folder holds this board's part of the group's take that began
// at that instant: one of its logs says so.
static bool holdsGroupTake (const juce::File& folder, const juce::String& began)
{
    for (const auto& entry : juce::RangedDirectoryIterator (folder, false, "TakeLog*.txt", juce::File::findFiles))
        if (TakeLog::isFileName (entry.getFile().getFileName()) && entry.getFile().loadFileAsString().contains (began))
            return true;

    return false;
}

// The first part number from 2 that none of the folder's files carries yet.
static int nextPartIn (const juce::File& folder)
{
    juce::StringArray names;

    for (const auto& entry : juce::RangedDirectoryIterator (folder, false, "*-*", juce::File::findFiles))
        names.add (entry.getFile().getFileName());

    return takeplan::nextPart (names);
}

RecorderCore::Result RecorderCore::joinAt (const GroupTake& groupTake)
{
    if (state != TakeState::idle)
        return startTake (WhenTaken::newTake, &groupTake);   // refused, saying why

    resumeFolder = takeFolderFor (takeplan::takeName (takefolder::prefixOf (groupTake.prefix), groupTake.takeNumber));

    // Its files of the take from before stay: this part goes on beside them.
    LateJoin join;

    if (resumeFolder.isDirectory() && holdsGroupTake (resumeFolder, "the group's take began at " + instantText (groupTake.instantMicros)))
        join.part = nextPartIn (resumeFolder);

    const auto result = startTake (WhenTaken::newTake, &groupTake, &join);
    resumeFolder = juce::File();
    return result;
}

// A board that joins its group's take late begins with the frame its device
// takes in now: none while the device's timing is not known yet (it has
// not run for DeviceClock::settledSpanSeconds).
bool RecorderCore::findJoinFrame (LateJoin& join)
{
    join.micros = wallClockMicros();
    const auto frame = deviceFrameAt (join.micros, device.getSampleRate(), device.getDevice()->getInputLatencyInSamples(),
                                      DeviceClock::settledSpanSeconds);
    join.frame = frame.value_or (-1);
    return frame.has_value();
}

// The log of a part that joined late says from when: the wall clock and the
// sample of the group's take its files begin with, and where they are when
// the take's folder held another take.
juce::String RecorderCore::joinedText (const GroupTake& groupTake, const LateJoin& join, const juce::File& folder, double rate) const
{
    const auto name = takeplan::takeName (takefolder::prefixOf (groupTake.prefix), groupTake.takeNumber);
    const auto position = grouprejoin::positionOf (join.micros, groupTake.instantMicros, rate);

    return "the group's take " + name + ", which this board joined late, at " + instantText (join.micros)
           + ", from the take's sample " + juce::String (position) + " (the take began at " + instantText (groupTake.instantMicros)
           + (join.part > 1 ? juce::String ("); its files of the take from before stay beside these")
              : folder.getFileName() != name ? "); in " + folder.getFileName() + ", as " + name + " holds another take here"
                                             : juce::String (")"));
}

// A group's take began here: where this board's part begins in it (later
// than the take's instant where its ring held no more, or where it joined
// late), for its log, every client and the other boards.
void RecorderCore::noteGroupStart (const GroupTake& groupTake, const RecordingEngine::Take& take, const LateJoin* join)
{
    const auto late = engine.getFramesLate();
    groupTakeStartMicros = takeplan::groupStartMicros (take, late, wallClockMicros());
    runningGroupTake = groupTake;

    // What the ring could not give, or where it joined, for every client and the other boards to show.
    if (join != nullptr)
        groupStartNote = "began " + juce::String ((double) (groupTakeStartMicros - groupTake.instantMicros) * 1.0e-6, 1)
                         + " s into the take, at " + instantText (groupTakeStartMicros).substring (0, 8) + " (the take's sample "
                         + juce::String (grouprejoin::positionOf (groupTakeStartMicros, groupTake.instantMicros, take.sampleRate))
                         + "): it came back during the take";
    else if (take.firstFrame < 0)
        groupStartNote = "began when the command came (its device's timing was not known yet)";
    else if (late > 0)
        groupStartNote = "began " + juce::String ((double) late / take.sampleRate, 3) + " s after the take's instant (its ring held no more)";

    takeLog.board = groupTake.board.substring (0, 120) + "; the group's take began at " + instantText (groupTake.instantMicros)
                    + (take.firstFrame < 0 ? juce::String ("; this board began when the command came (its device's timing was not known yet)")
                       : late > 0 ? "; this board began " + juce::String ((double) late / take.sampleRate, 3) + " s later (its ring held no more)"
                                  : juce::String());
    engine.updateLog (takeLog);
}
