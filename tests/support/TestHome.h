#pragma once

#include <string>

// Every test process runs with a home of its own: a fresh temporary folder
// that becomes HOME, with XDG_CONFIG_HOME and the documents folder inside it.
// Nothing a test does can reach the real home of the person running it.
namespace testhome
{
    // Creates the temporary home and points the environment at it.
    // Called once by the test main before JUCE starts.
    void setUp();

    // Removes the temporary home (unless VELTRA_KEEP_TEST_HOME is set).
    void tearDown();

    std::string home();          // $HOME
    std::string configHome();    // $XDG_CONFIG_HOME
    std::string documents();     // the XDG documents folder
}
