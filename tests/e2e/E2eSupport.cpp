/*
 * Runs the program under test as a separate process in a home folder of its own, works its windows
 * from outside and inspects what it leaves on screen and on disk. Short-lived tools go through
 * runCommand, which collects their output, while App keeps a long-running process and its exit
 * status. An AppHome comes first, since its folders and environment are what App starts the
 * program with. waitUntil is the shared way to wait, both for windows and for the program's end.
 * Most helpers report failure through an empty, zero, false or -1 result or a problem text, so the
 * caller has to check it.
 */
#include "E2eSupport.h"

#include "TestHome.h"
#include "TestSignal.h"
#include "TestPaths.h"

#include <X11/Xlib.h>
#include <X11/Xutil.h>

#include <cerrno>
#include <chrono>
#include <csignal>
#include <fcntl.h>
#include <poll.h>
#include <spawn.h>
#include <sys/wait.h>
#include <thread>
#include <unistd.h>

// POSIX leaves this declaration to the program. It is the test's own environment, handed on by
// runCommand by default and copied by AppHome::environment().
extern char** environ;

namespace e2e
{
    //==========================================================================
    juce::File appExecutable()     { return juce::File (testpaths::app); }
    juce::File buildFolder()       { return juce::File (testpaths::buildFolder); }
    juce::String cmakeCommand()    { return VELTRA_E2E_CMAKE; }
    juce::String websiteUrl()      { return VELTRA_E2E_WEBSITE_URL; }
    juce::String donationUrl()     { return VELTRA_E2E_DONATION_URL; }

    // Creates the folder on each call, which does nothing when it already exists, so callers can
    // write into it at once.
    juce::File resultsFolder()
    {
        juce::File folder (testpaths::resultsFolder);
        folder.createDirectory();
        return folder;
    }

    // Parameterised tests have slashes in their names, which would act as folders in a file name:
    // suite "Rates/Record" with test "Starts/0" gives "Rates_Record-Starts_0". Outside a running
    // test there is no test info, hence the fallback.
    juce::String currentTestName()
    {
        if (auto* info = ::testing::UnitTest::GetInstance()->current_test_info())
            return (juce::String (info->test_suite_name()) + "-" + juce::String (info->name())).replaceCharacter ('/', '_');

        return "e2e";
    }

    //==========================================================================
    bool waitUntil (const std::function<bool()>& condition, int timeoutMs, int pollMs)
    {
        // The steady clock does not jump when the system time is set.
        const auto end = std::chrono::steady_clock::now() + std::chrono::milliseconds (timeoutMs);

        for (;;)
        {
            // Tested before the deadline is looked at, so the condition runs at least once even
            // with a timeout of 0, and once more after the last sleep. The whole call can
            // therefore last somewhat longer than timeoutMs.
            if (condition())
                return true;

            if (std::chrono::steady_clock::now() >= end)
                return false;

            std::this_thread::sleep_for (std::chrono::milliseconds (pollMs));
        }
    }

    // Makes a command line for people to read: "my dir" becomes 'my dir'. runCommand takes the
    // plain arguments and needs no quoting, as no shell is involved.
    juce::String describe (const juce::StringArray& args)
    {
        juce::StringArray quoted;

        for (auto& a : args)
            quoted.add (a.containsAnyOf (" ()\\^$'\"") ? a.quoted ('\'') : a);

        return quoted.joinIntoString (" ");
    }

