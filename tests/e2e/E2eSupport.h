#pragma once

// Drives the real, built Veltra Recorder as a person would: starts the program
// with a home of its own, finds its windows, clicks and types with xdotool,
// looks at its pixels on the X server and reads the WAV files it writes.
//
// The program and the tests meet only through the X server, the files and
// process signals; nothing of the program is linked in.

#include "JackXruns.h"

#include <juce_audio_formats/juce_audio_formats.h>
#include <juce_graphics/juce_graphics.h>

#include <gtest/gtest.h>

#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <sys/types.h>
#include <vector>

namespace e2e
{
    //==========================================================================
    // Build-time facts

    juce::File appExecutable();          // the built program
    juce::File resultsFolder();          // screenshots and program logs of this run
    juce::File buildFolder();            // the CMake build tree (for the install test)
    juce::String cmakeCommand();
    juce::String websiteUrl();           // the two addresses the program was built with
    juce::String donationUrl();

    // The name of the running test, usable in file names ("Suite-Test").
    juce::String currentTestName();

    //==========================================================================
    // Waiting and running helpers

    // Polls the condition until it holds or the time is up; true if it held.
    bool waitUntil (const std::function<bool()>& condition, int timeoutMs, int pollMs = 20);

    struct CommandResult
    {
        bool finished = false;   // false: did not end in time (it was killed)
        int exitCode = -1;
        juce::String output;     // stdout and stderr
    };

    // Runs a command (looked up on PATH) with the test's environment, or with
    // the given one ("NAME=value" entries).
    CommandResult runCommand (const juce::StringArray& args, int timeoutMs = 20000,
                              const std::vector<std::string>* environment = nullptr);

    // A short, one-line text of a command, for failure messages.
    juce::String describe (const juce::StringArray& args);

    //==========================================================================
    // A home of its own for the program: HOME, ~/.config (XDG_CONFIG_HOME) with a
    // user-dirs.dirs that points the documents folder into it, and a bin folder
    // put first on PATH with a stand-in xdg-open that only notes its arguments.
    class AppHome
    {
    public:
        AppHome();
        ~AppHome();

        juce::File home() const               { return root; }
        juce::File configHome() const         { return root.getChildFile (".config"); }
        juce::File documents() const          { return root.getChildFile ("Documents"); }
        juce::File binFolder() const          { return root.getChildFile ("bin"); }

        // ~/.config/Orlenzia/Veltra Recorder/Settings.xml
        juce::File settingsFile() const;
        // <documents>/Orlenzia/Veltra Recorder, the default recording folder
        juce::File recordingFolder() const;
        // The file the stand-in xdg-open appends each call's arguments to, one line per call.
        juce::File openedAddressesFile() const { return root.getChildFile ("xdg-open.log"); }
        juce::StringArray openedAddresses() const;

        // The test's environment with HOME, XDG_CONFIG_HOME and PATH of this home.
        std::vector<std::string> environment() const;

        // A board's with no screen: HOME and the JACK test server's name, nothing else.
        std::vector<std::string> bareEnvironment() const;

    private:
        juce::File root;
    };

    //==========================================================================
    // The program (or another one, with arguments) as a child process.
    class App
    {
    public:
        // With `environment`, the program gets exactly that and nothing else.
        App (const AppHome& home, const juce::File& logFile, const juce::File& executable = appExecutable(),
             const juce::StringArray& arguments = {}, const std::vector<std::string>* environment = nullptr);
        ~App();   // a program still running gets SIGINT, then SIGKILL if it does not end

        pid_t pid() const                     { return processId; }
        bool isRunning();
        void sendSignal (int signalNumber);

        // Waits for the program to end. Empty if it still runs after the timeout;
        // otherwise the exit code, or 128 + the signal that ended it.
        std::optional<int> waitForExit (int timeoutMs);

    private:
        void reap (bool block);

        pid_t processId = -1;
        std::optional<int> exitStatus;
    };

    //==========================================================================
    // A top-level window on the X server, addressed by its window id.
    struct WindowGeometry
    {
        int x = 0, y = 0, width = 0, height = 0;
    };

    // Window ids of the visible top-level windows whose title matches the
    // (xdotool, extended) regular expression; only those of the given process if pid > 0.
    std::vector<unsigned long> findWindows (const juce::String& titleRegex, pid_t pid = 0);

    // Waits for exactly one such window; 0 if none came in time.
    unsigned long waitForWindow (const juce::String& titleRegex, pid_t pid, int timeoutMs);

    std::optional<WindowGeometry> windowGeometry (unsigned long window);

    // xdotool actions; each returns whether xdotool succeeded.
    bool click (unsigned long window, int x, int y);             // in window coordinates
    bool drag (unsigned long window, int fromX, int fromY, int toX, int toY);   // window coordinates, button 1
    bool pressKeys (const juce::StringArray& keys);             // e.g. { "Down", "Return" }
    bool typeText (const juce::String& text);
    bool resizeWindow (unsigned long window, int width, int height);
    bool moveWindow (unsigned long window, int x, int y);
    bool movePointerTo (int screenX, int screenY);

