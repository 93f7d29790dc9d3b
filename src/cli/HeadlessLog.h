#pragma once

#include "core/RecorderCore.h"

#include <ostream>

// What the window would show, as plain lines for a log (the journal, when
// the recorder runs as a service): the device opened or lost, each take
// started and ended with its files, dropouts, and every message the window
// would put in a box. A client of the recorder core.
class HeadlessLog  : private RecorderCore::Listener
{
public:
    HeadlessLog (RecorderCore& core, std::ostream& out);
    ~HeadlessLog() override;

    // One line, with the time of day in front.
    void line (const juce::String& text);

private:
    void recorderStatusChanged (const RecorderStatus&) override;
    void recorderEvent (const RecorderEvent&) override;

    RecorderCore& core;
    std::ostream& out;

    juce::String shownDevice;
    bool shownOpen = false;
    int shownDropouts = 0;
    size_t shownGaps = 0;          // the gaps of this take said so far
    bool shownFallingBehind = false;
    juce::String shownTicks;
    TakeState shownTake = TakeState::idle;
};
