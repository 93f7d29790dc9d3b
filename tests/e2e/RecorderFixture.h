#pragma once

#include "E2eSupport.h"

#include <gtest/gtest.h>

#include <memory>
#include <vector>

namespace e2e
{
    // One running copy of the program and its main window.
    class Recorder
    {
    public:
        Recorder (const AppHome& home, const juce::String& logName, Pixels& pixels);

        const AppHome& home;

        App app;
        unsigned long window = 0;
        WindowGeometry startGeometry;          // as the window first showed
        juce::Point<int> viewOrigin;           // top-left of the view in window coordinates
        int border = 0, titleBarHeight = 0;

        bool hasWindow() const                 { return window != 0; }

        // Where a point of the view lies in the window.
        juce::Point<int> inWindow (juce::Point<int> viewPoint) const   { return viewPoint + viewOrigin; }

        bool clickView (juce::Point<int> viewPoint);
        bool clickCloseButton();

        juce::Colour viewPixel (juce::Point<int> viewPoint);
        juce::Image grabView (juce::Rectangle<int> viewArea);
        bool waitForViewPixel (juce::Point<int> viewPoint, juce::Colour expected, int timeoutMs = 10000, int tolerance = 6);

        // Chooses an item of the device list the way a person can with the
        // keyboard: opens the list, steps down to the item, presses Return.
        // Returns an empty string on success, else what went wrong.
        juce::String chooseDevice (const juce::String& itemText);

        // Ticks the box of input channel ch (0-based) and waits until it shows red.
        bool tickChannel (int ch);

        // Waits until the channel strip shows exactly `channels` check boxes.
        bool waitForChannelStrip (int channels, int timeoutMs = 10000);

        juce::File shot (const juce::String& state);

        // Moves the pointer to a quiet spot of the view (no hover effects, no tooltips).
        void parkPointer();

    private:
        Pixels& pixels;
        juce::String logName;
    };

    // Starts the program with homes of its own and stops every copy at the end.
    class RecorderTest  : public ::testing::Test
    {
    protected:
        void SetUp() override;
        void TearDown() override;

        AppHome& newHome();
        // Starts the program and waits for its main window (fails the test if none comes).
        Recorder& startRecorder (AppHome& home);

        // The pid of a Veltra Recorder that holds the single-instance lock, or 0.
        static pid_t runningRecorder();

        Pixels pixels;
        std::vector<std::unique_ptr<AppHome>> homes;
        std::vector<std::unique_ptr<Recorder>> recorders;
    };
}
