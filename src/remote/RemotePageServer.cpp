/*
 * Serves the page's HTTP requests on a fixed set of threads and fans status events out to open
 * streams. A socket goes from httplib's listening thread through admit to the gate thread, which
 * polls the waiting connections until a request head has arrived, then through the ready queue to
 * a worker, which lets httplib answer and may admit the socket again for its next request. The
 * server's mutex guards the two queues between these threads. One pipe wakes the gate for new
 * arrivals, the other ends waits at shutdown. StatusStreams keeps just the newest event, so a slow
 * reader skips older ones.
 */
#include "remote/RemotePageServer.h"

#include <algorithm>
#include <cerrno>
#include <cstdlib>
#include <cstring>

#include <arpa/inet.h>
#include <fcntl.h>
#include <netdb.h>
#include <poll.h>
#include <sys/socket.h>
#include <unistd.h>

namespace remote
{

//==============================================================================
StatusStreams::StatusStreams (size_t maxStreams)  : cap (maxStreams) {}

// Null once closed or when the cap is reached. A stream that was ended still counts against the
// cap until its Subscription is destroyed. shared_from_this() needs this object to be held by a
// shared_ptr already.
std::shared_ptr<StatusStreams::Subscription> StatusStreams::subscribe()
{
    const std::lock_guard<std::mutex> lock (mutex);

    if (closed || slots.size() >= cap)
        return nullptr;

    std::shared_ptr<Subscription> s (new Subscription (shared_from_this()));
    slots.push_back (&s->slot);
    return s;
}

// Replaces the latest event instead of queueing. A reader that has seen number 7 while 8 and 9 are
// published gets 9 from its next call, and never 8.
void StatusStreams::publish (std::string event)
{
    // Built before the lock is taken, so the allocation does not hold up the readers.
    auto e = std::make_shared<const std::string> (std::move (event));
    const std::lock_guard<std::mutex> lock (mutex);
    latest = std::move (e);
    ++latestNumber;

    for (auto* slot : slots)
        slot->wake.notify_one();
}

// Ends the streams open now; a later subscribe() still works unless close() was called.
void StatusStreams::endAll()
{
    const std::lock_guard<std::mutex> lock (mutex);

    for (auto* slot : slots)
    {
        slot->ended = true;
        slot->wake.notify_one();
    }
}

void StatusStreams::close()
{
    {
        const std::lock_guard<std::mutex> lock (mutex);
        // Set before endAll(), so a subscribe() running at the same time either finds closed set
        // or has its slot in the list that endAll() goes through. The lock is released in between
        // because endAll() takes the same mutex, which is not recursive.
        closed = true;
    }

    endAll();
}

size_t StatusStreams::size() const
{
    const std::lock_guard<std::mutex> lock (mutex);
    return slots.size();
}

void StatusStreams::remove (Slot* slot)
{
    const std::lock_guard<std::mutex> lock (mutex);
    slots.erase (std::remove (slots.begin(), slots.end(), slot), slots.end());
}

StatusStreams::Subscription::~Subscription()
{
    // The list holds a plain pointer to the slot, so it must be taken out before the slot's memory
    // goes.
    owner->remove (&slot);
}

// Waits up to idle for an event this subscription has not seen. The string is written only when
// the answer is Next::event.
StatusStreams::Subscription::Next StatusStreams::Subscription::next (std::string& event, std::chrono::milliseconds idle)
{
    auto& s = *owner;
    std::unique_lock<std::mutex> lock (s.mutex);
    // The condition is checked before waiting too, so an event published between two calls is
    // returned at once and not missed.
    slot.wake.wait_for (lock, idle, [&] { return slot.ended || (s.latest != nullptr && s.latestNumber != slot.seen); });

    // Checked first: an ended stream does not deliver an event that is still pending.
    if (slot.ended)
        return Next::ended;

    if (s.latest == nullptr || s.latestNumber == slot.seen)
        return Next::idle;

    slot.seen = s.latestNumber;
    event = *s.latest;
    return Next::event;
}

//==============================================================================
namespace
{
    using PageClock = std::chrono::steady_clock;

