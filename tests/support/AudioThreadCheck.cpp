/*
 * Counts heap calls, mutex locks and wake-ups made by marked threads while counting is switched
 * on. The replaced operators and pthread functions each report to note(), which filters by thread
 * and by the switch, and then hand over to malloc, free or the C library. A test marks its thread,
 * calls start(), runs the code and reads the totals from stop().
 */
#include "AudioThreadCheck.h"

#include <dlfcn.h>
#include <pthread.h>

#include <cstdlib>
#include <new>

// The replacement operators below pair malloc with free on purpose.
#pragma GCC diagnostic ignored "-Wmismatched-new-delete"

#if defined (__SANITIZE_THREAD__) || defined (__SANITIZE_ADDRESS__)
 #define VELTRA_COUNT_LOCKS 0
#else
 #define VELTRA_COUNT_LOCKS 1
#endif

namespace audiothread
{
    namespace
    {
        std::atomic<bool> counting { false };
        std::atomic<long> allocations { 0 }, locks { 0 }, wakeUps { 0 };
        // Each thread has its own flag and begins unmarked, so marking one leaves the others
        // uncounted.
        thread_local bool isAudioThread = false;

        // This runs inside operator new and the lock functions, so it must not allocate or lock
        // itself. Relaxed order is enough because the counters guard no other data.
        void note (std::atomic<long>& counter)
        {
            if (isAudioThread && counting.load (std::memory_order_relaxed))
                counter.fetch_add (1, std::memory_order_relaxed);
        }
    }

    void markThisThread (bool audio)   { isAudioThread = audio; }

    void start()
    {
        // The counters are cleared before the switch goes on; the other way round, early events
        // would be wiped.
        allocations = 0;
        locks = 0;
        wakeUps = 0;
        counting = true;
    }

    Counts stop()
    {
        // A call already past the test in note() can still add one, so the totals are exact only
        // once the marked threads are idle.
        counting = false;
        return { allocations.load(), locks.load(), wakeUps.load() };
    }

    bool countsLocks()   { return VELTRA_COUNT_LOCKS != 0; }

    void noteAllocation()   { note (allocations); }
    void noteLock()         { note (locks); }
    void noteWakeUp()       { note (wakeUps); }
}

void* operator new (std::size_t size)
{
    audiothread::noteAllocation();

    // malloc may return null for size 0, which would look like a failure here; one byte gives a
    // real pointer.
    if (auto* p = std::malloc (size == 0 ? 1 : size))
        return p;

    throw std::bad_alloc();
}

void* operator new (std::size_t size, const std::nothrow_t&) noexcept
{
    audiothread::noteAllocation();
    return std::malloc (size == 0 ? 1 : size);
}

// The array forms forward to the single ones, so a call is counted once.
void* operator new[] (std::size_t size)                 { return operator new (size); }
void* operator new[] (std::size_t size, const std::nothrow_t& t) noexcept   { return operator new (size, t); }
// Frees go into the same counter: a new and its delete add two.
void operator delete (void* p) noexcept                 { audiothread::noteAllocation(); std::free (p); }
void operator delete[] (void* p) noexcept               { operator delete (p); }
void operator delete (void* p, std::size_t) noexcept    { operator delete (p); }
void operator delete[] (void* p, std::size_t) noexcept  { operator delete (p); }
void operator delete (void* p, const std::nothrow_t&) noexcept     { operator delete (p); }
void operator delete[] (void* p, const std::nothrow_t&) noexcept   { operator delete (p); }

#if VELTRA_COUNT_LOCKS
namespace
{
    using MutexFn = int (*) (pthread_mutex_t*);
    using CondFn = int (*) (pthread_cond_t*);

    // The C library's own function of that name.
    template <typename Fn>
    Fn next (const char* name)
    {
        // RTLD_NEXT searches after the object holding this code. A plain lookup could find the
        // replacement again and recurse without end.
        return reinterpret_cast<Fn> (dlsym (RTLD_NEXT, name));
    }
}

// C linkage keeps the names unmangled, which is what lets these take the library functions' place.
extern "C"
{
    int pthread_mutex_lock (pthread_mutex_t* m)
    {
        static MutexFn real = nullptr; // constant-initialised: no guard, no lock
        if (real == nullptr)
            real = next<MutexFn> ("pthread_mutex_lock");
        audiothread::noteLock();
        return real (m);
    }

    int pthread_mutex_trylock (pthread_mutex_t* m)
    {
        static MutexFn real = nullptr; // constant-initialised: no guard, no lock
        if (real == nullptr)
            real = next<MutexFn> ("pthread_mutex_trylock");
        // Noted before the outcome is known, so a try that finds the mutex busy counts too.
        audiothread::noteLock();
        return real (m);
    }

    int pthread_cond_signal (pthread_cond_t* c)
    {
        static CondFn real = nullptr; // constant-initialised: no guard, no lock
        if (real == nullptr)
            real = next<CondFn> ("pthread_cond_signal");
        // Counted even when no thread is waiting.
        audiothread::noteWakeUp();
        return real (c);
    }

    int pthread_cond_broadcast (pthread_cond_t* c)
    {
        static CondFn real = nullptr; // constant-initialised: no guard, no lock
        if (real == nullptr)
            real = next<CondFn> ("pthread_cond_broadcast");
        audiothread::noteWakeUp();
        return real (c);
    }
}
#endif
