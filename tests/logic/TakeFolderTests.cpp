// The sub-folder of a take that must not replace files already there.

#include "TakeFolder.h"
#include "TestHome.h"

#include <gtest/gtest.h>

TEST (TakeFolder, TheFirstNumberedFolderThatDoesNotExist)
{
    struct Case { const char* what; std::vector<const char*> existing; const char* expected; };
    const Case cases[] = {
        { "nothing numbered yet",            {},                          "Track-2" },
        { "the next after one",              { "Track-2/" },              "Track-3" },
        { "a gap is used first",             { "Track-2/", "Track-4/" },  "Track-3" },
        { "a file of that name is taken too", { "Track-2" },              "Track-3" },
        { "other prefixes do not count",     { "Take-2/", "Track2/" },    "Track-2" },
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
        root.deleteRecursively();
    }
}
