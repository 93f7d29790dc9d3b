// The system clock's health as the kernel reports it through ntp_adjtime().

#include "logic/ClockHealth.h"

#include <gtest/gtest.h>

#include <sys/timex.h>

TEST (ClockHealth, SynchronisedOnlyWhenTheKernelSaysATimeSourceKeepsTheClock)
{
    // est and max are in microseconds, the text in milliseconds: 250 reads as 0.25 ms, 37000 as 37
    // ms.
    struct Case { const char* what; int state, status; long est, max; bool synchronised; const char* text; };

    // STA_UNSYNC decides even when the state is TIME_OK, and a large error alone does not: 37 ms
    // off still counts as synchronised. A state of -1 is the failed call, whose zero status must
    // not pass for a kept clock.
    for (const auto c : {
             Case { "chrony in step", TIME_OK, STA_PLL, 250, 1500, true, "synchronised, estimated error 0.25 ms" },
             Case { "a leap second ahead", TIME_INS, STA_PLL | STA_INS, 40, 900, true, "synchronised, estimated error 0.04 ms" },
             Case { "far off but kept", TIME_OK, STA_PLL, 37000, 90000, true, "synchronised, estimated error 37 ms" },
             Case { "never set (a board's first boot)", TIME_ERROR, STA_UNSYNC, 16000000, 16000000, false,
                    "not synchronised (no time source keeps this clock in step)" },
             Case { "source lost: marked unsynchronised", TIME_OK, STA_PLL | STA_UNSYNC, 500, 16000000, false,
                    "not synchronised (no time source keeps this clock in step)" },
             Case { "the call failed", -1, 0, 0, 0, false, "not synchronised (no time source keeps this clock in step)" } })
    {
        SCOPED_TRACE (c.what);
        const auto s = clockhealth::fromKernel (c.state, c.status, c.est, c.max);
        EXPECT_EQ (s.synchronised, c.synchronised);
        EXPECT_EQ (s.text(), juce::String (c.text));

        // Filled in for an unsynchronised clock too: 16000000 becomes 16000 ms.
        EXPECT_DOUBLE_EQ (s.maxErrorMs, (double) c.max / 1000.0);
    }
}