    // listen_internal hands each accepted socket to its task queue; ours runs
    // the task at once on the listening thread, where it only passes the
    // socket on to the gate.
    struct RunAtOnce final  : public httplib::TaskQueue
    {
        void enqueue (std::function<void()> fn) override   { fn(); }
        void shutdown() override {}
    };

    std::chrono::microseconds durationOf (time_t sec, time_t usec)
    {
        return std::chrono::seconds (sec) + std::chrono::microseconds (usec);
    }

    // Rounded up, so that poll does not wake just before the deadline and spin: 0.2 ms left gives
    // 1. A deadline already past gives 0, a far one 1000.
    int millisecondsUntil (PageClock::time_point t)
    {
        const auto left = std::chrono::ceil<std::chrono::milliseconds> (t - PageClock::now()).count();
        return (int) std::clamp<decltype (left)> (left, 0, 1000);
    }

    // Must not block, as the gate calls it: what does not fit the socket's send buffer is dropped.
    // MSG_NOSIGNAL keeps a closed peer from raising SIGPIPE.
    void sendBestEffort (int fd, const char* text)
    {
        [[maybe_unused]] const auto n = ::send (fd, text, std::strlen (text), MSG_NOSIGNAL | MSG_DONTWAIT);
    }

    // Numeric on both counts, so no name lookup can delay the caller. On failure ip and port stay
    // as they were.
    void addressOf (const sockaddr_storage& a, socklen_t len, std::string& ip, int& port)
    {
        char host[NI_MAXHOST] {}, service[NI_MAXSERV] {};

        if (::getnameinfo ((const sockaddr*) &a, len, host, sizeof (host), service, sizeof (service),
                           NI_NUMERICHOST | NI_NUMERICSERV) == 0)
        {
            ip = host;
            port = std::atoi (service);
        }
    }
}

//==============================================================================
// One request's view of a connection for httplib: first the bytes the gate
// read, then the socket. Every read of the request must be done by the read
// deadline; each write may wait for the client up to the write timeout. Any
// wait ends at once when the server stops.
class PageServer::ConnectionStream final  : public httplib::Stream
{
public:
    ConnectionStream (int socketFd, int stopFd, std::string alreadyRead,
                      Clock::time_point readBy, std::chrono::microseconds writeWait)
        : fd (socketFd), stop (stopFd), buffer (std::move (alreadyRead)),
          readDeadline (readBy), writeTimeout (writeWait) {}

    bool is_readable() const override
    {
        return position < buffer.size() || waitFor (POLLIN, readDeadline);
    }

    // Also false once the client has closed its side: a status stream to a
    // page that is gone ends at its next event.
    bool is_writable() const override
    {
        return waitFor (POLLOUT | POLLRDHUP, Clock::now() + writeTimeout);
    }

    // Returns what is left in the buffer first and goes to the socket only when that is used up,
    // so a call may give fewer bytes than asked. 0 means the client closed its side, -1 an error,
    // the deadline or a stop.
    ssize_t read (char* ptr, size_t size) override
    {
        if (position >= buffer.size())
        {
            buffer.resize (4096);
            position = 0;

            for (;;)
            {
                const auto n = ::recv (fd, buffer.data(), buffer.size(), MSG_DONTWAIT);

                if (n > 0)
                {
                    buffer.resize ((size_t) n);
                    break;
                }

                buffer.clear();

                if (n == 0)
                    return 0;

                if (errno == EINTR)
                    continue;

                if ((errno == EAGAIN || errno == EWOULDBLOCK) && waitFor (POLLIN, readDeadline))
                {
                    buffer.resize (4096);
                    continue;
                }

                return -1;
            }
        }

        const auto n = std::min (size, buffer.size() - position);
        std::memcpy (ptr, buffer.data() + position, n);
        position += n;
        return (ssize_t) n;
    }

