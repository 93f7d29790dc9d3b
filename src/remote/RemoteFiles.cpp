/*
 * Turns the folder choices of the remote page into real paths and holds them to a list of
 * permitted places. Settings text becomes that list and goes back to text; a request then names a
 * place by its index and a folder below it by relative text. The text is checked first, then both
 * paths are resolved on disk and compared, and a refusal carries its reason. Listing works on a
 * path that is already resolved, one level deep.
 */
#include "remote/RemoteFiles.h"

#include "logic/StatusText.h"
#include "logic/TakeFolder.h"
#include "engine/TakeLog.h"

#include <algorithm>
#include <cerrno>
#include <climits>
#include <cstdlib>
#include <cstring>

#include <dirent.h>
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

namespace remote
{
namespace
{
    const std::string outsideReason = "This folder is not inside the places the page may choose from.";

    // Empty when the path cannot be resolved. Links and ".." are gone from the result, so two
    // results can be compared as text.
    std::string realPathOf (const std::string& path)
    {
        char resolved[PATH_MAX];
        return ::realpath (path.c_str(), resolved) != nullptr ? std::string (resolved) : std::string();
    }

    bool isInside (const std::string& path, const std::string& root)
    {
        if (path == root)
            return true;

        // The closing slash keeps siblings out: with root "/srv/rec", the path "/srv/recordings"
        // does not begin with "/srv/rec/". Root "/" already ends in one, and "//" would match no
        // resolved path.
        const auto prefix = root == "/" ? root : root + "/";
        return path.compare (0, prefix.size(), prefix) == 0;
    }

    using takefiles::Fd;
    using takefiles::namesIn;
    using takefiles::statNoFollow;
}

//==============================================================================
juce::StringArray placesFromSetting (const juce::String& value)
{
    juce::StringArray places;

    // Order is kept, while relative entries and repeats drop out: " /a:b:/a" gives just "/a".
    for (auto& p : juce::StringArray::fromTokens (value, ":", ""))
    {
        const auto path = p.trim();

        if (path.startsWithChar ('/'))
            places.addIfNotAlreadyThere (path);
    }

    return places;
}

juce::String placesSetting (const juce::StringArray& places)
{
    return places.joinIntoString (":");
}

ChosenFolder chooseFolder (const std::vector<std::string>& places, const std::string& placeText, const std::string& sub)
{
    ChosenFolder chosen;
    // Clears the path, so a refusal never carries one, though place and sub may already be filled
    // in.
    auto refuse = [&chosen] (const std::string& why) { chosen.path.clear(); chosen.problem = why; return chosen; };

    // Digits alone rule out a negative index, and three of them at most keep atoi within range.
    if (placeText.empty() || placeText.size() > 3
        || ! std::all_of (placeText.begin(), placeText.end(), [] (char c) { return c >= '0' && c <= '9'; }))
        return refuse (outsideReason);

    chosen.place = std::atoi (placeText.c_str());

    if (chosen.place >= (int) places.size())
        return refuse (outsideReason);

    // Names of sub-folders, each one a name: nothing empty, hidden, "." or
    // "..", no NUL, and UTF-8 as the names the page is offered.
    if (sub.size() > 4096 || sub.find ('\0') != std::string::npos
        || ! juce::CharPointer_UTF8::isValidString (sub.data(), (int) sub.size()))
        return refuse (outsideReason);

    // "a/b" yields "a", then "b", and ends with start at 4. The <= matters for "a/": start reaches
    // 2, the size, and the empty last name is refused.
    for (size_t start = 0; ! sub.empty() && start <= sub.size();)
    {
        const auto end = std::min (sub.find ('/', start), sub.size());
        const auto name = sub.substr (start, end - start);

        if (name.empty() || name[0] == '.' || name.size() > 255)
            return refuse (outsideReason);

        start = end + 1;
    }

    chosen.sub = sub;
    // The place may itself be a link, so it is resolved too; otherwise folders below it would not
    // match it.
    const auto root = realPathOf (places[(size_t) chosen.place]);

    if (root.empty())
        return refuse ("This place does not exist.");

    const auto path = realPathOf (sub.empty() ? root : root + "/" + sub);

    if (path.empty())
        return refuse ("This folder does not exist.");

    // A symbolic link on the way may lead anywhere: what counts is where it ends.
    if (! isInside (path, root))
        return refuse (outsideReason);

    struct stat st {};

    if (::stat (path.c_str(), &st) != 0 || ! S_ISDIR (st.st_mode))
        return refuse ("This is not a folder.");

    chosen.path = path;
    return chosen;
}

std::vector<std::string> subFolders (const std::string& realPath)
{
    std::vector<std::string> folders;
    Fd folder (::open (realPath.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC));

    // An unreadable folder gives the same empty list as one with no sub-folders.
    if (! folder.ok())
        return folders;

    for (auto& name : namesIn (folder.fd))
    {
        struct stat st {};

        // A name that is not UTF-8 could not be sent back as it is: not offered.
        if (name[0] != '.' && juce::CharPointer_UTF8::isValidString (name.c_str(), (int) name.size())
            && statNoFollow (folder.fd, name, st) && S_ISDIR (st.st_mode))
            folders.push_back (name);
    }

    std::sort (folders.begin(), folders.end());

    // Cut after sorting, so the names kept do not depend on the order the directory returns them
    // in.
    if (folders.size() > maxListedFolders)
        folders.resize (maxListedFolders);

    return folders;
}

}
