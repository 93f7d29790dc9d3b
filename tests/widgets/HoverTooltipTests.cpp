/*
 * Moves a simulated pointer over a small window and checks which tip HoverTooltip shows, and that
 * its tooltip window exists just while a tip does. TippedWindow sends the moves to the window's
 * peer, and the message loop is pumped after each so that timers can run. The steps share one
 * window and build on each other: their order and rest times are part of the test.
 */
#include "widgets/HoverTooltip.h"
#include "MessageLoop.h"

#include <gtest/gtest.h>

namespace
{
    // A window under the test X server with two buttons that have tips and
    // a label that has none; the pointer's moves and presses reach its peer
    // as the window system hands them over.
    struct TippedWindow
    {
        TippedWindow()
        {
            a.setTooltip ("Tip A");
            b.setTooltip ("Tip B");
            a.setBounds (0, 0, 100, 40);
            b.setBounds (100, 0, 100, 40);
            none.setBounds (200, 0, 100, 40);

            // The casts give the list one element type, which it could not deduce from buttons and
            // a label.
            for (auto* c : { (juce::Component*) &a, (juce::Component*) &b, (juce::Component*) &none })
                area.addAndMakeVisible (c);

            area.setBounds (100, 100, 300, 120);
            area.addToDesktop (0);
            area.setVisible (true);
            messageloop::pump (100);
        }

        // Takes the pointer to (350, 170), outside the 300 by 120 window, while the peer still
        // exists. The desktop's mouse source outlives this window and would otherwise still have
        // it there.
        ~TippedWindow()   { pointer (area.getLocalBounds().getBottomRight() + juce::Point<int> (50, 50)); }

        // The position is relative to the window's top left corner. Without a peer nothing is
        // sent.
        void pointer (juce::Point<int> inArea, juce::ModifierKeys mods = {})
        {
            if (auto* peer = area.getPeer())
                peer->handleMouseEvent (juce::MouseInputSource::InputSourceType::mouse, inArea.toFloat(), mods,
                                        juce::MouseInputSource::defaultPressure, juce::MouseInputSource::defaultOrientation,
                                        juce::Time::currentTimeMillis());
        }

        juce::Component area;
        juce::TextButton a { "A" }, b { "B" };
        juce::Label none;
        // Declared last, so it is destroyed first, while the area it refers to is still whole.
        HoverTooltip tips { area, 300 };
    };
}

TEST (HoverTooltip, ShowsTheTipOfWhereThePointerRestsAndNothingRunsWhileNoneShows)
{
    TippedWindow w;
    struct Step { const char* what; juce::Point<int> at; int restMs; bool pressed; const char* tipAfter; };

    // The rests fall on either side of the 300 ms delay: 100 is too short for a first tip, 400 is
    // enough. The 20 ms step onto B passes because a tip was already showing.
    const Step steps[] = {
        { "onto A, before the delay",         { 50, 20 },  100, false, "" },
        { "resting on A",                     { 52, 20 },  400, false, "Tip A" },
        { "a small move over A",              { 55, 22 },   20, false, "Tip A" },
        { "over to B: its tip at once",       { 150, 20 },  20, false, "Tip B" },
        { "over to what has no tip",          { 250, 20 },  20, false, "" },
        { "resting there",                    { 251, 20 }, 500, false, "" },
        { "back on A, resting",               { 50, 20 },  400, false, "Tip A" },
        { "a press",                          { 50, 20 },   20, true,  "" },
        { "released, resting on A",           { 50, 21 },  400, false, "Tip A" },
        { "out of the window",                { 350, 200 }, 400, false, "" },
    };

    for (const auto& step : steps)
    {
        if (step.pressed)
            w.pointer (step.at, juce::ModifierKeys (juce::ModifierKeys::leftButtonModifier));

        // After a press this same call, with no button held, is the release.
        w.pointer (step.at);
        messageloop::pump (step.restMs);

        EXPECT_EQ (w.tips.tipShowing(), juce::String (step.tipAfter)) << step.what;

        // A tip shows in the window, over its content; with none, no
        // tooltip window is there to poll the pointer.
        const auto* shown = w.tips.window();

        // Hiding the tooltip window would not do here: it has to be gone.
        if (juce::String (step.tipAfter).isEmpty())
            EXPECT_EQ (shown, nullptr) << step.what;
        else
            EXPECT_TRUE (shown != nullptr && shown->isVisible() && shown->getParentComponent() == &w.area) << step.what;
    }
}
