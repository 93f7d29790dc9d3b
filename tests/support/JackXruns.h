#pragma once

#include <atomic>
#include <mutex>
#include <string>
#include <thread>
#include <vector>

// The JACK test server that the test command starts logs every xrun (a period
// it could not finish in time) to $VELTRA_SERVICES_LOG_DIR/jackd.log. Tests
// that check recorded audio sample by sample count them, so that the damage
// an xrun does to what every client receives is told apart from a recorder
// that loses or doubles samples by itself.
//
// An xrun is only an excuse when the machine's load explains it: the test
// server runs without real-time priority, so another task that held the
// CPUs for about a period can make it miss one, but on a machine with CPU to
// spare it should never miss one, and a damaged period then points at the
// recorder or at the tests. While it lives, a JackXruns watches the log and
// the CPU pressure ten times a second; each xrun it sees is judged by how
// long runnable tasks waited for a CPU (PSI's "some", plus the time the
// hypervisor stole) in the second before it.
//
// Either way an xrun is said loudly: on the test's output, and in
// $VELTRA_SERVICES_LOG_DIR/xruns.log, which the test command prints at the end.
class JackXruns
{
public:
    // Counts from now on, in the given server log (by default the test
    // server's).
    explicit JackXruns (std::string logFile = defaultLog());
    ~JackXruns();

    JackXruns (const JackXruns&) = delete;
    JackXruns& operator= (const JackXruns&) = delete;

    // Every xrun the server logged since the start.
    int sinceStart() const;

    // How many damaged periods a sample check may accept: the xruns since
    // the start that the machine's load explains. Those it does not explain
    // count for nothing, so a period they damaged fails the check.
    int explainedByLoad() const;

    static std::string defaultLog();

    // The server writes its log from a thread of its own, a little after the
    // xruns: a test that judges audio right after a stop or a kill waits
    // until the log has not grown for quietMs (at most maxMs).
    void waitForQuietLog (int quietMs = 500, int maxMs = 5000) const;

    // While one lives, the test makes xruns on purpose (a client that stalls
    // the server): those are noted quietly, and excuse no damage.
    struct MadeByTest
    {
        MadeByTest();
        ~MadeByTest();
    };

    // The CPU time, in milliseconds, that runnable tasks waited for within
    // a second (a window of the samples) for an xrun to count as explained:
    // half of one of the test server's periods (1024 frames at 48 kHz).
    static constexpr double explainingWaitMs = 10.0;

private:
    struct Sample
    {
        double waitedMs = 0;   // CPU pressure plus stolen time since the start
        double atMs = 0;
    };

    void watch();
    void take (int xrunsNow) const;
    int countNow() const;

    std::string log;
    int atStart = 0;

    mutable std::mutex lock;
    mutable std::vector<Sample> samples;    // the last second
    mutable int seen = 0;                   // xruns judged so far
    mutable int explained = 0;

    std::atomic<bool> stopping { false };
    std::thread watcher;
};

// The JACK test server's period in frames, as jack_bufsize reports it.
int jackPeriod();
