#pragma once

#include <juce_core/juce_core.h>

// How far the system's clock can be trusted, as the kernel says it: whether
// a time source (chrony, ntpd, ptp4l) keeps it synchronised, and the error it
// estimates. Read with ntp_adjtime(), which only reads when asked to change
// nothing.
namespace clockhealth
{
    struct State
    {
        bool synchronised = false;
        double estimatedErrorMs = 0.0;   // the kernel's estimate; meaningful when synchronised
        double maxErrorMs = 0.0;         // its bound on the error

        // "synchronised, estimated error 0.25 ms" or "not synchronised (no
        // time source keeps this clock in step)".
        juce::String text() const;

        bool operator== (const State& o) const
        {
            return synchronised == o.synchronised && estimatedErrorMs == o.estimatedErrorMs && maxErrorMs == o.maxErrorMs;
        }
    };

    // From what ntp_adjtime() returned (its clock state, TIME_OK ... TIME_ERROR,
    // or -1 when it failed) and the status bits and errors (in microseconds)
    // of its struct timex.
    State fromKernel (int clockState, int statusBits, long estimatedErrorUs, long maxErrorUs);

    // The system's clock now.
    State now();
}