    // Runs a command to its end and returns standard output and standard error mixed in one text.
    // A null environment means the test's own. On a timeout the command is killed, finished is
    // false and output holds what had arrived by then.
    CommandResult runCommand (const juce::StringArray& args, int timeoutMs, const std::vector<std::string>* environment)
    {
        CommandResult result;

        int pipeEnds[2];

        if (pipe (pipeEnds) != 0)
        {
            result.output = "cannot make a pipe";
            return result;
        }

        // These strings own the characters that argv points to. All are added before a pointer is
        // taken, because a growing vector may move them.
        std::vector<std::string> strings;

        for (auto& a : args)
            strings.push_back (a.toStdString());

        std::vector<char*> argv;

        for (auto& s : strings)
            argv.push_back (s.data());

        // The spawn call finds the end of the list by this null pointer.
        argv.push_back (nullptr);

        posix_spawn_file_actions_t actions;
        posix_spawn_file_actions_init (&actions);
        // The child carries out these actions in the order they are added. Input from /dev/null
        // gives a command that reads it an immediate end of file, and the pipe has to be
        // duplicated onto both outputs before its original descriptors are closed.
        posix_spawn_file_actions_addopen (&actions, STDIN_FILENO, "/dev/null", O_RDONLY, 0);
        posix_spawn_file_actions_adddup2 (&actions, pipeEnds[1], STDOUT_FILENO);
        posix_spawn_file_actions_adddup2 (&actions, pipeEnds[1], STDERR_FILENO);
        posix_spawn_file_actions_addclose (&actions, pipeEnds[0]);
        posix_spawn_file_actions_addclose (&actions, pipeEnds[1]);

        std::vector<std::string> envStrings;
        std::vector<char*> envp;

        if (environment != nullptr)
        {
            // A copy, because the spawn call wants pointers to non-const characters and the
            // caller's list is const.
            envStrings = *environment;

            for (auto& e : envStrings)
                envp.push_back (e.data());

            envp.push_back (nullptr);
        }

        pid_t pid = -1;
        const auto spawned = posix_spawnp (&pid, argv[0], &actions, nullptr, argv.data(),
                                           environment != nullptr ? envp.data() : environ);
        posix_spawn_file_actions_destroy (&actions);
        // The parent has to give up its write end, otherwise the pipe would still have a writer
        // after the command exits and read would never report the end.
        close (pipeEnds[1]);

        // The spawn functions return the error number themselves. No child exists here, so there
        // is nothing to wait for.
        if (spawned != 0)
        {
            close (pipeEnds[0]);
            result.output = "cannot start " + args[0];
            return result;
        }

        // Read while it runs, so a chatty command never blocks on a full pipe,
        // and end it if it takes too long.
        juce::MemoryOutputStream out;
        const auto end = std::chrono::steady_clock::now() + std::chrono::milliseconds (timeoutMs);
        bool timedOut = false;

        for (;;)
        {
            // Worked out anew in each round, so timeoutMs limits the whole reading time and not
            // the silence between two outputs.
            const auto left = std::chrono::duration_cast<std::chrono::milliseconds> (end - std::chrono::steady_clock::now()).count();

            if (left <= 0)
            {
                timedOut = true;
                break;
            }

            pollfd p { pipeEnds[0], POLLIN, 0 };
            // Waits 200 ms at most, and less when the deadline is nearer. A result of 0 or an
            // interrupting signal just leads to another round.
            const auto ready = poll (&p, 1, (int) juce::jmin ((long long) left, 200LL));

            if (ready < 0 && errno != EINTR)
                break;

            if (ready > 0)
            {
                char buffer[4096];
                // A closed pipe also makes poll return, and read then gives 0. That happens once
                // no process holds the write end, so a background process the command leaves
                // behind with its output open keeps this loop going until the timeout.
                const auto n = read (pipeEnds[0], buffer, sizeof (buffer));

                if (n > 0)
                    out.write (buffer, (size_t) n);
                else if (n == 0 || errno != EINTR)
                    break;   // end of output
            }
        }

        close (pipeEnds[0]);

        // SIGKILL cannot be caught or ignored, so the blocking waitpid below gets its child and
        // leaves no zombie.
        if (timedOut)
            kill (pid, SIGKILL);

        int status = 0;
        waitpid (pid, &status, 0);

        result.finished = ! timedOut;
        // A command ended by a signal has no exit code and gets -1, which includes one killed here
        // for taking too long.
        result.exitCode = WIFEXITED (status) ? WEXITSTATUS (status) : -1;
        result.output = out.toString();
        return result;
    }

