/*
 * Counts the xrun lines of a JACK server log and sorts them into those that CPU shortage explains
 * and those it does not. A watcher thread and explainedByLoad() both feed the current count to
 * take(), which samples the CPU wait, judges the new xruns and adds to the explained total. Each
 * object guards its samples and totals with its own lock, while verdicts are shared by the whole
 * process under verdictsLock, which is taken second. The log is reread from its start for each
 * count, so an xrun's position in it serves as its identity.
 */
#include "JackXruns.h"

#include <gtest/gtest.h>
#include <juce_core/juce_core.h>

#include <chrono>
#include <cstdlib>
#include <fstream>
#include <iostream>
#include <map>
#include <sstream>
#include <sys/stat.h>
#include <unistd.h>
#include <utility>

namespace
{
    // A counter, not a flag, so that MadeByTest objects may overlap: xruns stay unexcused until
    // the last one is gone.
    std::atomic<int> xrunsMadeByTest { 0 };

    // Each xrun of a server log is judged once in this process, by whichever
    // JackXruns sees it first; the others take its verdict.
    struct Verdict { bool explained; };
    std::mutex verdictsLock;
    // Keyed by log path, then by the xrun's zero-based position in that log, so objects created at
    // different times still mean the same xrun.
    std::map<std::string, std::map<int, Verdict>> verdicts;

    double nowMs()
    {
        using namespace std::chrono;
        return duration<double, std::milli> (steady_clock::now().time_since_epoch()).count();
    }

    // Milliseconds that runnable tasks have waited for a CPU since boot (the
    // kernel's pressure stall figure), plus the time the hypervisor stole
    // from this machine's CPUs. -1 when the kernel keeps no pressure figures.
    // The tasks are those of the control group the test command gave this
    // test's lane (VELTRA_CPU_PRESSURE_FILE), where it could make one: its
    // JACK server, their clients and the recorder, not the tasks of the
    // lanes beside it, whose waits for a CPU say nothing of this server's.
    double waitedForCpuMs()
    {
        double waited = -1;

        {
            const char* lanePressure = std::getenv ("VELTRA_CPU_PRESSURE_FILE");
            std::ifstream psi (lanePressure != nullptr && *lanePressure != '\0' ? lanePressure : "/proc/pressure/cpu");

            for (std::string word; psi >> word;)
                if (word.rfind ("total=", 0) == 0)
                {
                    // The first total= belongs to the "some" line and is in microseconds:
                    // total=2500000 gives 2500 ms. Stopping here keeps a later "full" line from
                    // replacing it.
                    waited = std::strtod (word.c_str() + 6, nullptr) / 1000.0;
                    break;
                }
        }

        if (waited < 0)
            return -1;

        std::ifstream stat ("/proc/stat");
        std::string cpu;
        double field = 0, steal = 0;

        if (stat >> cpu && cpu == "cpu")
        {
            // Steal is the eighth number after the "cpu" label, summed over the CPUs in clock
            // ticks. With 100 ticks a second, 25 ticks add 250 ms. A shorter line leaves it at 0.
            for (int i = 0; i < 8 && stat >> field; ++i)
                if (i == 7)
                    steal = field;
        }

        return waited + steal * 1000.0 / (double) sysconf (_SC_CLK_TCK);
    }

    // Without pressure figures: a one-minute load above the number of CPUs.
    bool loadAverageAboveCpus()
    {
        std::ifstream in ("/proc/loadavg");
        double load = 0;
        return (in >> load) && load > (double) juce::SystemStats::getNumCpus();
    }

    std::string currentTestName()
    {
        const auto* info = ::testing::UnitTest::GetInstance()->current_test_info();
        return info != nullptr ? std::string (info->test_suite_name()) + "." + info->name() : std::string ("(no test)");
    }

    void sayLoudly (const std::string& text)
    {
        std::cout << "\n!!!!! " << text << "\n" << std::flush;

        if (const char* dir = std::getenv ("VELTRA_SERVICES_LOG_DIR"))
        {
            std::ofstream out (std::string (dir) + "/xruns.log", std::ios::app);
            out << text << "\n";
        }
    }
}

JackXruns::JackXruns (std::string logFile)
    : log (std::move (logFile))
{
    // The baseline must be set before the watcher starts, since from then on the samples and seen
    // need the lock.
    atStart = countNow();
    seen = atStart;
    samples.push_back ({ waitedForCpuMs(), nowMs() });

    if (! log.empty())
        watcher = std::thread ([this] { watch(); });
}

