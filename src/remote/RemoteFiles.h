#pragma once

#include "engine/TakeFiles.h"

#include <juce_core/juce_core.h>

#include <cstdint>
#include <ctime>
#include <string>
#include <vector>

// What the page may see of the disk, read on the page server's threads
// (never on the message thread): the folders it may choose the recording
// folder from, and the takes in the recording folder with their files.
//
// Nothing from the network becomes a path as it is: a folder is chosen as a
// place (an index into the list the user allowed in the settings) and the
// names of its sub-folders, each one checked, and the real path that results
// must lie inside the real path of the place. A file is named by its take's
// folder and its own name, both checked; it is opened through the recording
// folder without following a symbolic link at either step.
namespace remote
{
    //==============================================================================
    // The places the page may choose a recording folder under, as the settings
    // hold them: absolute paths separated by ':' (as in PATH).
    juce::StringArray placesFromSetting (const juce::String& value);
    juce::String placesSetting (const juce::StringArray& places);

    // A folder the page chose: its real path, or why it cannot be chosen.
    struct ChosenFolder
    {
        std::string path;             // empty when refused
        std::string problem;
        int place = -1;
        std::string sub;              // sub-folder names, '/' between them
    };

    // Maps a choice from the page (the place's index as text, and the names
    // of sub-folders below it, '/' between them) back to a folder that exists.
    ChosenFolder chooseFolder (const std::vector<std::string>& places, const std::string& placeText, const std::string& sub);

    // The sub-folders of a folder (none hidden, no symbolic links), sorted;
    // at most maxListedFolders.
    std::vector<std::string> subFolders (const std::string& realPath);
    constexpr size_t maxListedFolders = 500;

    //==============================================================================
    // The takes and their files (see TakeFiles.h).
    using takefiles::BusyTake;
    using takefiles::TakeFile;
    using takefiles::isTakeFileName;
    using takefiles::isTakeName;
    using takefiles::maxListedTakes;
    using takefiles::openTakeFile;
    using takefiles::takeNameCharacters;
    using takefiles::takesJson;
}