    // Sends everything or returns -1, by which time part may already have gone out. The timeout
    // starts afresh at each wait, so a slow client that keeps taking bytes is not cut off. It
    // waits for POLLOUT alone: a client that has only finished sending still gets its answer.
    ssize_t write (const char* ptr, size_t size) override
    {
        size_t done = 0;

        while (done < size)
        {
            const auto n = ::send (fd, ptr + done, size - done, MSG_NOSIGNAL | MSG_DONTWAIT);

            if (n > 0)
                done += (size_t) n;
            else if (n < 0 && errno == EINTR)
                continue;
            else if (n < 0 && (errno == EAGAIN || errno == EWOULDBLOCK) && waitFor (POLLOUT, Clock::now() + writeTimeout))
                continue;
            else
                return -1;
        }

        return (ssize_t) size;
    }

    void get_remote_ip_and_port (std::string& ip, int& port) const override
    {
        sockaddr_storage a {};
        socklen_t len = sizeof (a);

        if (::getpeername (fd, (sockaddr*) &a, &len) == 0)
            addressOf (a, len, ip, port);
    }

    void get_local_ip_and_port (std::string& ip, int& port) const override
    {
        sockaddr_storage a {};
        socklen_t len = sizeof (a);

        if (::getsockname (fd, (sockaddr*) &a, &len) == 0)
            addressOf (a, len, ip, port);
    }

    socket_t socket() const override    { return fd; }

    // What was read beyond this request (the start of the next one).
    std::string unread() const          { return buffer.substr (std::min (position, buffer.size())); }

private:
    // True when the socket is ready for the events; false at the deadline, on an error or when the
    // server stops. A single poll lasts at most a second, which also keeps the count within an
    // int; the loop then goes on to the real deadline.
    bool waitFor (short events, Clock::time_point deadline) const
    {
        for (;;)
        {
            const auto now = Clock::now();

            if (now >= deadline)
                return false;

            pollfd p[2] { { fd, events, 0 }, { stop, POLLIN, 0 } };
            const auto ms = std::chrono::ceil<std::chrono::milliseconds> (deadline - now).count();
            const int r = ::poll (p, 2, (int) std::min<decltype (ms)> (ms, 1000));

            if (r < 0 && errno != EINTR)
                return false;

            if (r <= 0)
                continue;

            // The stop byte is never read from its pipe, so it stays readable and ends the waits
            // of all workers, not just the first to see it.
            if (p[1].revents != 0 || (p[0].revents & (POLLERR | POLLNVAL)) != 0)
                return false;

            // A hang-up counts as failure only when writing. A reader must still go on to recv,
            // which delivers the bytes that came before the close and then 0.
            if ((events & POLLOUT) != 0 && (p[0].revents & (POLLHUP | POLLRDHUP)) != 0)
                return false;

            return true;
        }
    }

