// The application object and the main window.

#include "MainComponent.h"

#include <BinaryData.h>

// Starts the GUI application, gives it one look and feel with a typeface built from embedded font
// data, and opens the window that holds the recorder view. initialise installs the look first,
// because the window reads its background colour from the default look while it is being
// constructed. Closing runs from closeButtonPressed through systemRequestedQuit and quit to
// shutdown, which deletes the window and with it the view. The view's isRecording flag decides
// whether the close button may start that path.
class VeltraRecorderApplication  : public juce::JUCEApplication
{
public:
    VeltraRecorderApplication() = default;

    const juce::String getApplicationName() override       { return "Veltra Recorder"; }
    const juce::String getApplicationVersion() override    { return "1.0"; }
    bool moreThanOneInstanceAllowed() override             { return false; }

    void initialise (const juce::String&) override
    {
        {
            auto typeface = juce::Typeface::createSystemTypefaceFor (BinaryData::Vera_ttf, BinaryData::Vera_ttfSize);
            lookAndFeel.setDefaultSansSerifTypeface (typeface);
        }

        juce::LookAndFeel::setDefaultLookAndFeel (&lookAndFeel);
        mainWindow.reset (new MainWindow (getApplicationName()));
    }

    void shutdown() override
    {
        mainWindow = nullptr;
    }

    void systemRequestedQuit() override
    {
        quit();
    }

    // JUCE reports a second launch here because moreThanOneInstanceAllowed returns false; the
    // empty body ignores its command line.
    void anotherInstanceStarted (const juce::String&) override
    {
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
            // The true makes the window follow the view's size, so the getWidth and getHeight used
            // for centring below already include the view.
            setContentOwned (mainComponent.get(), true);

            setName (juce::String ("Veltra Recorder") + " " + "1.0" + " (" + "Orlenzia" + ")");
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
            // The box is asynchronous, so this returns at once and the recording goes on
            // undisturbed behind the message.
            if (mainComponent->isRecording)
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
