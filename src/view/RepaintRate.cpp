#include "view/RepaintRate.h"

#include <juce_gui_basics/juce_gui_basics.h>

namespace repaintrate
{
    // A window's peer reads the display's rate when it is made (and when it
    // moves); displays found again later (a screen plugged in) bring their
    // own rate back.
    void limit (double hz)
    {
        auto& displays = const_cast<juce::Displays&> (juce::Desktop::getInstance().getDisplays());

        for (auto& display : displays.displays)
        {
            const auto refresh = display.verticalFrequencyHz.value_or (0.0);
            display.verticalFrequencyHz = refresh > 0.0 ? juce::jmin (hz, refresh) : hz;
        }
    }
}
