#pragma once

#include <juce_events/juce_events.h>

// Hands on window events that would otherwise wait unseen.
//
// JUCE reads the X server's events when the connection's socket becomes
// readable. But its own repaints and queries to the X server also read the
// socket, and they put every event they are not waiting for into Xlib's
// queue without handing it on: the socket is then empty, and those events
// wait until some later event happens to wake the loop. With meters
// repainting all the time this happens often; an Expose (the part of the
// window under a list that has just closed) could then wait for seconds,
// and the window showed a stale patch of the list until the mouse moved.
//
// This timer, on the message thread, looks at the queue's length (a field
// of the connection, no call to the server) and, when events wait there,
// runs JUCE's own handler for the connection, which dispatches them all.
class WindowEventWatch  : private juce::Timer
{
public:
    WindowEventWatch();
    ~WindowEventWatch() override;

private:
    void timerCallback() override;

    static constexpr int periodMs = 40;
};