    //==========================================================================
    AppHome::AppHome()
    {
        // mkdtemp replaces the X characters in place, so the pattern has to be a writable string
        // and holds the real folder name afterwards.
        auto pattern = testhome::home() + "/app-home-XXXXXX";

        if (mkdtemp (pattern.data()) == nullptr)
            throw std::runtime_error ("cannot create a home for the program");

        root = juce::File (pattern);
        // These folders have to be there before the two files below are written into them.
        configHome().createDirectory();
        documents().createDirectory();
        binFolder().createDirectory();

        // JUCE reads the documents folder from ~/.config/user-dirs.dirs.
        configHome().getChildFile ("user-dirs.dirs")
            .replaceWithText ("XDG_DOCUMENTS_DIR=\"$HOME/Documents\"\n", false, false, "\n");

        // The program opens web addresses with xdg-open; this one only notes them.
        auto stub = binFolder().getChildFile ("xdg-open");
        // Each call appends its arguments as one line, which openedAddresses() reads back. The
        // path is in single quotes so that the shell keeps spaces in it, and exit 0 tells the
        // caller that the address was opened.
        stub.replaceWithText ("#!/bin/sh\n"
                              "printf '%s\\n' \"$*\" >> " + openedAddressesFile().getFullPathName().quoted ('\'') + "\n"
                              "exit 0\n", false, false, "\n");
        // Without the execute bit a search of PATH would pass over the script and could find the
        // real xdg-open.
        stub.setExecutePermission (true);
    }

    AppHome::~AppHome() = default;   // removed with the test process's home

    // Gives the path without creating anything. The folder names here and in recordingFolder()
    // have to match those the program uses.
    juce::File AppHome::settingsFile() const
    {
        return configHome().getChildFile ("Orlenzia").getChildFile ("Veltra Recorder").getChildFile ("Settings.xml");
    }

    juce::File AppHome::recordingFolder() const
    {
        return documents().getChildFile ("Orlenzia").getChildFile ("Veltra Recorder");
    }

    // Just two variables, for starting the program with almost nothing set: no PATH, so the
    // xdg-open script is not put in front, and no DISPLAY. An unset JACK_DEFAULT_SERVER is passed
    // as an empty value, not left out.
    std::vector<std::string> AppHome::bareEnvironment() const
    {
        const char* jack = std::getenv ("JACK_DEFAULT_SERVER");
        return { "HOME=" + root.getFullPathName().toStdString(),
                 "JACK_DEFAULT_SERVER=" + std::string (jack != nullptr ? jack : "") };
    }

    // The test's environment with three variables replaced, so the program keeps the display and
    // sound settings but reads and writes in its own home.
    std::vector<std::string> AppHome::environment() const
    {
        std::vector<std::string> env;

        for (char** e = environ; *e != nullptr; ++e)
        {
            const juce::String entry (*e);

            // The old entries have to go, since with two entries of one name a lookup usually
            // returns the first, which would be the test's own.
            if (entry.startsWith ("HOME=") || entry.startsWith ("XDG_CONFIG_HOME=") || entry.startsWith ("PATH="))
                continue;

            env.push_back (entry.toStdString());
        }

        // The script folder goes in front of the test's PATH, so the recording xdg-open wins and
        // other tools are still found.
        const char* path = std::getenv ("PATH");
        env.push_back ("HOME=" + home().getFullPathName().toStdString());
        env.push_back ("XDG_CONFIG_HOME=" + configHome().getFullPathName().toStdString());
        env.push_back ("PATH=" + binFolder().getFullPathName().toStdString()
                       + ":" + (path != nullptr ? path : "/usr/bin:/bin"));
        return env;
    }

    // One entry per xdg-open call, oldest first, over all runs that used this home. The file
    // appears with the first call, so a missing file means an empty list.
    juce::StringArray AppHome::openedAddresses() const
    {
        juce::StringArray lines;

        if (openedAddressesFile().existsAsFile())
            lines.addLines (openedAddressesFile().loadFileAsString());

        lines.removeEmptyStrings();
        return lines;
    }

