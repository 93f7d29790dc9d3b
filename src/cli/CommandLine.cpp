/*
 * Turns the argument list into an Options value and holds the usage text. Parsing prints nothing
 * and rejects nothing: it sets a flag for each option it knows and leaves the caller to act on the
 * result.
 */
#include "cli/CommandLine.h"

namespace commandline
{
    const char* const helpText =
        "Usage: veltra-recorder [--headless [--no-page]] [--record] | --help | --version\n"
        "\n"
        "A multichannel audio recorder.\n"
        "\n"
        "  --headless  no window: the recorder runs with its page (always on, unless\n"
        "              headlessPage=0 is in the settings) and OSC (as saved in the\n"
        "              settings) and writes what happens to stderr, one line\n"
        "              each; it waits for the saved device and opens it again when\n"
        "              it comes back. SIGTERM or SIGINT end a take cleanly.\n"
        "  --no-page   with --headless: no page for this run\n"
        "  --record    start a take right after start-up with the saved settings and\n"
        "              ticked channels (with --headless: as soon as the saved device\n"
        "              is there); files that exist already are never replaced: the\n"
        "              take goes into a new sub-folder <prefix>-2, <prefix>-3, ...\n"
        "  --help      show this text and quit\n"
        "  --version   show the version and quit\n";

    // Combinations are not checked here: --no-page without --headless still sets noPage.
    Options parse (const juce::StringArray& args)
    {
        Options o;

        for (auto& arg : args)
        {
            // Matches are whole and case-sensitive, in any order, and a repeated option changes
            // nothing. Only the first unknown argument is kept: --record --foo --bar gives record
            // true and unknown --foo.
            if (arg == "--record")                    o.record = true;
            else if (arg == "--headless")             o.headless = true;
            else if (arg == "--no-page")              o.noPage = true;
            else if (arg == "--help" || arg == "-h")  o.help = true;
            else if (arg == "--version")              o.version = true;
            else if (o.unknown.isEmpty())             o.unknown = arg;
        }

        return o;
    }
}
