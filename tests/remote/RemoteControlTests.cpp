// The remote control of the real program: the page in a real browser
// (headless chromium at a phone's size), the secret, OSC with liblo's tools,
// and --record. The recorder records the JACK test signal; its files are read
// back sample by sample.

#include "RecorderFixture.h"
#include "SettingsFormat.h"

#include <httplib.h>

#include <csignal>
#include <future>

using namespace e2e;

namespace
{
    constexpr int pagePort = 18471;
    constexpr int oscPort = 19471;
    constexpr int oscReplyPort = 19472;

    // True once some process listens on the UDP port (any address).
    bool udpPortBound (int port)
    {
        const auto suffix = ":" + juce::String::toHexString (port).toUpperCase().paddedLeft ('0', 4);

        for (auto* table : { "/proc/net/udp", "/proc/net/udp6" })
            for (const auto& line : juce::StringArray::fromLines (juce::File (table).loadFileAsString()))
            {
                const auto local = juce::StringArray::fromTokens (line.trim(), " ", "")[1];

                if (local.endsWith (suffix))
                    return true;
            }

        return false;
    }
    const std::string secret = "0123456789abcdef0123456789abcdef";
    const juce::String prefix = "Take";

    juce::File pageDriver()   { return juce::File (VELTRA_REMOTE_PAGE_DRIVER); }

    // A settings file as "Save global settings" writes it: the JACK test
    // device, the given ticks, the page and OSC on.
    void writeSettings (const AppHome& home, const juce::String& ticked, bool page, bool osc)
    {
        const auto devices = listInputDevices (home);
        const int id = devices.indexOf (jackTestDevice) + 1;
        ASSERT_GT (id, 0) << "the JACK test device is not in the list: " << devices.joinIntoString (", ");

        settings::Pairs pairs {
            { "prefixTB", prefix },
            { "folderTB", home.recordingFolder().getFullPathName() },
            { "deviceAsioCombo", juce::String (id) },
            { "SRcombo", juce::String (jackSampleRate) },
            { "bitsCombo", "16" },
            { "deviceName", jackTestDevice },
            { "tickedChannels", ticked },
            { "remotePage", page ? "1" : "0" },
            { "remotePort", juce::String (pagePort) },
            { "remoteSecret", juce::String (secret) },
            { "oscEnabled", osc ? "1" : "0" },
            { "oscPort", juce::String (oscPort) } };

        ASSERT_TRUE (settings::writeFile (home.settingsFile(), pairs));
    }

    std::string pagePath (const std::string& rest = {})   { return "/r/" + secret + "/" + rest; }

    juce::File takeFile (const AppHome& home, const juce::String& folder, int ch)
    {
        return home.recordingFolder().getChildFile (folder)
                   .getChildFile (prefix + juce::String (ch + 1).paddedLeft ('0', 2) + ".wav");
    }

    bool finalised (const juce::File& f)   { return f.existsAsFile() && inspectWav (f).finalised; }

    httplib::Client client()
    {
        httplib::Client c ("127.0.0.1", pagePort);
        c.set_connection_timeout (5);
        c.set_read_timeout (10);
        return c;
    }

    bool pageAnswers()
    {
        auto c = client();
        auto r = c.Get (pagePath ("status"));
        return r && r->status == 200;
    }

    class RemoteControlTest  : public RecorderTest
    {
    protected:
        // Every sample of each ticked channel's file is the test signal of that
        // channel, but for as many periods damaged by the JACK server's xruns as
        // it logged during the test and the machine's load explains.
        void expectSignal (const AppHome& home, const juce::String& folder, std::initializer_list<int> channels,
                           double minSeconds) const
        {
            for (int ch : channels)
            {
                const auto f = takeFile (home, folder, ch);
                ASSERT_TRUE (waitUntil ([&] { return finalised (f); }, 15000, 50)) << f.getFullPathName() << " not finalised";
                const auto check = checkRecordedSignal (f, ch, xruns.explainedByLoad());
                EXPECT_TRUE (check.problem.isEmpty()) << f.getFullPathName() << ": " << check.problem;
                EXPECT_GE ((double) check.frames, minSeconds * jackSampleRate) << f.getFullPathName();
            }
        }

        // The xruns the JACK test server logs while the test runs.
        const JackXruns xruns;

        Recorder& startWith (const juce::String& ticked, bool page, bool osc)
        {
            auto& home = newHome();
            writeSettings (home, ticked, page, osc);
            auto& r = startRecorder (home);

            if (page)
            {
                EXPECT_TRUE (waitUntil (pageAnswers, 10000, 100)) << "the page does not answer on port " << pagePort;
            }

            return r;
        }

