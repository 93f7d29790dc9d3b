#include "JackXruns.h"

#include <juce_core/juce_core.h>

#include <cstdlib>
#include <fstream>
#include <utility>

JackXruns::JackXruns (std::string logFile)
    : log (std::move (logFile))
{
    atStart = countNow();
}

std::string JackXruns::defaultLog()
{
    const char* dir = std::getenv ("VELTRA_SERVICES_LOG_DIR");
    return dir != nullptr ? std::string (dir) + "/jackd.log" : std::string();
}

int JackXruns::countNow() const
{
    if (log.empty())
        return 0;

    std::ifstream in (log);
    int n = 0;

    for (std::string line; std::getline (in, line);)
        if (line.find ("XRun") != std::string::npos)
            ++n;

    return n;
}

int JackXruns::sinceStart() const
{
    return countNow() - atStart;
}

int jackPeriod()
{
    static const int period = []
    {
        juce::ChildProcess p;
        int frames = 0;

        if (p.start (juce::StringArray { "jack_bufsize" }))
        {
            const auto output = p.readAllProcessOutput();

            if (p.waitForProcessToFinish (10000) && p.getExitCode() == 0)
                frames = output.trim().getTrailingIntValue();
        }

        return frames > 0 ? frames : 1024;
    }();

    return period;
}
