// The application object and the main window.

#include "MainComponent.h"
#include "RecorderCore.h"
#include "RecorderRemote.h"
#include "RepaintRate.h"
#include "WindowEventWatch.h"

#include <BinaryData.h>

#include <atomic>
#include <csignal>
#include <iostream>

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

namespace
{
    const char* const helpText =
        "Usage: VeltraRecorder [--record | --help | --version]\n"
        "\n"
        "A multichannel audio recorder.\n"
        "\n"
        "  --record   start a take right after start-up with the saved settings and\n"
        "             ticked channels; files that exist already are never replaced:\n"
        "             the take goes into a new sub-folder <prefix>-2, <prefix>-3, ...\n"
        "  --help     show this text and quit\n"
        "  --version  show the version and quit\n";

    bool hasOption (const juce::StringArray& args, const char* option)
    {
        return args.contains (option);
    }

    // Options that only print something run beside a recorder that is already running.
    bool onlyPrints (const juce::StringArray& args)
    {
        return hasOption (args, "--help") || hasOption (args, "-h") || hasOption (args, "--version");
    }
}

class VeltraRecorderApplication  : public juce::JUCEApplication,
                                   private juce::Timer
{
public:
    VeltraRecorderApplication() = default;

    const juce::String getApplicationName() override       { return "Veltra Recorder"; }
    const juce::String getApplicationVersion() override    { return VELTRA_VERSION; }
    bool moreThanOneInstanceAllowed() override             { return onlyPrints (getCommandLineParameterArray()); }

    void initialise (const juce::String&) override
    {
        const auto args = getCommandLineParameterArray();

        if (hasOption (args, "--help") || hasOption (args, "-h"))
        {
            std::cout << helpText;
            quit();
            return;
        }

        if (hasOption (args, "--version"))
        {
            std::cout << "Veltra Recorder " << VELTRA_VERSION << "\n";
            quit();
            return;
        }

        for (auto& arg : args)
        {
            if (arg != "--record")
            {
                std::cerr << "Unknown option: " << arg << "\n\n" << helpText;
                setApplicationReturnValue (2);
                quit();
                return;
            }
        }

        recordAtStart = hasOption (args, "--record");

        {
            auto typeface = juce::Typeface::createSystemTypefaceFor (BinaryData::Vera_ttf, BinaryData::Vera_ttfSize);
            lookAndFeel.setDefaultSansSerifTypeface (typeface);
        }

        juce::LookAndFeel::setDefaultLookAndFeel (&lookAndFeel);
        repaintrate::limit();

        // The recorder first, then its clients; the window and the remote
        // control hear the settings and any recovered take from it.
        core = std::make_unique<RecorderCore> (RecorderCore::defaultSettingsFolder(), RecorderCore::defaultRecordingFolder());
        remote = std::make_unique<RecorderRemote> (*core);
        mainWindow.reset (new MainWindow (getApplicationName(), *core));
        mainWindow->getView()->onRemoteButton = [this] (juce::Component& besideThis) { remote->showPanel (besideThis); };
        core->loadSettings();
        core->recoverInterruptedTake();
        windowEventWatch = std::make_unique<WindowEventWatch>();

        std::signal (SIGTERM, requestTermination);
        std::signal (SIGHUP, requestTermination);
        startTimer (100);
    }

    void shutdown() override
    {
        stopTimer();
        windowEventWatch = nullptr;

        // The window and the page go first: no command arrives while the
        // recorder finalises a take that still runs and closes the device.
        mainWindow = nullptr;
        remote = nullptr;
        core = nullptr;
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

        if (recordAtStart)
            startTakeFromCommandLine();
    }

    // --record: a take with the saved settings once the device is open (it
    // may take a few seconds to appear); never replaces existing files.
    void startTakeFromCommandLine()
    {
        if (core == nullptr)
            return;

        const bool deviceOpen = core->status().deviceOpen;

        if (! deviceOpen && ++recordAttempts < maxRecordAttempts)
            return;

        recordAtStart = false;

        if (const auto result = core->record (RecorderCore::WhenTaken::newTake); ! result)
            std::cerr << "--record: no take started: " << result.reason << "\n";
    }

    //==============================================================================
    class MainWindow  : public juce::DocumentWindow
    {
    public:
        MainWindow (juce::String name, RecorderCore& core)
            : DocumentWindow (name,
                              juce::Desktop::getInstance().getDefaultLookAndFeel()
                                  .findColour (juce::ResizableWindow::backgroundColourId),
                              DocumentWindow::allButtons,
                              true)
        {
            setUsingNativeTitleBar (false);

            mainComponent.reset (new MainComponent (core));
            setContentOwned (mainComponent.get(), true);

            setName (juce::String ("Veltra Recorder") + " " + VELTRA_VERSION + " (" + "Orlenzia" + ")");
            setResizable (true, true);
            centreWithSize (getWidth(), getHeight());
            setResizeLimits (800, 480, 4000, 4000);   // down to the Raspberry Pi touch display

            setVisible (true);
            toFront (true);
        }

        ~MainWindow() override
        {
            mainComponent = nullptr;
        }

        void closeButtonPressed() override
        {
            if (mainComponent->isTakeRunning())
            {
                juce::AlertWindow::showMessageBoxAsync (juce::AlertWindow::WarningIcon, "Warning",
                                                        "Stop recording to close application.",
                                                        {}, nullptr, nullptr);
                return;
            }

            juce::JUCEApplication::getInstance()->systemRequestedQuit();
        }

        MainComponent* getView() const   { return mainComponent.get(); }

    private:
        std::unique_ptr<MainComponent> mainComponent;

        JUCE_DECLARE_NON_COPYABLE_WITH_LEAK_DETECTOR (MainWindow)
    };

private:
    juce::LookAndFeel_V4 lookAndFeel;
    std::unique_ptr<RecorderCore> core;
    std::unique_ptr<RecorderRemote> remote;
    std::unique_ptr<MainWindow> mainWindow;
    std::unique_ptr<WindowEventWatch> windowEventWatch;
    bool recordAtStart = false;
    int recordAttempts = 0;
    static constexpr int maxRecordAttempts = 100;   // timer ticks of 100 ms
};

START_JUCE_APPLICATION (VeltraRecorderApplication)
