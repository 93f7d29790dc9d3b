// With this defined, JUCE's GUI header brings Xlib's and JUCE's X11 window
// system declarations, which this file needs for the display connection.
#define JUCE_GUI_BASICS_INCLUDE_XHEADERS 1

#include "app/WindowEventWatch.h"

#include <juce_gui_basics/juce_gui_basics.h>
#include <juce_events/native/juce_linux_EventLoopInternal.h>

WindowEventWatch::WindowEventWatch()
{
    startTimer (periodMs);
}

WindowEventWatch::~WindowEventWatch()
{
    stopTimer();
}

void WindowEventWatch::timerCallback()
{
    auto* windowSystem = juce::XWindowSystem::getInstanceWithoutCreating();
    auto* display = windowSystem != nullptr ? windowSystem->getDisplay() : nullptr;

    if (display != nullptr && QLength (display) > 0)
        juce::LinuxEventLoopInternal::invokeEventLoopCallbackForFd (ConnectionNumber (display));
}
