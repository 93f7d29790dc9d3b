#include "logic/ClockHealth.h"

#include <sys/timex.h>

namespace clockhealth
{
    juce::String State::text() const
    {
        if (! synchronised)
            return "not synchronised (no time source keeps this clock in step)";

        return "synchronised, estimated error " + juce::String (estimatedErrorMs, estimatedErrorMs < 10.0 ? 2 : 0) + " ms";
    }

    State fromKernel (int clockState, int statusBits, long estimatedErrorUs, long maxErrorUs)
    {
        State s;

        // TIME_ERROR, or the status says no time source disciplines the clock
        // (STA_UNSYNC), or the call failed: nothing to trust.
        s.synchronised = clockState >= 0 && clockState != TIME_ERROR && (statusBits & STA_UNSYNC) == 0;
        s.estimatedErrorMs = (double) estimatedErrorUs / 1000.0;
        s.maxErrorMs = (double) maxErrorUs / 1000.0;
        return s;
    }

    State now()
    {
        struct timex t {};
        t.modes = 0;   // read only
        const int state = ::ntp_adjtime (&t);
        return fromKernel (state, t.status, t.esterror, t.maxerror);
    }
}
