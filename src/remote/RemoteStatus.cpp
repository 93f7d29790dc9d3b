/*
 * Turns one status of the recorder into the JSON text that the page's streams and status requests
 * get. The object is built from scratch on each call, in the order the fields are set here: the
 * take and its inputs at the top level, then "setup" with the choices and settings, then "boards"
 * with the group and its members. The status itself is not changed. The property names are what a
 * reader looks values up by, so renaming one here means changing its readers too.
 */
#include "RemoteStatus.h"

#include "PreRecord.h"

#include <cmath>

juce::String RemoteStatus::toJson() const
{
    auto* o = new juce::DynamicObject();
    // root shares ownership of the object by reference count and frees it at the end; o stays
    // usable because root lives as long as the function.
    juce::var root (o);

    o->setProperty ("takeRunning", takeRunning);
    o->setProperty ("canRecord", canRecord);
    o->setProperty ("finalising", finalising);
    o->setProperty ("device", device);
    o->setProperty ("sampleRate", sampleRate);
    o->setProperty ("bits", bits);
    o->setProperty ("prefix", prefix);
    o->setProperty ("elapsed", elapsed);
    o->setProperty ("takeWhere", takeWhere);
    o->setProperty ("takeProblem", takeProblem);
    o->setProperty ("diskSpace", diskSpace);
    o->setProperty ("timeRemaining", timeRemaining);
    o->setProperty ("spaceOccupied", spaceOccupied);
    o->setProperty ("samplesRecorded", samplesRecorded);
    o->setProperty ("dropouts", dropouts);
    o->setProperty ("suspectedDropouts", suspectedDropouts);
    o->setProperty ("markers", markers);
    o->setProperty ("lastMarker", lastMarker);
    o->setProperty ("timeShort", timeShort);
    o->setProperty ("buffer", buffer);
    o->setProperty ("bufferWarning", bufferWarning);
    o->setProperty ("gaps", gaps);

    juce::Array<juce::var> gapLines;

    for (auto& g : gapList)
        gapLines.add (g);

    // A var made from an array holds a copy, so an array has to be filled before it is set; lines
    // added later would not reach the JSON. The same goes for the arrays below.
    o->setProperty ("gapList", gapLines);

    // One array per property instead of one object per input: entry i of each of the five belongs
    // to the same input, so the loop must add to all of them on every pass.
    juce::Array<juce::var> ticks, meters, names, peaks, overs;

    for (auto& c : channels)
    {
        ticks.add (c.ticked);
        // Three decimals are kept, which shortens a text that is sent often: 0.12345 becomes
        // 123.45, rounds to 123 and goes out as 0.123. The peaks are treated alike.
        meters.add (std::round (c.meter * 1000.0f) / 1000.0f);
        names.add (c.name);
        peaks.add (std::round (c.peak * 1000.0f) / 1000.0f);
        overs.add (c.over);
    }

    o->setProperty ("waitingForDevice", waitingForDevice);
    o->setProperty ("ticked", ticks);
    o->setProperty ("meters", meters);
    o->setProperty ("names", names);
    o->setProperty ("peaks", peaks);
    o->setProperty ("overs", overs);

    juce::Array<juce::var> deviceItems, rates, preRecordChoices;

    for (auto& d : devices)
        deviceItems.add (d);

    for (auto r : sampleRates)
        rates.add (r);

    // The choices come from the same list the recorder's code defines, so the page needs no copy
    // of it.
    for (auto seconds : prerecord::choices)
        preRecordChoices.add (seconds);

    auto* setup = new juce::DynamicObject();
    setup->setProperty ("devices", deviceItems);
    setup->setProperty ("deviceListNote", deviceListNote);
    setup->setProperty ("rates", rates);
    setup->setProperty ("rate", rate);
    // The same name as at the top level but another field: there it is bits, here bitsPerSample.
    setup->setProperty ("bits", bitsPerSample);
    setup->setProperty ("preRecordChoices", preRecordChoices);
    setup->setProperty ("preRecord", preRecordSeconds);
    setup->setProperty ("preRecordCost", preRecordCost);
    setup->setProperty ("preRecordFits", preRecordFits);
    setup->setProperty ("keepRecording", keepRecording);
    setup->setProperty ("keepRecordingForRun", keepRecordingForRun);
    setup->setProperty ("bufferSize", bufferSize);
    setup->setProperty ("cardCheckRunning", cardCheckRunning);
    setup->setProperty ("cardCheck", cardCheck);
    setup->setProperty ("cardKeepsUp", cardKeepsUp);
    setup->setProperty ("folder", folder);
    setup->setProperty ("folderProblem", folderProblem);
    setup->setProperty ("namesInFileNames", namesInFileNames);
    // From here the enclosing object owns setup, as it does the boards' object at the end.
    o->setProperty ("setup", juce::var (setup));

    juce::Array<juce::var> others;

    // This board's own entry goes into the list as well, marked by "self"; telling it apart is
    // left to the reader.
    for (auto& b : boards)
    {
        auto* board = new juce::DynamicObject();
        board->setProperty ("id", b.id);
        board->setProperty ("name", b.name);
        board->setProperty ("address", b.address);
        board->setProperty ("port", b.port);
        board->setProperty ("state", b.state);
        board->setProperty ("inputs", b.inputs);
        board->setProperty ("self", b.self);
        board->setProperty ("inGroup", b.inGroup);
        board->setProperty ("otherGroup", b.otherGroup);
        board->setProperty ("answering", b.answering);
        board->setProperty ("lastSeen", b.lastSeen);
        board->setProperty ("device", b.device);
        board->setProperty ("elapsed", b.elapsed);
        board->setProperty ("timeLeft", b.timeLeft);
        board->setProperty ("gaps", b.gaps);
        board->setProperty ("take", b.take);
        board->setProperty ("dropouts", b.dropouts);
        board->setProperty ("clock", b.clock);
        board->setProperty ("clockCheck", b.clockCheck);
        board->setProperty ("clockWarning", b.clockWarning);
        board->setProperty ("problem", b.problem);
        board->setProperty ("startNote", b.startNote);

        juce::Array<juce::var> levels;

        // Unlike the inputs' meters above, these levels are passed on as they came, without
        // rounding.
        for (auto m : b.meters)
            levels.add (m);

        board->setProperty ("meters", levels);
        others.add (juce::var (board));
    }

    // "boards" is an object and not the list itself: the entries are under "list", beside what
    // concerns this board and its group as a whole.
    auto* network = new juce::DynamicObject();
    network->setProperty ("name", boardName);
    network->setProperty ("problem", boardsProblem);
    network->setProperty ("groupId", groupId);
    network->setProperty ("joinCode", joinCode);
    network->setProperty ("boardNameInFileNames", boardNameInFileNames);
    network->setProperty ("list", others);
    network->setProperty ("summary", groupSummary);
    network->setProperty ("stopNote", groupStopNote);
    o->setProperty ("boards", juce::var (network));
    // True puts everything on one line. The streams send this text as a single "data: " line ended
    // by an empty one, so a line break inside it would cut the event apart.
    return juce::JSON::toString (root, true);
}