    const int fd, stop;
    std::string buffer;
    size_t position = 0;
    const Clock::time_point readDeadline;
    const std::chrono::microseconds writeTimeout;
};

//==============================================================================
PageServer::PageServer (Limits l)  : limits (l)
{
    // Replaces httplib's thread pool, whose threads would each stay with one connection; httplib
    // deletes the queue itself.
    new_task_queue = [] { return new RunAtOnce(); };

    // With -1 in place of a pipe, poll skips the entry, and the gate still looks at stopping about
    // once a second because its timeout is never longer.
    if (::pipe2 (stopPipe, O_CLOEXEC | O_NONBLOCK) != 0)
        stopPipe[0] = stopPipe[1] = -1;

    if (::pipe2 (wakePipe, O_CLOEXEC | O_NONBLOCK) != 0)
        wakePipe[0] = wakePipe[1] = -1;
}

PageServer::~PageServer()
{
    // Joins the threads first, as they poll these descriptors.
    shutdown();

    for (int fd : { stopPipe[0], stopPipe[1], wakePipe[0], wakePipe[1] })
        if (fd >= 0)
            ::close (fd);
}

// The port must be bound already, since listen_after_bind only listens. A server runs once:
// started is never reset, so a start() after shutdown() does nothing.
void PageServer::start()
{
    if (started)
        return;

    started = true;
    listener = std::thread ([this] { listen_after_bind(); listenerEnded = true; });
    gate = std::thread ([this] { runGate(); });

    for (int i = 0; i < limits.workers; ++i)
        workers.emplace_back ([this] { runWorker(); });
}

// Stops the threads in the order a connection passes them. Only the first call after start() does
// the work; another one returns at once, even if the first is still joining.
void PageServer::shutdown()
{
    if (! started || stopping.exchange (true))
        return;

    // stop() closes the listening socket only once listen_after_bind runs.
    while (! listenerEnded.load())
    {
        // listenerEnded covers a listener that returned without ever running, for which this loop
        // would otherwise wait for ever.
        if (is_running())
        {
            stop();
            break;
        }

        std::this_thread::sleep_for (std::chrono::milliseconds (1));
    }

    listener.join();

    [[maybe_unused]] const auto n = ::write (stopPipe[1], "x", 1);

    {
        // stopping was set without this mutex. Taking it here means a worker is either already
        // waiting and gets the notice, or has yet to check stopping and sees it set.
        const std::lock_guard<std::mutex> lock (mutex);
        readyChanged.notify_all();
    }

    gate.join();

    for (auto& w : workers)
        w.join();

    workers.clear();

    // No lock is needed any more: the threads that used these queues have been joined.
    for (auto& c : arriving)
        closeConnection (c.fd);

    for (auto& c : ready)
        closeConnection (c.fd);

    arriving.clear();
    ready.clear();
}

// Called by httplib for each accepted socket, on the listening thread. It does not serve or close
// the socket but admits it to the gate. Non-blocking mode matters, as readFrom calls recv without
// MSG_DONTWAIT.
bool PageServer::process_and_close_socket (socket_t sock)
{
    ::fcntl (sock, F_SETFD, FD_CLOEXEC);
    ::fcntl (sock, F_SETFL, ::fcntl (sock, F_GETFL) | O_NONBLOCK);

    Connection c;
    c.fd = sock;
    // Not idle, so a new client that sends nothing gets a 408 at the deadline, where an idle
    // keep-alive connection is closed without a word.
    c.idle = false;
    c.deadline = Clock::now() + limits.headTimeout;
    admit (std::move (c));
    return true;
}

// Takes over the socket from the listener or from a worker done with a request. Once the server is
// stopping it is closed here, as the gate may no longer look at the queue.
void PageServer::admit (Connection c)
{
    {
        const std::lock_guard<std::mutex> lock (mutex);

        if (! stopping)
        {
            arriving.push_back (std::move (c));
            c.fd = -1;
        }
    }

    if (c.fd >= 0)
    {
        closeConnection (c.fd);
        return;
    }

    // Written after the push, so the gate finds the connection when it wakes. If the pipe is full
    // the byte is lost, but a full pipe wakes the gate just as well.
    [[maybe_unused]] const auto n = ::write (wakePipe[1], "x", 1);
}

void PageServer::closeConnection (int fd)
{
    ::shutdown (fd, SHUT_RDWR);
    ::close (fd);
}

bool PageServer::headIsComplete (const std::string& s)
{
    return s.find ("\r\n\r\n") != std::string::npos || s.find ("\n\n") != std::string::npos;
}

void PageServer::refuse (Connection& c, const char* answer)
{
    // The client may still be sending: its bytes are read and dropped for a
    // moment, since closing with bytes unread would reset the connection and
    // could lose the answer on its way.
    sendBestEffort (c.fd, answer);
    ::shutdown (c.fd, SHUT_WR);
    c.closing = true;
    c.received.clear();
    c.deadline = Clock::now() + std::chrono::seconds (1);
}

void PageServer::takeArriving (std::vector<Connection>& waiting)
{
    // A keep-alive connection may come back with its next request read already.
    const std::lock_guard<std::mutex> lock (mutex);

    // Bytes already read are gone from the socket, so poll would not report them: a complete head
    // must go straight to the workers.
    for (auto& c : arriving)
        (headIsComplete (c.received) ? ready.emplace_back (std::move (c))
                                     : waiting.emplace_back (std::move (c)));

    if (! ready.empty())
        readyChanged.notify_all();

    arriving.clear();
}

// Returns how long the gate may poll, at most a second. Connections closed here stay in the list
// with fd -1 until forget() removes them, so the size holds still during the loop: with a limit of
// 100 and 103 waiting, the first three go.
int PageServer::keepDeadlines (std::vector<Connection>& waiting)
{
    // Past the limit, the connections that have waited longest make room.
    for (size_t i = 0; waiting.size() > limits.maxWaiting && i < waiting.size() - limits.maxWaiting; ++i)
    {
        closeConnection (waiting[i].fd);
        waiting[i].fd = -1;
    }

    // An idle keep-alive connection is closed, a request that takes too long
    // to arrive is refused.
    const auto now = Clock::now();
    auto timeout = 1000;

    for (auto& c : waiting)
    {
        if (c.fd < 0)
            continue;

        if (c.deadline <= now && (c.idle || c.closing))
        {
            closeConnection (c.fd);
            c.fd = -1;
            continue;
        }

        if (c.deadline <= now)
            refuse (c, "HTTP/1.1 408 Request Timeout\r\nConnection: close\r\nContent-Length: 0\r\n\r\n");

        timeout = std::min (timeout, millisecondsUntil (c.deadline) + 1);
    }

    return timeout;
}

PageServer::ReadResult PageServer::readFrom (Connection& c)
{
    char chunk[4096];

    // A few reads at most: a client that sends fast does not hold the gate.
    for (int reads = 0; reads < 16; ++reads)
    {
        // Leaves room for one byte over the limit, which is how too long a head shows: with
        // headMax 8192 and 8000 received, up to 193 are read, and 8193 without a blank line is
        // refused.
        const auto room = c.closing ? sizeof (chunk) : limits.headMax + 1 - c.received.size();
        const auto n = ::recv (c.fd, chunk, std::min (sizeof (chunk), room), 0);

        if (n < 0 && errno == EINTR)
            continue;

        if (n <= 0)
            return (n < 0 && (errno == EAGAIN || errno == EWOULDBLOCK)) ? ReadResult::waiting : ReadResult::closed;

        if (c.closing)
            continue;

        // The first byte of the next request swaps the keep-alive deadline for the head's. Later
        // bytes do not move it, so a head sent in drips must still arrive in time.
        if (c.idle)
        {
            c.idle = false;
            c.deadline = Clock::now() + limits.headTimeout;
        }

        c.received.append (chunk, (size_t) n);

        if (headIsComplete (c.received))
            break;

        if (c.received.size() > limits.headMax)
            refuse (c, "HTTP/1.1 431 Request Header Fields Too Large\r\n"
                       "Connection: close\r\nContent-Length: 0\r\n\r\n");
    }

    return ! c.closing && headIsComplete (c.received) ? ReadResult::headComplete : ReadResult::waiting;
}

void PageServer::handOver (std::vector<Connection>& complete)
{
    if (complete.empty())
        return;

    const std::lock_guard<std::mutex> lock (mutex);

    for (auto& c : complete)
        ready.push_back (std::move (c));

    readyChanged.notify_all();
}

void PageServer::runGate()
{
    std::vector<Connection> waiting;    // oldest first
    std::vector<pollfd> fds;

    auto forget = [&waiting]
    {
        waiting.erase (std::remove_if (waiting.begin(), waiting.end(), [] (const Connection& c) { return c.fd < 0; }),
                       waiting.end());
    };

    while (! stopping)
    {
        takeArriving (waiting);
        const auto timeout = keepDeadlines (waiting);
        forget();
        fds.assign ({ { stopPipe[0], POLLIN, 0 }, { wakePipe[0], POLLIN, 0 } });

        for (auto& c : waiting)
            fds.push_back ({ c.fd, POLLIN, 0 });

        if (::poll (fds.data(), (nfds_t) fds.size(), timeout) < 0 && errno != EINTR)
            break;

        if (fds[0].revents != 0)
            break;

        // Emptied before takeArriving runs again, so a connection admitted after this leaves a new
        // byte and wakes the next poll.
        if (fds[1].revents != 0)
        {
            char drained[256];
            while (::read (wakePipe[0], drained, sizeof (drained)) > 0) {}
        }

        std::vector<Connection> complete;

        for (size_t i = 0; i < waiting.size(); ++i)
        {
            // The two pipes come first in fds, so waiting[i] is at i + 2. That holds because
            // entries are only marked during this loop and erased after it.
            if (fds[i + 2].revents == 0)
                continue;

            auto& c = waiting[i];
            const auto read = readFrom (c);

            if (read == ReadResult::closed)
            {
                closeConnection (c.fd);
                c.fd = -1;
            }
            else if (read == ReadResult::headComplete)
            {
                complete.push_back (std::move (c));
                c.fd = -1;
            }
        }

        forget();
        handOver (complete);
    }

    for (auto& c : waiting)
        closeConnection (c.fd);
}

void PageServer::runWorker()
{
    for (;;)
    {
        Connection c;

        {
            std::unique_lock<std::mutex> lock (mutex);
            readyChanged.wait (lock, [this] { return stopping || ! ready.empty(); });

            // Checked before the queue, so requests still queued at shutdown are not begun;
            // shutdown() closes them.
            if (stopping)
                return;

            c = std::move (ready.front());
            ready.pop_front();
        }

        serve (std::move (c));
    }
}

void PageServer::serve (Connection c)
{
    // The body, if any, must follow the headers within the read timeout.
    ConnectionStream stream (c.fd, stopPipe[0], std::move (c.received),
                             Clock::now() + durationOf (read_timeout_sec_, read_timeout_usec_),
                             durationOf (write_timeout_sec_, write_timeout_usec_));

    // With a maximum of 5, the request that finds served at 4 is the last, and httplib is told so
    // that its answer can announce the close.
    const bool lastRequest = c.served + 1 >= keep_alive_max_count_;
    bool clientCloses = false;

    const bool answered = process_request (stream, lastRequest, clientCloses, [] (httplib::Request& req)
    {
        // A request with neither a length nor chunks has no body. httplib
        // would wait for one until the client closes the connection.
        if (! req.has_header ("Content-Length") && ! req.has_header ("Transfer-Encoding"))
            req.set_header ("Content-Length", "0");
    });

    if (answered && ! clientCloses && ! lastRequest && ! stopping)
    {
        Connection next;
        next.fd = c.fd;
        // Bytes of a following request that came along with this one are carried over. With some,
        // the head timeout applies at once; with none, the connection is idle and gets the
        // longer-lived keep-alive rule.
        next.received = stream.unread();
        next.idle = next.received.empty();
        next.deadline = Clock::now() + (next.idle ? std::chrono::duration_cast<std::chrono::milliseconds> (
                                                        std::chrono::seconds (keep_alive_timeout_sec_))
                                                  : limits.headTimeout);
        next.served = c.served + 1;
        admit (std::move (next));
    }
    else
    {
        closeConnection (c.fd);
    }
}

} // namespace remote