    // ImageMagick import of one window into the results folder as <name>.png.
    juce::File screenshot (unsigned long window, const juce::String& name);

    //==========================================================================
    // Reads pixels straight from the X server (fast enough to catch a state
    // that lasts a few tens of milliseconds).
    class Pixels
    {
    public:
        Pixels();
        ~Pixels();

        bool isOpen() const                   { return display != nullptr; }

        // Opaque colour of one pixel, or transparent black if it cannot be read.
        juce::Colour at (unsigned long window, int x, int y);

        // A region as an image (ARGB, opaque); invalid image if it cannot be read.
        juce::Image grab (unsigned long window, juce::Rectangle<int> area);

    private:
        void* display = nullptr;
    };

    // True when the two colours differ by at most `tolerance` in each of R, G, B.
    bool near (juce::Colour a, juce::Colour b, int tolerance = 6);
    juce::String hex (juce::Colour c);

    // Writes an image as PNG into the results folder; returns the file.
    juce::File savePng (const juce::Image& image, const juce::String& name);

    // The number of pixels that differ between two images of the same size (or -1).
    int countDifferentPixels (const juce::Image& a, const juce::Image& b);

    //==========================================================================
    // The program's device list as it builds it in the given home: every input
    // device of every device type, "<type> - <device>", in the device manager's
    // order. (ALSA reads ~/.asoundrc, so the list depends on the home.)
    juce::StringArray listInputDevices (const AppHome& home);

    //==========================================================================
    // WAV files

    struct WavCheck
    {
        bool finalised = false;     // RIFF and data sizes agree with the file's size
        juce::String problem;       // why not, if not
        int bitsPerSample = 0;
        int numChannels = 0;
        double sampleRate = 0;
        juce::int64 numFrames = 0;
    };

    // Reads the RIFF structure of a WAV file as it is on disk now.
    WavCheck inspectWav (const juce::File& file);

    // Rough number of frames in a file that is still being written (16-bit mono).
    juce::int64 framesSoFar (const juce::File& file, int bytesPerSample = 2);

    // Reads the whole file with juce::WavAudioFormat and checks every sample
    // against the test signal of the given channel of the test client.
    // Returns an empty string when every sample matches, else what went wrong.
    //
    // An xrun of the JACK test server (a period it could not finish in time)
    // can leave out, repeat or damage whole periods of what the recorder
    // receives. When the server logged xruns during the recording that the
    // machine's load explains (JackXruns::explainedByLoad), up to
    // `allowedGaps` such places are accepted: the signal must resume exactly
    // within two periods, a whole number of periods off (see
    // testsignal::checkAcrossXruns). Where they start goes to gaps; every
    // other sample must match.
    struct SignalCheck
    {
        juce::String problem;              // empty when the file holds the signal
        juce::int64 frames = 0;
        std::vector<juce::int64> gaps;     // first damaged frame of each place an xrun damaged
    };

    SignalCheck checkRecordedSignal (const juce::File& file, int testSignalChannel, int allowedGaps = 0);

    //==========================================================================
    // The test program VeltraTestSignal shows up in the device list as
    // "JACK - VeltraTestSignal" with four inputs.
    inline const juce::String jackTestDevice = "JACK - VeltraTestSignal";
    constexpr int jackTestChannels = 4;
    constexpr int jackSampleRate = 48000;

    inline const juce::String mainWindowTitle = "Veltra Recorder 1.0 (Orlenzia)";
    inline const juce::String mainWindowRegex = "^Veltra Recorder 1\\.0 \\(Orlenzia\\)$";

    // Places in the main view (800 x 550 layout), in view coordinates.
    namespace view
    {
        constexpr int width = 800, height = 550;

        inline juce::Point<int> deviceCombo()     { return { 110, 50 }; }
        inline juce::Point<int> bitsCombo()       { return { 380, 50 }; }
        inline juce::Point<int> saveSettings()    { return { 515, 50 }; }
        inline juce::Point<int> prefixEditor()    { return { 130, 85 }; }
        inline juce::Point<int> recordButton()    { return { 57, 135 }; }
        inline juce::Point<int> stopButton()      { return { 162, 135 }; }
        inline juce::Point<int> webSiteButton()   { return { 760, 34 }; }
        inline juce::Point<int> donateButton()    { return { 750, 130 }; }

        // Centre of the check box of input channel ch (0-based).
        inline juce::Point<int> channelBox (int ch)       { return { 42 + 40 * ch + 20, 210 + 3 + 15 }; }
        // A point inside that box clear of its number.
        inline juce::Point<int> channelBoxFill (int ch)   { return { 42 + 40 * ch + 8, 217 }; }

        // Colours the program paints.
        inline const juce::Colour background   { 0xff555555 };  // the view (dark grey)
        inline const juce::Colour channelArea  { 0xff182947 };
        inline const juce::Colour filePanel    { 0xff003366 };
        inline const juce::Colour infoPanel    { 0xff90906a };
        inline const juce::Colour counterPanel { 0xff636262 };
        inline const juce::Colour boxTicked    { 0xffff0000 };
        inline const juce::Colour boxUnticked  { 0xffffffff };
        inline const juce::Colour overlayPanel { 0xff555555 };
    }
}