        CommandResult runPage (const juce::String& scenario, const juce::String& ticked)
        {
            const auto url = "http://127.0.0.1:" + juce::String (pagePort) + juce::String (pagePath());
            return runCommand ({ "/usr/bin/python3", pageDriver().getFullPathName(), url,
                                 resultsFolder().getFullPathName(), scenario, ticked }, 90000);
        }
    };
}

//==============================================================================
// Without the right secret nothing is served and nothing starts; commands only by POST.
TEST_F (RemoteControlTest, RequestsWithoutTheSecretAreRefused)
{
    auto& r = startWith ("0,1", true, false);
    ASSERT_TRUE (r.hasWindow());

    const std::string wrong = "0123456789abcdef0123456789abcdee";

    struct Case { const char* method; std::string path; int status; };
    const std::vector<Case> cases {
        { "GET",  "/",                                 403 },
        { "GET",  "/index.html",                       403 },
        { "GET",  "/r/",                               403 },
        { "GET",  "/r/" + wrong + "/",                 403 },
        { "GET",  "/r/" + secret.substr (0, 31) + "/", 403 },
        { "GET",  "/r/" + secret + "0/",               403 },
        { "GET",  "/r/" + wrong + "/events",           403 },
        { "POST", "/record",                           403 },
        { "POST", "/r/" + wrong + "/record",           403 },
        { "POST", "/r//record",                        403 },
        { "POST", "/r/" + secret.substr (0, 16) + "/record", 403 },
        { "GET",  pagePath ("record?when=overwrite"),  404 },   // commands only by POST
        { "GET",  pagePath ("../../etc/passwd"),       404 },   // only the page's own files
        { "GET",  pagePath ("Settings.xml"),           404 },
        { "GET",  pagePath (),                         200 },
        { "GET",  pagePath ("app.js"),                 200 },
        { "GET",  pagePath ("style.css"),              200 },
    };

    for (auto& c : cases)
    {
        auto cl = client();
        httplib::Headers headers { { "Origin", "http://elsewhere.example" } };
        auto res = std::string (c.method) == "GET" ? cl.Get (c.path, headers)
                                                   : cl.Post (c.path, headers, "when=overwrite", "application/x-www-form-urlencoded");
        ASSERT_TRUE (res) << c.method << " " << c.path << ": no answer";
        EXPECT_EQ (res->status, c.status) << c.method << " " << c.path;
        EXPECT_FALSE (res->has_header ("Access-Control-Allow-Origin")) << c.path;

        if (c.status == 403)
        {
            EXPECT_EQ (res->body.find ("Veltra"), std::string::npos) << c.path << " gave away the page";
        }
    }

    // A prefix that would leave the recording folder is refused like typing it.
    for (auto* bad : { "../x", "a/b", "..", "", "abcdefghijklmnopqrstu", "a b" })
    {
        auto cl = client();
        auto res = cl.Post (pagePath ("prefix"), httplib::Params { { "value", bad } });
        ASSERT_TRUE (res);
        EXPECT_EQ (res->status, 400) << "prefix \"" << bad << "\"";
    }

    juce::Thread::sleep (500);
    EXPECT_FALSE (r.home.recordingFolder().getChildFile (prefix).exists()) << "a refused request started a take";
    EXPECT_EQ (r.home.recordingFolder().findChildFiles (juce::File::findFilesAndDirectories, true).size(), 0);
}

// The page in a browser at 360 px: meters, Record, the time, Stop; then the
// overwrite question on the page and a new take.
TEST_F (RemoteControlTest, PageRecordsAndAsksBeforeReplacing)
{
    auto& r = startWith ("0,2", true, false);
    ASSERT_TRUE (r.hasWindow());

    const auto first = runPage ("record", "0,2");
    std::cout << first.output;
    ASSERT_TRUE (first.finished && first.exitCode == 0) << first.output;
    expectSignal (r.home, prefix, { 0, 2 }, 1.5);
    EXPECT_FALSE (takeFile (r.home, prefix, 1).exists()) << "an unticked channel was recorded";

    const auto sizes = std::make_pair (takeFile (r.home, prefix, 0).getSize(), takeFile (r.home, prefix, 2).getSize());

    const auto second = runPage ("ask", "0,2");
    std::cout << second.output;
    ASSERT_TRUE (second.finished && second.exitCode == 0) << second.output;
    expectSignal (r.home, prefix + "-2", { 0, 2 }, 1.5);

    // The first take is as it was, and no box was left on the desktop.
    EXPECT_EQ (takeFile (r.home, prefix, 0).getSize(), sizes.first);
    EXPECT_EQ (takeFile (r.home, prefix, 2).getSize(), sizes.second);
    EXPECT_EQ (findWindows ("^(File\\(s\\) already exists\\.|Error|Warning)$", r.app.pid()).size(), 0u);
    screenshot (r.window, currentTestName() + "-window");
}

