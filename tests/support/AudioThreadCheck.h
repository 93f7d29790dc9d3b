#pragma once

#include <atomic>

// Counts what a thread marked as the audio thread does that it must not:
// heap allocations and frees, mutex locks (also tried ones) and wake-ups of
// other threads (condition variable signals). Counting is on only between
// start() and stop(). Linking this file replaces operator new and delete and
// the pthread lock functions of the test executable.
//
// Sanitizer builds intercept the pthread functions themselves, so there locks
// and wake-ups are not counted (allocations are).
namespace audiothread
{
    struct Counts
    {
        long allocations = 0, locks = 0, wakeUps = 0;
    };

    // Marks (or unmarks) the calling thread as the audio thread.
    void markThisThread (bool isAudioThread = true);

    void start();
    Counts stop();

    // True when locks and wake-ups are counted in this build.
    bool countsLocks();
}
