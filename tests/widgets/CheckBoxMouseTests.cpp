/*
 * Checks how a CheckBox answers mouse presses and releases, and when it calls onClick. The events
 * are made by hand and passed straight to the box, so no window or real pointer is needed. Each
 * interactive test starts from a fresh Fixture, whose click sends a press and a release, and then
 * compares the toggle state with the number of onClick calls.
 */
#include "widgets/CheckBox.h"

#include <gtest/gtest.h>

namespace
{
    // The press position is fixed at the middle of the 40 by 30 box, whatever pos is, so a release
    // elsewhere still carries where it began. Press and event share one time, which makes the
    // click last no time at all.
    juce::MouseEvent makeEvent (CheckBox& box, juce::Point<float> pos, juce::ModifierKeys mods, bool dragged = false)
    {
        const auto now = juce::Time::getCurrentTime();
        return juce::MouseEvent (juce::Desktop::getInstance().getMainMouseSource(), pos, mods,
                                 juce::MouseInputSource::defaultPressure, 0.0f, 0.0f, 0.0f, 0.0f,
                                 &box, &box, now, { 20.0f, 15.0f }, now, 1, dragged);
    }

    struct Fixture
    {
        Fixture()
        {
            box.labelText = "1";
            box.setBounds (0, 0, 40, 30);
            box.setVisible (true);
            // The handler holds this, so a Fixture must stay where it was made and not be copied.
            box.onClick = [this] { ++clicks; };
        }

        // A press inside the box followed by a release at `at`.
        void click (juce::ModifierKeys mods, juce::Point<float> at = { 20.0f, 15.0f })
        {
            // Dispatched through the component, as the mouse source would.
            juce::Component& c = box;
            c.mouseDown (makeEvent (box, { 20.0f, 15.0f }, mods));
            // A release away from the press point is marked as a drag, as a real one would be.
            c.mouseUp (makeEvent (box, at, mods, at != juce::Point<float> (20.0f, 15.0f)));
        }

        CheckBox box { "cb0" };
        int clicks = 0;
    };

    const juce::ModifierKeys left (juce::ModifierKeys::leftButtonModifier);
    const juce::ModifierKeys right (juce::ModifierKeys::rightButtonModifier);
}

TEST (CheckBoxMouse, ConstructionState)
{
    CheckBox box ("cb3");
    EXPECT_EQ (box.getName(), "cb3");
    EXPECT_EQ (box.getButtonText(), "cb3");
    EXPECT_TRUE (box.labelText.isEmpty());
    EXPECT_FALSE (box.getToggleState());
}

TEST (CheckBoxMouse, LeftReleaseTogglesOnceAndNotifies)
{
    Fixture f;

    f.click (left);
    EXPECT_TRUE (f.box.getToggleState());
    EXPECT_EQ (f.clicks, 1);

    // The second click turns the box off and still notifies, so clicks counts changes, not times
    // switched on.
    f.click (left);
    EXPECT_FALSE (f.box.getToggleState());
    EXPECT_EQ (f.clicks, 2);

    // Another non-right button counts as well.
    f.click (juce::ModifierKeys (juce::ModifierKeys::middleButtonModifier));
    EXPECT_TRUE (f.box.getToggleState());
    EXPECT_EQ (f.clicks, 3);
}

// The right button and a disabled box are tried from both states, since a box forced to one state
// would pass from the other. With left and right held together, right decides.
TEST (CheckBoxMouse, ReleasesThatChangeNothing)
{
    struct Case { const char* what; bool enabled; juce::ModifierKeys mods; bool initial; };

    const Case cases[] = {
        { "right button, off",      true,  right, false },
        { "right button, on",       true,  right, true },
        { "right with left held",   true,  juce::ModifierKeys (juce::ModifierKeys::leftButtonModifier | juce::ModifierKeys::rightButtonModifier), false },
        { "disabled, off",          false, left,  false },
        { "disabled, on",           false, left,  true },
    };

    for (const auto& c : cases)
    {
        Fixture f;
        // Set without notification, so that the count of 0 below speaks for the click alone.
        f.box.setToggleState (c.initial, juce::dontSendNotification);
        f.box.setEnabled (c.enabled);

        f.click (c.mods);

        EXPECT_EQ (f.box.getToggleState(), c.initial) << c.what;
        EXPECT_EQ (f.clicks, 0) << c.what;
    }
}

TEST (CheckBoxMouse, ReleaseOutsideAfterPressStillToggles)
{
    Fixture f;

    // x 300 and y -40 both lie outside the box, yet the release counts because the press was
    // inside.
    f.click (left, { 300.0f, -40.0f });
    EXPECT_TRUE (f.box.getToggleState());
    EXPECT_EQ (f.clicks, 1);
}

TEST (CheckBoxMouse, ProgrammaticChangeDoesNotNotify)
{
    Fixture f;
    f.box.setToggleState (true, juce::dontSendNotification);
    EXPECT_TRUE (f.box.getToggleState());
    EXPECT_EQ (f.clicks, 0);
}