    //==========================================================================
    App::App (const AppHome& home, const juce::File& logFile, const juce::File& executable,
              const juce::StringArray& arguments, const std::vector<std::string>* environment)
    {
        // The environment of the test, with the program's own home and the
        // stand-in xdg-open first on PATH.
        auto env = environment != nullptr ? *environment : home.environment();

        // Points into env, which is this constructor's own copy and stays alive until the program
        // has been spawned.
        std::vector<char*> envp;

        for (auto& s : env)
            envp.push_back (s.data());

        envp.push_back (nullptr);

        const auto program = executable.getFullPathName().toStdString();
        const auto log = logFile.getFullPathName().toStdString();
        // By convention the first argument is the program itself; the caller's arguments follow
        // it.
        std::vector<std::string> args { program };

        for (auto& a : arguments)
            args.push_back (a.toStdString());

        std::vector<char*> argv;

        for (auto& a : args)
            argv.push_back (a.data());

        argv.push_back (nullptr);

        posix_spawn_file_actions_t actions;
        posix_spawn_file_actions_init (&actions);
        posix_spawn_file_actions_addopen (&actions, STDIN_FILENO, "/dev/null", O_RDONLY, 0);
        // Appending lets several runs share one log, each adding to the end. This has to come
        // before the next action, which copies the opened descriptor to standard error.
        posix_spawn_file_actions_addopen (&actions, STDOUT_FILENO, log.c_str(), O_WRONLY | O_CREAT | O_APPEND, 0644);
        posix_spawn_file_actions_adddup2 (&actions, STDOUT_FILENO, STDERR_FILENO);

        posix_spawnattr_t attributes;
        posix_spawnattr_init (&attributes);
        // A signal ignored in the parent stays ignored in the new program. If the test runner was
        // started with SIGINT ignored, the destructor's polite stop would have no effect, so these
        // three are put back to their default action.
        sigset_t defaults;
        sigemptyset (&defaults);
        sigaddset (&defaults, SIGINT);
        sigaddset (&defaults, SIGTERM);
        sigaddset (&defaults, SIGPIPE);
        posix_spawnattr_setsigdefault (&attributes, &defaults);
        // Blocked signals are inherited too, so the program starts with an empty mask.
        sigset_t noneBlocked;
        sigemptyset (&noneBlocked);
        posix_spawnattr_setsigmask (&attributes, &noneBlocked);
        // The two sets above count only when their flags are given here.
        posix_spawnattr_setflags (&attributes, POSIX_SPAWN_SETSIGDEF | POSIX_SPAWN_SETSIGMASK);

        // With -1 the object counts as not running: signals are not sent and waitForExit returns
        // empty at once.
        if (posix_spawn (&processId, program.c_str(), &actions, &attributes, argv.data(), envp.data()) != 0)
            processId = -1;

        posix_spawnattr_destroy (&attributes);
        posix_spawn_file_actions_destroy (&actions);
    }

    // Asks the program to end with SIGINT and gives it 15 seconds to close its files, then kills
    // it. The second wait collects the exit status, so no zombie is left for later tests.
    App::~App()
    {
        if (! isRunning())
            return;

        sendSignal (SIGINT);

        // Tests whether there is a status at all, not its value, so an exit code of 0 counts as
        // ended.
        if (! waitForExit (15000))
        {
            sendSignal (SIGKILL);
            waitForExit (5000);
        }
    }

    // Collects the exit status once and keeps it. After that the process number may belong to
    // another process, so it is not waited for again.
    void App::reap (bool block)
    {
        if (processId <= 0 || exitStatus)
            return;

        int status = 0;
        // Without block this returns 0 while the program still runs, and exitStatus stays empty.
        const auto r = waitpid (processId, &status, block ? 0 : WNOHANG);

        // Death by a signal is given as 128 plus its number, as shells do: SIGKILL, number 9,
        // gives 137.
        if (r == processId)
            exitStatus = WIFEXITED (status) ? WEXITSTATUS (status)
                                            : 128 + (WIFSIGNALED (status) ? WTERMSIG (status) : 0);
    }

    // Also collects the status of a program that has just ended, so a zombie does not count as
    // running.
    bool App::isRunning()
    {
        reap (false);
        return processId > 0 && ! exitStatus;
    }

    // The check matters: kill with -1 would signal every process the user may reach. A child not
    // yet waited for keeps its number, so the signal cannot hit a stranger.
    void App::sendSignal (int signalNumber)
    {
        if (isRunning())
            ::kill (processId, signalNumber);
    }

    // Returns the exit status, or empty if the program still runs after timeoutMs or never
    // started.
    std::optional<int> App::waitForExit (int timeoutMs)
    {
        waitUntil ([this] { return ! isRunning(); }, timeoutMs, 10);
        return exitStatus;
    }

    //==========================================================================
    namespace
    {
        CommandResult xdotool (juce::StringArray args, int timeoutMs = 10000)
        {
            args.insert (0, "xdotool");
            return runCommand (args, timeoutMs);
        }
    }

