// The application object and the main window.

#include "MainComponent.h"

#include <BinaryData.h>

#include <atomic>
#include <csignal>

namespace
{
    // A logout or shutdown ends programs with SIGTERM (or SIGHUP), which JUCE
    // does not turn into a quit request on Linux. The handler only raises a
    // flag; the message thread turns it into an orderly quit, so the files of
    // a running recording are finalised.
    std::atomic<bool> terminationRequested { false };

    extern "C" void requestTermination (int)
    {
        terminationRequested = true;
    }
}

class VeltraRecorderApplication  : public juce::JUCEApplication,
                                   private juce::Timer
{
public:
    VeltraRecorderApplication() = default;

    const juce::String getApplicationName() override       { return "Veltra Recorder"; }
    const juce::String getApplicationVersion() override    { return VELTRA_VERSION; }
    bool moreThanOneInstanceAllowed() override             { return false; }

    void initialise (const juce::String&) override
    {
        {
            auto typeface = juce::Typeface::createSystemTypefaceFor (BinaryData::Vera_ttf, BinaryData::Vera_ttfSize);
            lookAndFeel.setDefaultSansSerifTypeface (typeface);
        }

        juce::LookAndFeel::setDefaultLookAndFeel (&lookAndFeel);
        mainWindow.reset (new MainWindow (getApplicationName()));

        std::signal (SIGTERM, requestTermination);
        std::signal (SIGHUP, requestTermination);
        startTimer (100);
    }

    void shutdown() override
    {
        stopTimer();
        mainWindow = nullptr;
    }

    void systemRequestedQuit() override
    {
        quit();
    }

    void anotherInstanceStarted (const juce::String&) override
    {
    }

    void timerCallback() override
    {
        if (terminationRequested.exchange (false))
            systemRequestedQuit();
    }

    //==============================================================================
    class MainWindow  : public juce::DocumentWindow
    {
    public:
        explicit MainWindow (juce::String name)
            : DocumentWindow (name,
                              juce::Desktop::getInstance().getDefaultLookAndFeel()
                                  .findColour (juce::ResizableWindow::backgroundColourId),
                              DocumentWindow::allButtons,
                              true)
        {
            setUsingNativeTitleBar (false);

            mainComponent.reset (new MainComponent());
            setContentOwned (mainComponent.get(), true);

            setName (juce::String ("Veltra Recorder") + " " + VELTRA_VERSION + " (" + "Orlenzia" + ")");
            setResizable (true, true);
            centreWithSize (getWidth(), getHeight());
            setResizeLimits (800, 550, 4000, 4000);

            setVisible (true);
            toFront (true);
        }

        ~MainWindow() override
        {
            // The view goes first: it finalises any recording and closes the device.
            mainComponent = nullptr;
        }

        void closeButtonPressed() override
        {
            if (mainComponent->recorder.isRecording())
            {
                juce::AlertWindow::showMessageBoxAsync (juce::AlertWindow::WarningIcon, "Warning",
                                                        "Stop recording to close application.",
                                                        {}, nullptr, nullptr);
                return;
            }

            juce::JUCEApplication::getInstance()->systemRequestedQuit();
        }

    private:
        std::unique_ptr<MainComponent> mainComponent;

        JUCE_DECLARE_NON_COPYABLE_WITH_LEAK_DETECTOR (MainWindow)
    };

private:
    juce::LookAndFeel_V4 lookAndFeel;
    std::unique_ptr<MainWindow> mainWindow;
};

START_JUCE_APPLICATION (VeltraRecorderApplication)
