#pragma once

#include <juce_core/juce_core.h>

// The program's options, read from its command line.
namespace commandline
{
    struct Options
    {
        bool record = false;      // a take right after start-up
        bool headless = false;    // no window: the page, OSC and log lines only
        bool noPage = false;      // with no window: no page for this run
        bool help = false;
        bool version = false;
        juce::String unknown;     // the first option not understood, if any
    };

    Options parse (const juce::StringArray& args);

    // Options that only print something, and so run beside a recorder that is running.
    inline bool onlyPrints (const Options& o)   { return o.help || o.version; }

    extern const char* const helpText;
}
