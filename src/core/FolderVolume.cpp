/*
 * Tells volumes apart by the device number stat() gives for a folder. A path that does not exist
 * is judged by its nearest existing folder, and a mount point is found by climbing until the
 * device number changes. Nothing is kept between calls: the caller holds the remembered volume and
 * hands it back.
 */
#include "core/FolderVolume.h"

#include <sys/stat.h>

namespace foldervolume
{
    namespace
    {
        bool deviceOf (const juce::File& f, dev_t& device)
        {
            struct stat info {};

            if (::stat (f.getFullPathName().toRawUTF8(), &info) != 0)
                return false;

            device = info.st_dev;
            return true;
        }

        juce::File nearestExisting (juce::File f)
        {
            // The root is its own parent, which ends the climb.
            while (! f.isDirectory() && f.getParentDirectory() != f)
                f = f.getParentDirectory();

            return f;
        }
    }

    juce::String mountPointOf (const juce::File& folder)
    {
        auto here = nearestExisting (folder);
        dev_t device {};

        if (! deviceOf (here, device))
            return "/";

        // Up the path for as long as the parent is on the same volume.
        for (auto parent = here.getParentDirectory(); parent != here; parent = here.getParentDirectory())
        {
            dev_t parentDevice {};

            // From /media/stick/a, with a stick mounted at /media/stick, the climb stops there
            // because /media has another device number.
            if (! deviceOf (parent, parentDevice) || parentDevice != device)
                break;

            here = parent;
        }

        return here.getFullPathName();
    }

    juce::String volumeToRemember (const juce::File& folder)
    {
        dev_t system {}, chosen {};

        // Empty also when a device number cannot be read; awayReason() then only checks that the
        // folder exists.
        if (! deviceOf (juce::File ("/"), system) || ! deviceOf (nearestExisting (folder), chosen) || chosen == system)
            return {};

        return mountPointOf (folder);
    }

    juce::String awayReason (const juce::File& folder, const juce::String& volume)
    {
        const auto path = folder.getFullPathName();

        if (volume.isNotEmpty() && (! folder.isDirectory() || mountPointOf (folder) != volume))
            return "The recording folder " + path + " is not on its disk: is the stick in?";

        // A file in its place is said when the take's folder cannot be made.
        if (! folder.exists())
            return "The recording folder " + path + " is not there: make it, or choose another with \"Change folder\".";

        return {};
    }
}
