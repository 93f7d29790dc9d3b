// The application object and the main window.

#include "cli/CommandLine.h"
#include "cli/HeadlessLog.h"
#include "core/JackLibrary.h"
#include "view/MainComponent.h"
#include "core/RecorderCore.h"
#include "view/RecorderLookAndFeel.h"
#include "group/RecorderGroup.h"
#include "remote/RecorderRemote.h"
#include "view/RepaintRate.h"
#include "app/WindowEventWatch.h"

#include <BinaryData.h>

#include <atomic>
#include <csignal>
#include <iostream>
#include <malloc.h>

namespace
{
    // glibc gives each thread that allocates an arena of its own, up to
    // eight per core, and reserves 64 MB of address space for each: the page
    // server's workers alone took the program's virtual size up by 64 MB with
    // each of the first page requests, to 2 GB. None of our threads allocates
    // often enough to wait for another's arena (the audio thread allocates
    // nothing), so every thread shares the main heap or one arena more. Set
    // while the program is being loaded, before any thread of ours or JUCE's
    // has started.
    constexpr int mallocArenas = 2;

    [[maybe_unused]] const bool mallocArenasBounded = mallopt (M_ARENA_MAX, mallocArenas) == 1;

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
                                   private RecorderCore::Listener,
                                   private juce::Timer
{
public:
    VeltraRecorderApplication() = default;

    const juce::String getApplicationName() override       { return "Veltra Recorder"; }
    const juce::String getApplicationVersion() override    { return VELTRA_VERSION; }
    // One copy runs at a time; it checks that itself, to say so.
    bool moreThanOneInstanceAllowed() override             { return true; }

    void initialise (const juce::String&) override
    {
        const auto options = commandline::parse (getCommandLineParameterArray());

        if (answeredOnItsOwn (options) || ! takeInstanceLock())
            return;

        recordAtStart = options.record;
        headless = options.headless;
        pageOffForRun = options.noPage;

        if (! headless)
        {
            auto typeface = juce::Typeface::createSystemTypefaceFor (BinaryData::Vera_ttf, BinaryData::Vera_ttfSize);
            lookAndFeel.setDefaultSansSerifTypeface (typeface);
            juce::LookAndFeel::setDefaultLookAndFeel (&lookAndFeel);
            repaintrate::limit();
        }

        // The recorder first, then its clients; the window (or the log) and
        // the remote control hear the settings and any recovered take from it.
        core = std::make_unique<RecorderCore> (RecorderCore::defaultSettingsFolder(), RecorderCore::defaultRecordingFolder());
        core->addListener (this);
        remote = std::make_unique<RecorderRemote> (*core);
        group = std::make_unique<RecorderGroup> (*core,
                                                 [this] { return remote != nullptr && remote->controller.isPageOn() ? remote->controller.getPagePort() : 0; },
                                                 [this] { return remote != nullptr && remote->controller.isPageWatched(); },
                                                 RecorderCore::defaultSettingsFolder().getChildFile ("GroupKey"));
        remote->setGroupSetup (group.get());   // the page sets the group up beside the core
        remote->controller.onPageLooks = [this] { if (group != nullptr) group->pageLooks(); };

        if (headless)
        {
            log = std::make_unique<HeadlessLog> (*core, std::cerr);
            core->setLevelsOnDemand (true);
            log->line ("Veltra Recorder " + juce::String (VELTRA_VERSION) + " running with no window; settings in "
                       + RecorderCore::defaultSettingsFolder().getFullPathName());
            log->line (jacklibrary::describe());
        }
        else
        {
            mainWindow.reset (new MainWindow (getApplicationName(), *core));
            mainWindow->getView()->onRemoteButton = [this] (juce::Component& besideThis) { remote->showPanel (besideThis); };
        }

        // A device that stops is opened again, with its ticks, when it is
        // back; with --record, a take its loss ended goes on in a new take.
        core->setKeepDeviceOpen (true);
        core->setKeepRecordingForRun (recordAtStart);
        core->loadSettings();
        core->recoverInterruptedTake();

        if (headless)
        {
            startPageWithoutWindow();
            logRemote();
        }
        else
            windowEventWatch = std::make_unique<WindowEventWatch>();

        watchSignals();

        // A signal's request to end, and --record's take, looked at four
        // times a second: each tick wakes the timer and message threads.
        startTimer (250);
    }

    // --help, --version or an option it does not know: said, and the program ends.
    bool answeredOnItsOwn (const commandline::Options& options)
    {
        if (options.help)
        {
            std::cout << commandline::helpText;
            quit();
            return true;
        }

        if (options.version)
        {
            std::cout << "Veltra Recorder " << VELTRA_VERSION << "\n";
            quit();
            return true;
        }

        if (options.unknown.isNotEmpty())
        {
            std::cerr << "Unknown option: " << options.unknown << "\n\n" << commandline::helpText;
            setApplicationReturnValue (2);
            quit();
            return true;
        }

        return false;
    }

    // One copy at a time on this machine.
    bool takeInstanceLock()
    {
        // The same lock as JUCE's own check for another copy, on this machine.
        instanceLock = std::make_unique<juce::InterProcessLock> ("juceAppLock_" + getApplicationName());

        if (! instanceLock->enter (0))
        {
            std::cerr << "Veltra Recorder is already running on this machine (with its window or --headless); "
                         "this copy ends without starting.\n";
            instanceLock = nullptr;
            setApplicationReturnValue (alreadyRunningExitCode);
            quit();
            return false;
        }

        return true;
    }

    void watchSignals()
    {
        std::signal (SIGTERM, requestTermination);
        std::signal (SIGHUP, requestTermination);

        if (headless)
            std::signal (SIGINT, requestTermination);
    }

    void shutdown() override
    {
        stopTimer();
        windowEventWatch = nullptr;

        // The window and the page go first: no command arrives while the
        // recorder finalises a take that still runs and closes the device.
        mainWindow = nullptr;
        remote = nullptr;   // its servers' threads may still ask the group
        group = nullptr;

        // Only where the program ends without a quit request: the core
        // then closes a running take's files before it goes.
        if (core != nullptr)
        {
            core->removeListener (this);
            closedATake = closedATake || ! core->closeForExit ("the recorder was ended");
        }

        core = nullptr;

        if (log != nullptr)
            log->line (closedATake ? "Veltra Recorder ended; the take's files are closed" : "Veltra Recorder ended");

        log = nullptr;
    }

    // A take still running ends, and the program ends once its files are
    // closed (the core's `finalised` event): meanwhile the window shows
    // "Please wait", the page the take being closed, and Record is refused.
    void systemRequestedQuit() override
    {
        if (core == nullptr || core->closeForExit ("the recorder was ended"))
        {
            quit();
            return;
        }

        closedATake = true;
    }

    void recorderEvent (const RecorderEvent& event) override
    {
        if (closedATake && event.kind == RecorderEvent::Kind::finalised)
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

    // A board with no screen is reached through its page: on whatever the
    // window saved, unless the user turned it off for a board with no screen.
    void startPageWithoutWindow()
    {
        if (const auto problem = remote->controller.startWithoutWindow (pageOffForRun); problem.isNotEmpty())
            log->line ("The page could not be turned on: " + problem);
    }

    // Where the page and OSC can be reached, for the log (the secret is
    // in its own file in the settings folder, readable by its user only).
    void logRemote()
    {
        if (remote->controller.isPageOn())
            log->line ("Page: " + remote->controller.pageAddress().replace (remote->controller.pageAddress()
                                                                                .fromFirstOccurrenceOf ("/r/", false, false)
                                                                                .upToFirstOccurrenceOf ("/", false, false),
                                                                            "<secret>"));
        else if (pageOffForRun || remote->controller.isPageOffWithoutWindow())
            log->line (pageOffForRun ? "The page is off for this run (--no-page)"
                                     : "The page is off for a board with no screen (headlessPage=0 in the settings)");

        if (remote->controller.isOscOn())
            log->line ("OSC on UDP port " + juce::String (remote->controller.getOscPort()));
    }

    // --record: a take with the saved settings once the device is open (it
    // may take a few seconds to appear; with no window, as long as it takes);
    // never replaces existing files.
    void startTakeFromCommandLine()
    {
        if (core == nullptr)
            return;

        const bool deviceOpen = core->status().deviceOpen && core->status().device.isNotEmpty();

        if (! deviceOpen && (headless || ++recordAttempts < maxRecordAttempts))
            return;

        // With no window, a folder whose stick is not in is waited for too.
        if (headless && core->status().folderAway)
        {
            if (! toldFolderWait)
                log->line ("Waiting for the recording folder: " + core->status().folderProblem
                           + " The take starts as soon as it is back.");

            toldFolderWait = true;
            return;
        }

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

            // Never larger than the screen's work area (the Raspberry Pi's
            // 800 x 480 touch display): the view scrolls what does not fit.
            const auto work = workArea();
            setResizeLimits (juce::jmin (800, work.getWidth()), juce::jmin (480, work.getHeight()), 4000, 4000);
            centreWithSize (juce::jmin (getWidth(), work.getWidth()), juce::jmin (getHeight(), work.getHeight()));
            setTopLeftPosition (juce::jmax (work.getX(), getX()), juce::jmax (work.getY(), getY()));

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

        // The work area of the display the window opens on (the main one).
        static juce::Rectangle<int> workArea()
        {
            if (auto* display = juce::Desktop::getInstance().getDisplays().getPrimaryDisplay())
                return display->userArea;

            return { 0, 0, 800, 480 };
        }

    private:
        std::unique_ptr<MainComponent> mainComponent;

        JUCE_DECLARE_NON_COPYABLE_WITH_LEAK_DETECTOR (MainWindow)
    };

private:
    static constexpr int alreadyRunningExitCode = 3;

    std::unique_ptr<juce::InterProcessLock> instanceLock;
    bool headless = false;
    bool pageOffForRun = false;   // --no-page
    std::unique_ptr<HeadlessLog> log;
    RecorderLookAndFeel lookAndFeel;
    std::unique_ptr<RecorderCore> core;
    std::unique_ptr<RecorderRemote> remote;
    std::unique_ptr<RecorderGroup> group;
    std::unique_ptr<MainWindow> mainWindow;
    std::unique_ptr<WindowEventWatch> windowEventWatch;
    bool recordAtStart = false;
    bool closedATake = false;   // a quit request found a take's files open, and waited for them
    int recordAttempts = 0;
    bool toldFolderWait = false;
    static constexpr int maxRecordAttempts = 100;   // timer ticks of 100 ms
};

START_JUCE_APPLICATION (VeltraRecorderApplication)