    // Returns the visible windows whose title matches, limited to one process when pid is above 0.
    // With --all a window has to meet both conditions; otherwise either would be enough.
    std::vector<unsigned long> findWindows (const juce::String& titleRegex, pid_t pid)
    {
        juce::StringArray args { "search", "--all", "--onlyvisible" };

        if (pid > 0)
            args.addArray (juce::StringArray { "--pid", juce::String (pid) });

        args.addArray (juce::StringArray { "--name", titleRegex });

        std::vector<unsigned long> windows;
        const auto r = xdotool (args);

        // Standard error is mixed into the output, so just the lines made of digits are taken as
        // window numbers. The test for an empty line is needed because containsOnly is true for
        // one.
        for (auto& line : juce::StringArray::fromLines (r.output))
            if (line.trim().containsOnly ("0123456789") && line.trim().isNotEmpty())
                windows.push_back ((unsigned long) line.trim().getLargeIntValue());

        return windows;
    }

    // Waits until exactly one window matches and returns 0 if that does not happen in time. Two
    // matches count as not ready, so that the caller does not get an arbitrary one.
    unsigned long waitForWindow (const juce::String& titleRegex, pid_t pid, int timeoutMs)
    {
        unsigned long found = 0;

        waitUntil ([&]
        {
            const auto windows = findWindows (titleRegex, pid);

            if (windows.size() != 1)
                return false;

            found = windows.front();
            return true;
        }, timeoutMs, 50);

        return found;
    }

    // Reads the NAME=value lines that --shell prints, such as WIDTH=800, in whatever order they
    // come. Empty when the tool fails, for instance because the window is gone.
    std::optional<WindowGeometry> windowGeometry (unsigned long window)
    {
        const auto r = xdotool ({ "getwindowgeometry", "--shell", juce::String (window) });

        if (! r.finished || r.exitCode != 0)
            return {};

        juce::StringPairArray values;

        for (auto& line : juce::StringArray::fromLines (r.output))
            if (line.contains ("="))
                values.set (line.upToFirstOccurrenceOf ("=", false, false).trim(),
                            line.fromFirstOccurrenceOf ("=", false, false).trim());

        // A missing key would read as 0 below, so output without a width is refused instead of
        // giving a window of no size.
        if (! values.containsKey ("WIDTH"))
            return {};

        return WindowGeometry { values["X"].getIntValue(), values["Y"].getIntValue(),
                                values["WIDTH"].getIntValue(), values["HEIGHT"].getIntValue() };
    }

    // The position is relative to the window. As in the other input helpers, true means that
    // xdotool succeeded, not that the program has reacted, so wait for the effect.
    bool click (unsigned long window, int x, int y)
    {
        // Move first and let the program see the pointer arrive, then click.
        return xdotool ({ "mousemove", "--window", juce::String (window), juce::String (x), juce::String (y),
                          "sleep", "0.05", "click", "1" }).exitCode == 0;
    }

    // The whole gesture is one xdotool call, so the button is pressed and released by the same
    // process. The steps multiply before dividing: from 10 to 50 they stop at 20, 30, 40 and 50,
    // and the last one lands exactly on the target.
    bool drag (unsigned long window, int fromX, int fromY, int toX, int toY)
    {
        juce::StringArray args { "mousemove", "--window", juce::String (window), juce::String (fromX), juce::String (fromY),
                                 "sleep", "0.1", "mousedown", "1", "sleep", "0.1" };

        // A few steps on the way, as a hand would move.
        for (int step = 1; step <= 4; ++step)
            args.addArray (juce::StringArray { "mousemove", "--window", juce::String (window),
                                               juce::String (fromX + (toX - fromX) * step / 4),
                                               juce::String (fromY + (toY - fromY) * step / 4),
                                               "sleep", "0.05" });

        args.addArray (juce::StringArray { "sleep", "0.1", "mouseup", "1" });
        return xdotool (args).exitCode == 0;
    }

    // Presses the keys one after another and takes xdotool's key names, such as ctrl+s. No window
    // is named, so they go to the one with the focus; the same holds for typeText.
    bool pressKeys (const juce::StringArray& keys)
    {
        juce::StringArray args { "key", "--delay", "40" };
        args.addArray (keys);
        return xdotool (args).exitCode == 0;
    }

    bool typeText (const juce::String& text)
    {
        return xdotool ({ "type", "--delay", "40", text }).exitCode == 0;
    }