// OSC: record, status, stop; a second record goes to a new sub-folder.
TEST_F (RemoteControlTest, OscRecordsStopsAndAnswersStatus)
{
    ASSERT_EQ (runCommand ({ "sh", "-c", "command -v oscsend && command -v oscdump" }).exitCode, 0)
        << "liblo-tools is missing (scripts/install-deps.sh installs it)";

    auto& r = startWith ("1", false, true);
    ASSERT_TRUE (r.hasWindow());

    const auto port = juce::String (oscPort);
    auto send = [&] (juce::StringArray args)
    {
        args.insert (0, port);
        args.insert (0, "127.0.0.1");
        args.insert (0, "oscsend");
        return runCommand (args).exitCode == 0;
    };

    auto status = [&]
    {
        auto dump = std::async (std::launch::async, [] {
            return runCommand ({ "timeout", "3", "oscdump", "-L", juce::String (oscReplyPort) }, 10000);
        });
        EXPECT_TRUE (waitUntil ([] { return udpPortBound (oscReplyPort); }, 3000, 10)) << "oscdump does not listen";
        send ({ "/veltra/status", "i", juce::String (oscReplyPort) });
        return dump.get().output;
    };

    for (const auto& folder : { prefix, prefix + "-2" })
    {
        ASSERT_TRUE (send ({ "/veltra/record" }));
        const auto file = takeFile (r.home, folder, 1);
        ASSERT_TRUE (waitUntil ([&] { return framesSoFar (file) > jackSampleRate; }, 10000, 50))
            << file.getFullPathName() << " does not grow";

        const auto answer = status();
        EXPECT_TRUE (answer.contains ("/veltra/status") && answer.contains ("recording")) << answer;
        EXPECT_TRUE (answer.contains ("00:00:0")) << answer;

        ASSERT_TRUE (send ({ "/veltra/stop" }));
        expectSignal (r.home, folder, { 1 }, 1.0);

        const auto after = status();
        EXPECT_TRUE (after.contains ("stopped")) << after;
    }

    EXPECT_EQ (findWindows ("^(File\\(s\\) already exists\\.)$", r.app.pid()).size(), 0u);
}

// --record starts a take with the saved ticks; existing files are never replaced.
TEST_F (RemoteControlTest, RecordOptionRecordsTheSavedChannels)
{
    auto& home = newHome();
    writeSettings (home, "1,3", false, false);

    // A take of that name exists already: --record goes to <prefix>-2.
    const auto old = takeFile (home, prefix, 1);
    ASSERT_TRUE (old.getParentDirectory().createDirectory());
    ASSERT_TRUE (old.replaceWithText ("an earlier take"));

    App app (home, resultsFolder().getChildFile (currentTestName() + ".log"), appExecutable(), { "--record" });
    ASSERT_NE (waitForWindow (mainWindowRegex, app.pid(), 20000), 0u);

    for (int ch : { 1, 3 })
    {
        const auto f = takeFile (home, prefix + "-2", ch);
        ASSERT_TRUE (waitUntil ([&] { return framesSoFar (f) > jackSampleRate * 3 / 2; }, 15000, 50))
            << f.getFullPathName() << " does not grow";
    }

    // A logout: the take is finalised on the way out.
    app.sendSignal (SIGTERM);
    ASSERT_TRUE (app.waitForExit (20000).has_value());

    expectSignal (home, prefix + "-2", { 1, 3 }, 1.5);
    EXPECT_FALSE (takeFile (home, prefix + "-2", 0).exists());
    EXPECT_FALSE (takeFile (home, prefix + "-2", 2).exists());
    EXPECT_EQ (old.loadFileAsString(), "an earlier take");
}

// --help and --version print and end, also beside a running recorder.
TEST_F (RemoteControlTest, HelpAndVersion)
{
    auto& home = newHome();
    const auto env = home.environment();

    struct Case { const char* option; const char* expected; int exitCode; };
    for (auto c : { Case { "--version", "Veltra Recorder " VELTRA_REMOTE_VERSION, 0 },
                    Case { "--help", "--record", 0 },
                    Case { "--bogus", "Unknown option: --bogus", 2 } })
    {
        const auto result = runCommand ({ appExecutable().getFullPathName(), c.option }, 20000, &env);
        EXPECT_TRUE (result.finished) << c.option;
        EXPECT_EQ (result.exitCode, c.exitCode) << c.option << ": " << result.output;
        EXPECT_TRUE (result.output.contains (c.expected)) << c.option << ": " << result.output;
    }
}
