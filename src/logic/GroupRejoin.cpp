/*
 * Picks the group take a returning board should join from what the boards last reported, and turns
 * wall clock times into sample positions within that take.
 */
#include "logic/GroupRejoin.h"

#include "logic/TakeFolder.h"

#include <cmath>

namespace grouprejoin
{
    bool endedByStop (const juce::String& ending)
    {
        return ending.startsWith ("Stop");
    }

    Decision decide (const std::vector<Board>& boards, const juce::String& ownEnding, bool waitForUnheard)
    {
        Decision d;
        bool anyHeard = false, anyUnheard = false;

        for (auto& b : boards)
        {
            anyHeard = anyHeard || b.heard;
            anyUnheard = anyUnheard || ! b.heard;

            // Strictly later wins, so of two boards reporting the same instant the first in the
            // list is the one named in toldBy.
            if (b.heard && b.state == "recording" && b.takeNumber > 0 && b.instantMicros > 0
                && (d.take.takeNumber == 0 || b.instantMicros > d.take.instantMicros))
                d.take = { takefolder::prefixOf (b.prefix), b.takeNumber, b.instantMicros, b.name };
        }

        if (! anyHeard || (waitForUnheard && anyUnheard && d.take.takeNumber == 0))
            return d;

        d.choice = d.take.takeNumber > 0 && ! endedByStop (ownEnding) ? Choice::join : Choice::none;
        return d;
    }

    juce::int64 positionOf (juce::int64 firstMicros, juce::int64 groupInstantMicros, double rate)
    {
        // Subtracted as integers first, so no microsecond is lost to rounding: 1500000 µs after
        // the instant at 48000 Hz gives 72000. A file that began before the instant gets a
        // negative position.
        return (juce::int64) std::llround ((double) (firstMicros - groupInstantMicros) * 1.0e-6 * rate);
    }
}
