#include "JackXruns.h"
#include "TestHome.h"

#include <gtest/gtest.h>
#include <juce_core/juce_core.h>

#include <algorithm>
#include <atomic>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <fstream>
#include <thread>
#include <vector>

// The judge of the JACK test servers' xruns, on a server log the test writes.
namespace
{
    // The test command lists every xrun at the end of the run: the made-up
    // ones of this log stay out of that list.
    struct ServerLog
    {
        std::string path = testhome::home() + "/jackd-" + std::to_string (juce::Random::getSystemRandom().nextInt64()) + ".log";
        const char* servicesLogs = std::getenv ("VELTRA_SERVICES_LOG_DIR");
        std::string keptServicesLogs = servicesLogs != nullptr ? servicesLogs : "";

        ServerLog()
        {
            std::ofstream (path) << "jackdmp 1.9.21\n";
            unsetenv ("VELTRA_SERVICES_LOG_DIR");
        }

        ~ServerLog()
        {
            std::remove (path.c_str());
            if (servicesLogs != nullptr)
                setenv ("VELTRA_SERVICES_LOG_DIR", keptServicesLogs.c_str(), 1);
        }

        void xrun (int n = 1) const   { std::ofstream out (path, std::ios::app); while (n-- > 0) out << "JackEngine::XRun: client = VeltraTestSignal\n"; }
    };

    // Keeps every CPU and then some busy, so that tasks wait for one.
    struct BusyMachine
    {
        std::atomic<bool> stop { false };
        std::vector<std::thread> spinners;

        BusyMachine()
        {
            for (unsigned i = 0; i < 2 * std::max (1u, std::thread::hardware_concurrency()); ++i)
                spinners.emplace_back ([this] { volatile unsigned long n = 0; while (! stop) ++n; });
        }

        ~BusyMachine()
        {
            stop = true;
            for (auto& t : spinners)
                t.join();
        }
    };
}

TEST (JackXrunsTest, AnXrunWhileTasksWaitForTheCpusIsExplainedByTheLoad)
{
    ServerLog log;
    log.xrun (2);                 // before the start: not counted
    JackXruns xruns (log.path);

    {
        BusyMachine busy;
        std::this_thread::sleep_for (std::chrono::milliseconds (1200));
        log.xrun();
        std::this_thread::sleep_for (std::chrono::milliseconds (300));
        EXPECT_EQ (xruns.sinceStart(), 1);
        EXPECT_EQ (xruns.explainedByLoad(), 1);
    }

    // A second judge in the same process takes the first one's verdict.
    JackXruns later (log.path);
    EXPECT_EQ (later.sinceStart(), 0);
    EXPECT_EQ (later.explainedByLoad(), 0);
}

TEST (JackXrunsTest, XrunsTheTestMakesOnPurposeExcuseNothing)
{
    ServerLog log;
    JackXruns xruns (log.path);

    {
        const JackXruns::MadeByTest onPurpose;
        BusyMachine busy;         // even on a loaded machine
        std::this_thread::sleep_for (std::chrono::milliseconds (1200));
        log.xrun (3);
        EXPECT_EQ (xruns.explainedByLoad(), 0);
    }

    EXPECT_EQ (xruns.sinceStart(), 3);
    EXPECT_EQ (xruns.explainedByLoad(), 0);
}
