#include "TakeFolder.h"

namespace takefolder
{
    juce::File firstFree (const juce::File& recordingFolder, const juce::String& prefix)
    {
        for (int n = 2;; ++n)
        {
            auto folder = recordingFolder.getChildFile (prefix + "-" + juce::String (n));

            if (! folder.exists())
                return folder;
        }
    }
}
