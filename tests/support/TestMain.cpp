#include "AlsaTestDevice.h"
#include "TestHome.h"
#include "TestSignal.h"

#include <gtest/gtest.h>
#include <cstdlib>
#include <juce_events/juce_events.h>
#include <juce_gui_basics/juce_gui_basics.h>

int main (int argc, char** argv)
{
    ::testing::InitGoogleTest (&argc, argv);

    testhome::setUp();

    // The recorders these tests start announce themselves to no one: a
    // board's announcement goes through the system D-Bus to avahi-daemon,
    // which would put it on this machine's network. The group's tests give
    // their boards a bus of their own.
    ::setenv ("DBUS_SYSTEM_BUS_ADDRESS", "unix:path=/nonexistent/veltra-tests-have-no-system-bus", 1);
    int result = 0;

    // The test ALSA devices, declared in the temporary home's ~/.asoundrc.
    const auto rawFile = testhome::home() + "/veltra-file3.raw";
    alsatest::writeRawFloatFile (rawFile, 3, 48000, [] (int ch, size_t n) { return testsignal::value (ch, n); });
    alsatest::writeAsoundrc (testhome::home() + "/.asoundrc", rawFile);

    // Run JUCE as the application does: on X11 this sets up Xlib for threads
    // and JUCE's own X error handlers (Xlib's default one ends the process).
    juce::JUCEApplicationBase::createInstance = [] () -> juce::JUCEApplicationBase* { return nullptr; };

    {
        juce::ScopedJuceInitialiser_GUI juce;
        result = RUN_ALL_TESTS();
        juce::DeletedAtShutdown::deleteAll();
    }

    testhome::tearDown();
    return result;
}