    // Does not wait for the new size, and a window manager may adjust it; windowGeometry tells
    // what came of it.
    bool resizeWindow (unsigned long window, int width, int height)
    {
        return xdotool ({ "windowsize", juce::String (window), juce::String (width), juce::String (height) }).exitCode == 0;
    }

    bool moveWindow (unsigned long window, int x, int y)
    {
        return xdotool ({ "windowmove", juce::String (window), juce::String (x), juce::String (y) }).exitCode == 0;
    }

    // In screen coordinates, unlike click and drag.
    bool movePointerTo (int screenX, int screenY)
    {
        return xdotool ({ "mousemove", juce::String (screenX), juce::String (screenY) }).exitCode == 0;
    }

    // The old picture is deleted first, so a file that exists afterwards comes from this call. The
    // result of import is not looked at: check that the file exists.
    juce::File screenshot (unsigned long window, const juce::String& name)
    {
        auto file = resultsFolder().getChildFile (name + ".png");
        file.deleteFile();
        runCommand ({ "import", "-window", juce::String (window), file.getFullPathName() });
        return file;
    }

    //==========================================================================
    namespace
    {
        // Xlib's default handler ends the process on an error. With this one a window that closes
        // while it is being read just makes XGetImage return null.
        int ignoreXErrors (Display*, XErrorEvent*) { return 0; }

        // Turns a raw pixel into a colour by the image's own channel masks, so it does not depend
        // on the screen's depth. The result is opaque.
        juce::Colour pixelOf (XImage* image, int x, int y)
        {
            const auto value = XGetPixel (image, x, y);

            auto channel = [value] (unsigned long mask)
            {
                // With no bit set the loop below would never find one.
                if (mask == 0)
                    return (juce::uint8) 0;

                int shift = 0;

                while (((mask >> shift) & 1) == 0)
                    ++shift;

                // The channel's largest value, used to stretch it to 0..255. A five-bit mask of
                // 0xf800 gives shift 11 and max 31, so 31 becomes 255 and 16 becomes 131.
                const auto max = mask >> shift;
                return (juce::uint8) (((value & mask) >> shift) * 255 / max);
            };

            return juce::Colour (channel (image->red_mask), channel (image->green_mask), channel (image->blue_mask));
        }
    }

    Pixels::Pixels()
    {
        // The handler belongs to the whole process and stays in place after this object is gone.
        XSetErrorHandler (ignoreXErrors);
        // Connects to the display named in DISPLAY. If that fails, at() and grab() return empty
        // results.
        display = XOpenDisplay (nullptr);
    }

    Pixels::~Pixels()
    {
        if (display != nullptr)
            XCloseDisplay (static_cast<Display*> (display));
    }

    // A failed read gives the default colour, which is fully transparent, while a pixel that was
    // read is opaque; the alpha tells a failure from real black.
    juce::Colour Pixels::at (unsigned long window, int x, int y)
    {
        if (display == nullptr)
            return {};

        // X refuses a position outside the window, which arrives here as null.
        auto* image = XGetImage (static_cast<Display*> (display), (Window) window, x, y, 1, 1, AllPlanes, ZPixmap);

        if (image == nullptr)
            return {};

        const auto colour = pixelOf (image, 0, 0);
        XDestroyImage (image);
        return colour;
    }

    // The area has to lie wholly inside the window, or X refuses it and the image returned is
    // invalid.
    juce::Image Pixels::grab (unsigned long window, juce::Rectangle<int> area)
    {
        if (display == nullptr || area.isEmpty())
            return {};

        auto* image = XGetImage (static_cast<Display*> (display), (Window) window, area.getX(), area.getY(),
                                 (unsigned int) area.getWidth(), (unsigned int) area.getHeight(), AllPlanes, ZPixmap);

        if (image == nullptr)
            return {};

        // Not cleared first, as the loop sets each pixel.
        juce::Image result (juce::Image::ARGB, area.getWidth(), area.getHeight(), false);

        for (int y = 0; y < area.getHeight(); ++y)
            for (int x = 0; x < area.getWidth(); ++x)
                result.setPixelAt (x, y, pixelOf (image, x, y));

        XDestroyImage (image);
        return result;
    }

