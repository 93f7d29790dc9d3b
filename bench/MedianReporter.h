#pragma once

// The console's report of a benchmark run, keeping each case's median (of
// its repetitions) in nanoseconds: by the case's name ("idleBlock/channels:8/
// prerecord:1") and, in the order they ran, by its function's name, for the
// table a benchmark prints after the run.
#include <benchmark/benchmark.h>

#include <map>
#include <string>
#include <vector>

class MedianReporter  : public benchmark::ConsoleReporter
{
public:
    void ReportRuns (const std::vector<Run>& runs) override
    {
        ConsoleReporter::ReportRuns (runs);

        for (auto& run : runs)
        {
            if (run.aggregate_name != "median")
                continue;

            const auto name = run.run_name.str();
            byCase[name.substr (0, name.find ("/repeats"))] = run.GetAdjustedRealTime();
            byFunction[run.run_name.function_name].push_back (run.GetAdjustedRealTime());
        }
    }

    std::map<std::string, double> byCase;
    std::map<std::string, std::vector<double>> byFunction;
};
