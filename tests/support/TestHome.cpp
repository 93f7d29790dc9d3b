/*
 * Builds a throwaway home folder, points the process's environment at it, and deletes it at the
 * end. Everything hangs on homePath: setUp() fills it, and the getters and tearDown() read it.
 */
#include "TestHome.h"

#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <stdexcept>
#include <unistd.h>

namespace fs = std::filesystem;

namespace
{
    std::string homePath;
}

namespace testhome
{
    void setUp()
    {
        const char* tmp = std::getenv ("TMPDIR");
        std::string pattern = std::string (tmp != nullptr && *tmp != 0 ? tmp : "/tmp") + "/veltra-test-home-XXXXXX";

        if (mkdtemp (pattern.data()) == nullptr)
            throw std::runtime_error ("cannot create a temporary home");

        // mkdtemp has put the real name over the X's; configHome() and documents() need it from
        // here on.
        homePath = pattern;
        fs::create_directories (configHome());
        fs::create_directories (documents());

        // JUCE reads the documents folder from ~/.config/user-dirs.dirs.
        std::ofstream (homePath + "/.config/user-dirs.dirs")
            << "XDG_DOCUMENTS_DIR=\"$HOME/Documents\"\n";

        setenv ("HOME", homePath.c_str(), 1);
        setenv ("XDG_CONFIG_HOME", configHome().c_str(), 1);
    }

    void tearDown()
    {
        // An empty path means setUp() made no folder. The variable keeps the folder even when its
        // value is empty.
        if (homePath.empty() || std::getenv ("VELTRA_KEEP_TEST_HOME") != nullptr)
            return;

        std::error_code ignored;
        fs::remove_all (homePath, ignored);
    }

    std::string home()       { return homePath; }
    std::string configHome() { return homePath + "/.config"; }
    std::string documents()  { return homePath + "/Documents"; }
}