    // Each channel may differ by tolerance and no more: with 8, 100 and 108 are near, 100 and 109
    // are not. Alpha is not compared.
    bool near (juce::Colour a, juce::Colour b, int tolerance)
    {
        return std::abs ((int) a.getRed() - (int) b.getRed()) <= tolerance
            && std::abs ((int) a.getGreen() - (int) b.getGreen()) <= tolerance
            && std::abs ((int) a.getBlue() - (int) b.getBlue()) <= tolerance;
    }

    juce::String hex (juce::Colour c)
    {
        return "#" + c.toDisplayString (false);
    }

    // An invalid image writes nothing, so the returned file does not exist then.
    juce::File savePng (const juce::Image& image, const juce::String& name)
    {
        auto file = resultsFolder().getChildFile (name + ".png");
        // A JUCE file stream appends to an existing file, so an older picture has to go first.
        file.deleteFile();

        if (image.isValid())
        {
            juce::FileOutputStream out (file);
            juce::PNGImageFormat().writeImageToStream (image, out);
        }

        return file;
    }

    // Compares exactly, alpha included. Images that are invalid or differ in size give -1, so 0
    // means truly equal.
    int countDifferentPixels (const juce::Image& a, const juce::Image& b)
    {
        if (! a.isValid() || ! b.isValid() || a.getBounds() != b.getBounds())
            return -1;

        int different = 0;

        for (int y = 0; y < a.getHeight(); ++y)
            for (int x = 0; x < a.getWidth(); ++x)
                if (a.getPixelAt (x, y) != b.getPixelAt (x, y))
                    ++different;

        return different;
    }

    //==========================================================================
    juce::StringArray listInputDevices (const AppHome& home)
    {
        // The helper runs in the program's environment, so it looks for devices under the same
        // settings.
        const auto env = home.environment();
        const auto r = runCommand ({ testpaths::listDevices }, 30000, &env);

        juce::StringArray items;

        // A failed or late helper gives an empty list, just as a system without devices does.
        if (r.finished && r.exitCode == 0)
            items.addLines (r.output);

        items.removeEmptyStrings();
        return items;
    }

    //==========================================================================
    WavCheck inspectWav (const juce::File& file)
    {
        // Walks the chunks of a WAV file and checks that the sizes in its headers agree with the
        // real file length, which tells a properly closed file from one cut off. Each early return
        // explains itself in problem; finalised is set at the very end.
        WavCheck check;
        juce::MemoryBlock data;

        if (! file.loadFileAsData (data) || data.getSize() < 12)
        {
            check.problem = "cannot read " + file.getFullPathName() + " or it is shorter than a RIFF header";
            return check;
        }

        const auto* bytes = static_cast<const juce::uint8*> (data.getData());
        const auto size = (juce::int64) data.getSize();
        // Sizes are widened to 64 bits, so adding a large chunk size to a position cannot
        // overflow.
        auto u32 = [bytes] (juce::int64 at) { return (juce::int64) juce::ByteOrder::littleEndianInt (bytes + at); };
        auto id = [bytes] (juce::int64 at) { return juce::String (reinterpret_cast<const char*> (bytes + at), 4); };

        if (id (0) != "RIFF" || id (8) != "WAVE")
        {
            check.problem = "no RIFF/WAVE header";
            return check;
        }

        // The RIFF size leaves out its own 8 header bytes: a file of 1044 bytes has to say 1036.
        if (u32 (4) != size - 8)
        {
            check.problem = "RIFF size " + juce::String (u32 (4)) + " but the file holds " + juce::String (size - 8) + " bytes after it";
            return check;
        }

        juce::int64 at = 12, dataSize = -1, dataStart = -1;
        int blockAlign = 0;

        while (at + 8 <= size)
        {
            const auto chunk = id (at);
            const auto chunkSize = u32 (at + 4);

            // Offsets count from the chunk's start, with 8 bytes of header: channels at 10, rate
            // at 12, frame size at 20, bits at 22. The length test keeps these reads inside the
            // data.
            if (chunk == "fmt " && at + 8 + 16 <= size)
            {
                check.numChannels = (int) juce::ByteOrder::littleEndianShort (bytes + at + 10);
                check.sampleRate = (double) u32 (at + 12);
                blockAlign = (int) juce::ByteOrder::littleEndianShort (bytes + at + 20);
                check.bitsPerSample = (int) juce::ByteOrder::littleEndianShort (bytes + at + 22);
            }
            else if (chunk == "data")
            {
                dataStart = at + 8;
                dataSize = chunkSize;
            }

            // Chunks start at even positions, so an odd size is followed by a pad byte: 5 bytes of
            // content move on by 14. Each step is at least 8, so the loop ends.
            at += 8 + chunkSize + (chunkSize & 1);
        }

        if (dataStart < 0)
        {
            check.problem = "no data chunk";
            return check;
        }

        // The audio has to reach exactly to the end of the file: data starting at 44 with 1000
        // bytes needs a file of 1044.
        if (dataStart + dataSize != size)
        {
            check.problem = "data chunk of " + juce::String (dataSize) + " bytes, but " + juce::String (size - dataStart)
                          + " bytes follow its header";
            return check;
        }

        // The frame size is still 0 when no fmt chunk was found, so it is tested before the
        // division.
        if (blockAlign <= 0 || dataSize % blockAlign != 0)
        {
            check.problem = "data size " + juce::String (dataSize) + " is no whole number of frames";
            return check;
        }

        check.numFrames = dataSize / blockAlign;
        check.finalised = true;
        return check;
    }