JackXruns::~JackXruns()
{
    // The flag has to be set before the join, or watch() would never end. The join may wait out
    // one 100 ms sleep, and must finish before the members the thread uses go away.
    stopping = true;

    if (watcher.joinable())
        watcher.join();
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

void JackXruns::watch()
{
    // No real size is -1, so the first look at an existing log always counts it, which catches
    // xruns written since the constructor's count.
    off_t lastSize = -1;

    while (! stopping)
    {
        struct stat st {};
        const bool grown = ::stat (log.c_str(), &st) == 0 && st.st_size != lastSize;

        if (grown)
            lastSize = st.st_size;

        // -1 is never above seen, so an unchanged log adds a CPU sample without being read again.
        const auto now = grown ? countNow() : -1;
        {
            std::lock_guard<std::mutex> l (lock);
            take (now);
        }

        std::this_thread::sleep_for (std::chrono::milliseconds (100));
    }
}

// The caller must hold lock. Judging happens only here, whether the watcher or a test's question
// brings the count.
void JackXruns::take (int xrunsNow) const
{
    // Sampling comes before judging, so with the constructor's sample there are at least two. In
    // an object's first second the window is simply shorter.
    samples.push_back ({ waitedForCpuMs(), nowMs() });

    // Keep the last second, and one sample before it as its start.
    while (samples.size() > 2 && samples.back().atMs - samples[1].atMs >= 1000.0)
        samples.erase (samples.begin());

    // Also covers a count read before another thread got the lock first and judged further.
    if (xrunsNow <= seen)
        return;

    // Xruns seen in one look are judged together, by the second before it.
    const auto& first = samples.front();
    const auto& last = samples.back();
    const bool havePressure = first.waitedMs >= 0 && last.waitedMs >= 0;
    const double waited = havePressure ? last.waitedMs - first.waitedMs : 0.0;
    const bool byLoad = havePressure ? waited >= explainingWaitMs : loadAverageAboveCpus();
    int newlyJudged = 0, madeByTest = 0;
    {
        std::lock_guard<std::mutex> v (verdictsLock);
        auto& judged = verdicts[log];

        // With seen at 3 and five xruns in the log, positions 3 and 4 are judged and seen ends at
        // 5.
        for (; xrunsNow > seen; ++seen)
        {
            // A verdict already given counts towards this object's total but is not announced
            // again.
            if (auto earlier = judged.find (seen); earlier != judged.end())
            {
                explained += earlier->second.explained ? 1 : 0;
            }
            else if (xrunsMadeByTest > 0)
            {
                // Stored as unexplained, so other objects on this log excuse no damage for it
                // either. What matters is that a MadeByTest lives when the xrun is seen, not when
                // it happened.
                judged[seen] = { false };
                ++madeByTest;
            }
            else
            {
                judged[seen] = { byLoad };
                ++newlyJudged;
            }
        }
    }

    if (madeByTest > 0)
        std::cout << "note: the test made " << madeByTest << " xrun(s) of the JACK server on purpose\n";

    if (newlyJudged == 0)
        return;

    // Earlier verdicts were added in the loop; this adds just the new ones, which share one
    // judgement: 12 ms of waiting explains them all, 9 ms none.
    if (byLoad)
        explained += newlyJudged;

    std::ostringstream s;
    s << std::fixed;
    s.precision (0);
    s << "JACK XRUN x" << newlyJudged << " in " << currentTestName() << " (server log " << log << "): ";

    if (havePressure)
        s << "tasks waited " << waited << " ms for a CPU in the " << (last.atMs - first.atMs) << " ms before";
    else
        s << "no CPU pressure figures; the load average was " << (byLoad ? "" : "not ") << "above the CPU count";

    s << (byLoad ? ": explained by the machine's load, so periods they damaged are accepted"
                 : ": NOT explained by the machine's load, so a period they damaged fails the check");
    sayLoudly (s.str());
}

JackXruns::MadeByTest::MadeByTest()  { ++xrunsMadeByTest; }
JackXruns::MadeByTest::~MadeByTest() { --xrunsMadeByTest; }

void JackXruns::waitForQuietLog (int quietMs, int maxMs) const
{
    if (log.empty())
        return;

    const auto start = std::chrono::steady_clock::now();
    auto quietSince = start;
    off_t lastSize = -1;

    while (std::chrono::steady_clock::now() - start < std::chrono::milliseconds (maxMs))
    {
        struct stat st {};
        // A log that cannot be read gives -1, the same as the starting value, so it counts as
        // quiet from the start.
        const off_t size = ::stat (log.c_str(), &st) == 0 ? st.st_size : -1;
        const auto now = std::chrono::steady_clock::now();

        if (size != lastSize)
        {
            lastSize = size;
            quietSince = now;
        }
        else if (now - quietSince >= std::chrono::milliseconds (quietMs))
        {
            return;
        }

        std::this_thread::sleep_for (std::chrono::milliseconds (50));
    }
}

int JackXruns::sinceStart() const
{
    return countNow() - atStart;
}

int JackXruns::explainedByLoad() const
{
    // Counts afresh, so xruns logged since the watcher's last look are included in the answer.
    const auto now = countNow();
    std::lock_guard<std::mutex> l (lock);
    take (now);
    return explained;
}

int jackPeriod()
{
    // Asked once per process; later calls return the same value even if the server's period
    // changes. A failed or unusable answer gives 1024.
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
