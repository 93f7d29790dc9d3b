#pragma once

// JUCE hands a window's repaints to the screen on a timer that runs at the
// display's refresh rate (100 Hz where the display gives none, as on a bare
// X server): on an idle recorder that timer is the largest cost. Nothing in
// the window moves faster than the recorder's status, which the window asks
// for at each of those ticks, so they come 25 times a second. Call before
// the window opens.
namespace repaintrate
{
    constexpr double perSecond = 25.0;

    void limit (double hz = perSecond);
}
