#pragma once

#include "engine/RecordingEngine.h"

#include <optional>

//==============================================================================
// What a take will be before it starts, as pure functions: what becomes of
// a folder that holds a take, the take's files slot by slot, the part a board
// that joins its group's take again records in, and where the take's first
// frame is. The recorder core plans its take with them and starts the
// engine with the plan.
namespace takeplan
{
    // What Record does when the take's folder already holds a take.
    enum class WhenTaken
    {
        refuse,       // refused, with the files: the client asks its user
        overwrite,    // that take's files and log are deleted first
        newTake       // into the first free <prefix>-2, <prefix>-3, ...
    };

    // The folder of take `number` of a prefix: "Track", "Track-3".
    juce::String takeName (const juce::String& prefix, int number);

    // Of the names of the files in the take folder `folderName`, those of a
    // take of `prefix`: its recordings, whatever inputs they came from, their
    // parts, and its log.
    juce::StringArray takeFilesAmong (const juce::StringArray& names, const juce::String& folderName, const juce::String& prefix);

    // What becomes of the folder a take is to go into.
    enum class FolderUse
    {
        asIs,       // it holds no take, or a late join's next part goes on beside its own
        refused,    // the client asks its user first
        nextFree,   // the take goes into the first free <prefix>-N instead
        emptied     // the take's files there are deleted first
    };

    FolderUse folderUse (bool holdsTake, int part, WhenTaken);

    // The first part number from 2 that none of a folder's files carries yet
    // (Track-3_01-2.wav, TakeLog-2.txt; also the parts a FAT32 volume makes):
    // where a board that joins its group's take again goes on.
    int nextPart (const juce::StringArray& fileNames);

    // Where a take begins: a group's instant, or the moment a board joined
    // its group's take late, and the device's frame then.
    struct Beginning
    {
        juce::int64 micros = -1;    // on the wall clock, microseconds since 1970
        juce::int64 frame = -1;     // -1: the device's timing is not known yet
    };

    // What a take is asked to be.
    struct Request
    {
        juce::File folder;
        juce::String prefix;              // as takefolder::prefixOf() gives it
        juce::Array<int> ticked;          // the inputs, from 0
        juce::StringArray inputNames;     // the user's, by input; may be shorter than the inputs
        bool namesInFileNames = false;    // "Track01 Kick.wav"
        juce::String fileNameTag;         // a group's, before the input's name: "Track01 stage Kick.wav"
        int part = 1;                     // a late join's: "Track01-2.wav"
        double sampleRate = 48000.0;
        int preRecordSeconds = 0;
        std::optional<Beginning> at;      // none: as Record begins
    };

    // The take's files slot by slot with their inputs and names, its prefix
    // and number, and where it begins: at the frame of its beginning where
    // the device's timing is known, whatever this board's pre-record (every
    // board of a group takes the same frames), else as Record begins, with
    // the ring's newest frames, at most the pre-record's. What the device
    // and the disk say is the caller's to add.
    RecordingEngine::Take take (const Request&);

    // A group's take began here: its first sample on the wall clock, later
    // than its beginning by the frames the pre-record ring no longer held;
    // `nowMicros` where the take began at no known frame.
    juce::int64 groupStartMicros (const RecordingEngine::Take&, juce::int64 framesLate, juce::int64 nowMicros);
}