    // Counts samples in a file that may still be growing. It goes by the file's length and ignores
    // the size in the data chunk's header, which need not be up to date yet. For a mono file the
    // result is the number of frames; it is 0 while there is no file or no data chunk.
    juce::int64 framesSoFar (const juce::File& file, int bytesPerSample)
    {
        // The bytes before the audio: the chunks up to the data chunk's header.
        juce::int64 headerBytes = 0;
        juce::FileInputStream in (file);

        for (juce::int64 at = 12; in.openedOk() && in.setPosition (at) && at + 8 <= file.getSize();)
        {
            char chunk[4] {};
            in.read (chunk, 4);
            // readInt is signed, so without the cast a size of 2 GiB or more would turn negative
            // and move the position backwards.
            const auto chunkSize = (juce::int64) (juce::uint32) in.readInt();

            if (juce::String (chunk, 4) == "data")
            {
                headerBytes = at + 8;
                break;
            }

            at += 8 + chunkSize + (chunkSize & 1);
        }

        if (headerBytes == 0)
            return 0;

        // Rounds down, so a half-written sample is not counted: 1051 bytes with 44 before the
        // audio and 2 per sample give 503.
        return juce::jmax ((juce::int64) 0, (file.getSize() - headerBytes) / bytesPerSample);
    }

    // Reads a mono recording into memory and compares it with the test signal of one channel,
    // accepting up to allowedGaps gaps. An empty problem means it passed.
    SignalCheck checkRecordedSignal (const juce::File& file, int testSignalChannel, int allowedGaps)
    {
        SignalCheck result;
        auto fail = [&result] (const juce::String& problem) { result.problem = problem; return result; };
        juce::WavAudioFormat format;
        // The reader owns the stream, and true has it deleted when the file cannot be opened as
        // WAV, so neither case leaks.
        std::unique_ptr<juce::AudioFormatReader> reader (format.createReaderFor (new juce::FileInputStream (file), true));

        if (reader == nullptr)
            return fail ("JUCE cannot read " + file.getFullPathName() + " as WAV");

        if (reader->numChannels != 1)
            return fail ("expected a mono file, got " + juce::String (reader->numChannels) + " channels");

        if (reader->lengthInSamples <= 0)
            return fail ("the file holds no samples");

        const auto frames = (int) reader->lengthInSamples;
        juce::AudioBuffer<float> buffer (1, frames);

        if (! reader->read (&buffer, 0, frames, 0, true, false))
            return fail ("reading the samples failed");

        result.frames = frames;

        std::string why;
        std::vector<long long> gaps;
        // The tolerance follows the file's bit depth, since fewer bits round the signal more
        // coarsely. The reason for a mismatch comes back in why, and the gaps found are passed on
        // to the caller.
        testsignal::checkAcrossXruns (testSignalChannel, buffer.getReadPointer (0), (size_t) frames,
                                      testsignal::toleranceForBitDepth ((int) reader->bitsPerSample), jackPeriod(),
                                      allowedGaps, &gaps, &why);
        result.problem = why;
        result.gaps.assign (gaps.begin(), gaps.end());
        return result;
    }
}
