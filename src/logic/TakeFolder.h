#pragma once

#include <juce_core/juce_core.h>

// Where a take's files go: the sub-folder <prefix> of the recording folder,
// or, when a take must not replace files that are there, the first of
// <prefix>-2, <prefix>-3, ... that does not exist yet. The files are named
// after their folder, so that no two takes have files of one name.
namespace takefolder
{
    // What a prefix may hold, as the window's prefix editor allows it:
    // nothing that could leave the recording folder.
    constexpr int maxPrefixLength = 20;
    inline const char* const prefixCharacters = "ABCDEFGHIJKLMNOPQRSTUVWXYZabcdefghijklmnopqrstuvwxyz0123456789-_";

    // The prefix a take is recorded under where none is set, as the window,
    // the core, the engine and the group start.
    inline const char* const defaultPrefix = "Track";

    // The prefix a take is recorded under: `prefix`, or defaultPrefix where
    // it is empty.
    juce::String prefixOf (const juce::String& prefix);

    juce::File firstFree (const juce::File& recordingFolder, const juce::String& prefix);

    // The number of the next take of a prefix, as a take that must not
    // replace another is numbered: 1 while <prefix> is not there, else the
    // number of firstFree().
    int nextTakeNumber (const juce::File& recordingFolder, const juce::String& prefix);

    // The take's number: 1 in the folder <prefix>, N in <prefix>-N.
    int takeNumber (const juce::String& folderName, const juce::String& prefix);

    // Input `channel`'s file (from 0) in the take's folder: "Track01.wav" in
    // <prefix>, "Track-2_01.wav" in <prefix>-2; with `inputName` after the
    // number when given: "Track01 Kick.wav" (see cleanName()).
    juce::String fileName (const juce::String& folderName, const juce::String& prefix, int channel,
                           const juce::String& inputName = {});

    // True for a name fileName() gives in that folder, whatever the input's
    // name, and for the parts such a file goes on in on a volume that limits
    // a file's size ("Track01-2.wav", "Track01 Kick-2.wav", see
    // RecordingEngine::partFile()).
    bool isTakeFileName (const juce::String& name, const juce::String& folderName, const juce::String& prefix);

    // The same for a take's folder whatever prefix it was recorded with:
    // <folder> holds the files of the prefix <folder>, and <prefix>-N also
    // those of the prefix before "-N".
    bool isTakeFileName (const juce::String& name, const juce::String& folderName);

    // An input's name as a file name may hold it: letters, digits, space, '-'
    // and '_' only, single spaces, none at either end.
    juce::String cleanName (const juce::String& inputName);

    // A file of another board's take as it is downloaded through this one:
    // with the board's name before the extension ("Track-3_01 stage.wav",
    // "TakeLog stage.txt"), so that the same take's files of several boards
    // never take each other's names; as it is where the name is in it
    // already (the board names its files).
    juce::String downloadName (const juce::String& fileName, const juce::String& board);

    // What an input's name may be: at most maxInputNameLength characters of
    // one line, no space at either end; an empty name is no name.
    constexpr int maxInputNameLength = 32;
    juce::String inputName (const juce::String& typed);
}
