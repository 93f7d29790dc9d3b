#pragma once

#include <httplib.h>

#include <atomic>
#include <chrono>
#include <condition_variable>
#include <cstdint>
#include <deque>
#include <memory>
#include <mutex>
#include <string>
#include <thread>
#include <vector>

namespace remote
{

//==============================================================================
// The page's status streams, fed from one place: the publisher puts the latest
// event into each stream's slot and wakes that stream alone. At most `cap`
// streams at a time, so streams never take every thread that answers requests.
class StatusStreams  : public std::enable_shared_from_this<StatusStreams>
{
public:
    explicit StatusStreams (size_t cap);

    class Subscription;

    // A new stream, or nullptr when `cap` streams are open (or all were closed).
    std::shared_ptr<Subscription> subscribe();

    // Called by the publisher (the message thread): never waits for a reader.
    void publish (std::string event);

    // Ends the streams open now (new ones may open afterwards).
    void endAll();

    // Ends every stream and opens no more.
    void close();

    size_t size() const;

private:
    struct Slot
    {
        std::condition_variable wake;
        std::uint64_t seen = 0;
        bool ended = false;
    };

    void remove (Slot*);

    const size_t cap;
    mutable std::mutex mutex;
    std::vector<Slot*> slots;                      // under mutex
    std::shared_ptr<const std::string> latest;     // under mutex
    std::uint64_t latestNumber = 0;                // under mutex
    bool closed = false;                           // under mutex
};

class StatusStreams::Subscription
{
public:
    enum class Next { event, idle, ended };

    // Waits up to `idle` for an event newer than the last one returned.
    Next next (std::string& event, std::chrono::milliseconds idle);

    ~Subscription();

private:
    friend class StatusStreams;
    explicit Subscription (std::shared_ptr<StatusStreams> s) : owner (std::move (s)) {}

    std::shared_ptr<StatusStreams> owner;
    Slot slot;
};

//==============================================================================
// cpp-httplib's server, answering on a fixed set of worker threads that only
// ever hold a connection whose request line and headers have arrived whole.
// Connections wait for that on one thread of their own (the gate), each with
// a deadline and a size limit: a client that sends its request slowly, or
// too much of it, is cut off there without costing a worker anything. Idle
// keep-alive connections wait at the gate too.
//
// httplib parses and answers the requests (process_request on a Stream over
// the connection), with its read and write timeouts, payload limit and
// keep-alive settings; what it does not offer in 0.11.4 is the gate.
class PageServer  : public httplib::Server
{
public:
    struct Limits
    {
        int workers = 12;
        std::chrono::milliseconds headTimeout { 4000 };   // from the request's first byte
        size_t headMax = 8192;                            // request line and headers
        size_t maxWaiting = 256;                          // at the gate; the oldest go first
    };

    explicit PageServer (Limits);
    ~PageServer() override;

    // After bind_to_port: starts listening, the gate and the workers.
    void start();

    // Stops listening and ends every connection; returns once all threads
    // have ended (none of them waits on a client then).
    void shutdown();

    bool isStopping() const     { return stopping.load(); }

private:
    using Clock = std::chrono::steady_clock;

    struct Connection
    {
        int fd = -1;
        std::string received;         // bytes read but not yet parsed
        Clock::time_point deadline;
        bool idle = true;             // no byte of the next request yet
        bool closing = false;         // answered with an error: what still comes is read and dropped
        size_t served = 0;            // requests answered on it
    };

    class ConnectionStream;

    bool process_and_close_socket (socket_t sock) override;

    void admit (Connection);
    // The gate's thread: connections wait there, polled, until their
    // request's head is in; then a worker takes them.
    void runGate();
    void takeArriving (std::vector<Connection>& waiting);
    int keepDeadlines (std::vector<Connection>& waiting);   // the poll's timeout, ms
    enum class ReadResult { waiting, headComplete, closed };
    ReadResult readFrom (Connection&);
    void handOver (std::vector<Connection>& complete);
    void runWorker();
    void serve (Connection);
    static void closeConnection (int fd);
    void refuse (Connection&, const char* answer);
    static bool headIsComplete (const std::string&);

    const Limits limits;
    std::atomic<bool> stopping { false };
    int stopPipe[2] { -1, -1 };       // readable once stopping: wakes every poll
    int wakePipe[2] { -1, -1 };       // new connections for the gate

    std::mutex mutex;
    std::condition_variable readyChanged;
    std::vector<Connection> arriving;   // under mutex: for the gate
    std::deque<Connection> ready;       // under mutex: heads complete, for the workers

    std::thread listener, gate;
    std::vector<std::thread> workers;
    std::atomic<bool> listenerEnded { false };
    bool started = false;
};

} // namespace remote
