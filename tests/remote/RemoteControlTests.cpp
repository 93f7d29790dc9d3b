// The remote control of the real program: the page in a real browser
// (headless chromium at a phone's size), the secret, OSC with liblo's tools
// and sockets of the test's own, the page and OSC under load, and --record.
// The recorder records the JACK test signal; its files are read back sample
// by sample.

#include "RecorderFixture.h"
#include "RemoteController.h"
#include "SettingsFormat.h"
#include "TakeLog.h"
#include "TestPaths.h"

#include <httplib.h>
#include <osc/OscOutboundPacketStream.h>
#include <osc/OscReceivedElements.h>

#include <atomic>
#include <climits>
#include <csignal>
#include <cstdlib>
#include <future>
#include <thread>

using namespace e2e;

namespace
{
    constexpr int pagePort = 18471;
    constexpr int oscPort = 19471;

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

    juce::File pageDriver()   { return juce::File (testpaths::pageDriver); }

    // A settings file as "Save global settings" writes it: the JACK test
    // device (or another), the given ticks, the page and OSC on, and any
    // other keys.
    void writeSettings (const AppHome& home, const juce::String& ticked, bool page, bool osc,
                        const juce::String& device = jackTestDevice, const settings::Pairs& more = {})
    {
        const auto devices = listInputDevices (home);
        const int id = devices.indexOf (device) + 1;
        ASSERT_GT (id, 0) << device << " is not in the list: " << devices.joinIntoString (", ");

        settings::Pairs pairs {
            { "prefix", prefix },
            { "recordingFolder", home.recordingFolder().getFullPathName() },
            { "devicePosition", juce::String (id) },
            { "sampleRate", juce::String (jackSampleRate) },
            { "bitsPerSample", "16" },
            { "device", device },
            { "tickedInputs", ticked },
            { "remotePage", page ? "1" : "0" },
            { "remotePort", juce::String (pagePort) },
            { "remoteSecret", juce::String (secret) },
            { "oscEnabled", osc ? "1" : "0" },
            { "oscPort", juce::String (oscPort) } };

        pairs.insert (pairs.end(), more.begin(), more.end());
        ASSERT_TRUE (settings::writeFile (home.settingsFile(), pairs));
    }

    std::string pagePath (const std::string& rest = {})   { return "/r/" + secret + "/" + rest; }

    juce::File takeFile (const AppHome& home, const juce::String& folder, int ch)
    {
        // A later take's files are named after its folder: <prefix>-2_01.wav.
        const auto name = folder.fromLastOccurrenceOf ("/", false, false);
        const auto stem = name == prefix ? prefix : name + "_";
        return home.recordingFolder().getChildFile (folder)
                   .getChildFile (stem + juce::String (ch + 1).paddedLeft ('0', 2) + ".wav");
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

    // The page's status now, or a void var when it does not answer.
    juce::var pageStatus()
    {
        auto c = client();
        auto r = c.Get (pagePath ("status"));
        return r && r->status == 200 ? juce::JSON::parse (juce::String (r->body)) : juce::var();
    }

    // A command from the page as its script sends it; its answer, or a void
    // var when there is none.
    juce::var postCommand (const std::string& command, const httplib::Params& params = {})
    {
        auto c = client();
        auto res = c.Post (pagePath (command), params);
        return res ? juce::JSON::parse (juce::String (res->body)) : juce::var();
    }

    juce::var getJson (const std::string& what)
    {
        auto c = client();
        auto res = c.Get (pagePath (what));
        return res ? juce::JSON::parse (juce::String (res->body)) : juce::var();
    }

    // True once the page lists every take as done (none records, none closes its files).
    bool takesAreDone()
    {
        const auto takes = getJson ("takes")["takes"];

        for (int i = 0; i < takes.size(); ++i)
            if (takes[i]["state"].toString() != "done")
                return false;

        return takes.size() > 0;
    }

    juce::String settingOf (const juce::File& settingsFile, const juce::String& key)
    {
        for (auto& [k, value] : settings::readFile (settingsFile))
            if (k == key)
                return value;

        return "(not saved)";
    }

    juce::String realPathOf (const juce::File& f)
    {
        char resolved[PATH_MAX];
        return ::realpath (f.getFullPathName().toRawUTF8(), resolved) != nullptr ? juce::String (resolved) : juce::String();
    }

    //==============================================================================
    // A connection of the test's own to the page, for requests as a client
    // writes them byte by byte.
    struct PageConnection
    {
        juce::StreamingSocket socket;

        bool open()                          { return socket.connect ("127.0.0.1", pagePort, 5000); }
        bool send (const std::string& s)     { return socket.write (s.data(), (int) s.size()) == (int) s.size(); }

        // What arrives until `marker` does, the server closes, or timeoutMs pass.
        std::string readUntil (const std::string& marker, int timeoutMs)
        {
            std::string got;
            const auto end = juce::Time::getMillisecondCounter() + (juce::uint32) timeoutMs;
            char buffer[4096];

            while ((marker.empty() || got.find (marker) == std::string::npos) && juce::Time::getMillisecondCounter() < end)
            {
                const int ready = socket.waitUntilReady (true, 100);

                if (ready < 0)
                    break;

                if (ready == 0)
                    continue;

                const int n = socket.read (buffer, (int) sizeof (buffer), false);

                if (n <= 0)
                    break;      // closed

                got.append (buffer, (size_t) n);
            }

            return got;
        }

        // The status code of the answer (0: none within timeoutMs).
        int status (int timeoutMs)
        {
            const auto head = readUntil ("\r\n", timeoutMs);
            return head.rfind ("HTTP/1.1 ", 0) == 0 ? std::atoi (head.c_str() + 9) : 0;
        }
    };

    //==============================================================================
    // A UDP socket of the test's own that speaks OSC (oscpack builds and reads the packets).
    struct OscPeer
    {
        struct Message
        {
            std::string address;
            juce::StringArray arguments;
            juce::String senderIP;
            int senderPort = 0;
        };

        juce::DatagramSocket socket;

        OscPeer()               { EXPECT_TRUE (socket.bindToPort (0, "127.0.0.1")); }
        int port() const        { return socket.getBoundPort(); }

        bool sendRaw (const void* data, size_t size)
        {
            return socket.write ("127.0.0.1", oscPort, data, (int) size) == (int) size;
        }

        bool send (const char* address, const std::function<void (osc::OutboundPacketStream&)>& arguments = {})
        {
            char buffer[1024];
            osc::OutboundPacketStream p (buffer, sizeof (buffer));
            p << osc::BeginMessage (address);

            if (arguments)
                arguments (p);

            p << osc::EndMessage;
            return sendRaw (p.Data(), p.Size());
        }

        // The next OSC message that arrives within timeoutMs.
        std::optional<Message> receive (int timeoutMs)
        {
            if (socket.waitUntilReady (true, timeoutMs) != 1)
                return std::nullopt;

            alignas (8) char buffer[4096];
            Message m;
            const int n = socket.read (buffer, (int) sizeof (buffer), false, m.senderIP, m.senderPort);

            try
            {
                const osc::ReceivedMessage message (osc::ReceivedPacket (buffer, (size_t) std::max (n, 0)));
                m.address = message.AddressPattern();

                for (auto a = message.ArgumentsBegin(); a != message.ArgumentsEnd(); ++a)
                    m.arguments.add (a->IsString() ? juce::String (a->AsString())
                                                   : a->IsInt32() ? juce::String (a->AsInt32()) : juce::String ("?"));
            }
            catch (const osc::Exception& e)
            {
                ADD_FAILURE() << "not an OSC message: " << e.what();
                return std::nullopt;
            }

            return m;
        }
    };

    class RemoteControlTest  : public RecorderTest
    {
    protected:
        // The recorder with its window, or as a board with no screen runs it
        // (--headless, with a log of its own, returned to the test).
        std::unique_ptr<App> startWithOrWithoutWindow (AppHome& home, bool headless)
        {
            if (! headless)
            {
                EXPECT_TRUE (startRecorder (home).hasWindow());
                return nullptr;
            }

            const auto env = home.bareEnvironment();
            return std::make_unique<App> (home, resultsFolder().getChildFile (currentTestName() + "-headless.log"),
                                          appExecutable(), juce::StringArray { "--headless" }, &env);
        }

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

        CommandResult runPage (const juce::String& scenario, const juce::String& ticked, const juce::StringArray& more = {})
        {
            const auto url = "http://127.0.0.1:" + juce::String (pagePort) + juce::String (pagePath());
            juce::StringArray args { "/usr/bin/python3", pageDriver().getFullPathName(), url,
                                     resultsFolder().getFullPathName(), scenario, ticked };
            args.addArray (more);
            return runCommand (args, 120000);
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

//==============================================================================
// The page does what the window does, in a browser at 360 px: from another
// device, it chooses the JACK test device, 24 bit, two inputs, pre-record
// 2 s and a folder offered by the recorder; records and stops; a change of
// resolution during the take is refused in the window's words; Save
// settings keeps the choices; a recording downloads from the list of takes.
// With its window, and as a board with no screen runs it (--headless, no
// DISPLAY, nothing in its environment but HOME and the JACK server's name).
class PageSetupTest  : public RemoteControlTest,
                       public ::testing::WithParamInterface<bool> {};

TEST_P (PageSetupTest, PageSetsUpRecordsSavesAndDownloads)
{
    const bool headless = GetParam();
    auto& home = newHome();
    writeSettings (home, "", true, false, "JACK - VeltraTestSignal32");
    const auto gig = home.recordingFolder().getChildFile ("Gig");
    ASSERT_TRUE (gig.createDirectory().wasOk());
    const auto downloads = home.home().getChildFile ("Downloads");
    ASSERT_TRUE (downloads.createDirectory().wasOk());

    const auto withoutWindow = startWithOrWithoutWindow (home, headless);

    ASSERT_TRUE (waitUntil (pageAnswers, 10000, 100)) << "the page does not answer on port " << pagePort;

    const auto run = runPage ("setup", "0,2", { jackTestDevice, "Gig", downloads.getFullPathName() });
    std::cout << run.output;
    ASSERT_TRUE (run.finished && run.exitCode == 0) << run.output;

    // Every sample, at 24 bit, in the folder chosen on the page; the take
    // begins with what the pre-record kept.
    expectSignal (home, "Gig/" + prefix, { 0, 2 }, 1.5);

    for (int ch : { 0, 2 })
        EXPECT_EQ (inspectWav (takeFile (home, "Gig/" + prefix, ch)).bitsPerSample, 24);

    const auto takeFolder = gig.getChildFile (prefix);
    TakeLog log;
    ASSERT_TRUE (TakeLog::fromText (takeFolder.getChildFile (TakeLog::fileName).loadFileAsString(), takeFolder, log));
    EXPECT_EQ (log.device, jackTestDevice);
    EXPECT_GT (log.preRecorded, 0) << "the take holds nothing from before Record";
    EXPECT_LE (log.preRecorded, 2 * jackSampleRate);

    struct Saved { const char* key; juce::String value; };
    for (auto& c : { Saved { "device", jackTestDevice }, Saved { "bitsPerSample", "24" }, Saved { "tickedInputs", "0,2" },
                     Saved { "preRecordSeconds", "2" }, Saved { "keepRecording", "1" }, Saved { "sampleRate", juce::String (jackSampleRate) },
                     Saved { "recordingFolder", realPathOf (gig) } })
        EXPECT_EQ (settingOf (home.settingsFile(), c.key), c.value) << c.key;

    // What the browser downloaded is the file on disk, byte for byte.
    const auto downloaded = downloads.getChildFile (prefix + "01.wav");
    juce::MemoryBlock got, onDisk;
    ASSERT_TRUE (downloaded.loadFileAsData (got)) << downloaded.getFullPathName() << " was not downloaded";
    ASSERT_TRUE (takeFile (home, "Gig/" + prefix, 0).loadFileAsData (onDisk));
    EXPECT_EQ (got.getSize(), onDisk.getSize());
    EXPECT_TRUE (got == onDisk) << "the download differs from the file on disk";

    if (withoutWindow != nullptr)
    {
        withoutWindow->sendSignal (SIGTERM);
        EXPECT_EQ (withoutWindow->waitForExit (20000), std::optional<int> (0));
    }
}

INSTANTIATE_TEST_SUITE_P (WithAndWithoutAWindow, PageSetupTest, ::testing::Values (false, true),
                          [] (const ::testing::TestParamInfo<bool>& param) { return param.param ? "headless" : "window"; });

// With "Input names in file names" on and some inputs named (one beyond
// ASCII), Takes on the page lists every file of each take, the later one in
// its folder <prefix>-2 too, with the parts a file went on in on FAT32 (put
// in place here: a real part takes a 4 GiB file) and the log; each one
// downloads in the browser byte for byte. Nothing else in the take's folder
// is listed. Record's question lists the parts too. With the window's
// recorder, and headless.
class PageTakesTest  : public RemoteControlTest,
                       public ::testing::WithParamInterface<bool> {};

TEST_P (PageTakesTest, EveryFileOfEveryTakeIsListedAndDownloads)
{
    const bool headless = GetParam();
    auto& home = newHome();
    writeSettings (home, "0,1,2", true, false);
    const auto downloads = home.home().getChildFile ("Downloads");
    ASSERT_TRUE (downloads.createDirectory().wasOk());

    const auto withoutWindow = startWithOrWithoutWindow (home, headless);

    ASSERT_TRUE (waitUntil (pageAnswers, 10000, 100)) << "the page does not answer on port " << pagePort;

    // Inputs 1 and 3 named as on the page, input 2 not.
    const auto singer = juce::String (juce::CharPointer_UTF8 ("S\xc3\xa4ngerin"));
    ASSERT_EQ (postCommand ("inputName", { { "ch", "0" }, { "name", "Kick" } })["result"].toString(), "ok");
    ASSERT_EQ (postCommand ("inputName", { { "ch", "2" }, { "name", singer.toStdString() } })["result"].toString(), "ok");
    ASSERT_EQ (postCommand ("namesInFileNames", { { "on", "1" } })["result"].toString(), "ok");

    const auto recordings = home.recordingFolder();
    struct Take { juce::String folder; juce::StringArray files; };
    const Take takes[] = { { prefix,        { "Take01 Kick.wav", "Take02.wav", "Take03 " + singer + ".wav" } },
                           { prefix + "-2", { "Take-2_01 Kick.wav", "Take-2_02.wav", "Take-2_03 " + singer + ".wav" } } };

    for (auto& take : takes)
    {
        ASSERT_TRUE (waitUntil ([] { return (bool) pageStatus()["canRecord"]; }, 15000, 50));
        ASSERT_EQ (postCommand ("record", { { "when", take.folder == prefix ? "overwrite" : "newTake" } })["result"].toString(), "started");
        const auto last = recordings.getChildFile (take.folder).getChildFile (take.files[2]);
        ASSERT_TRUE (waitUntil ([&] { return framesSoFar (last) > jackSampleRate * 3 / 2; }, 10000, 50)) << last.getFullPathName() << " does not grow";
        ASSERT_EQ (postCommand ("stop")["result"].toString(), "stopped");
        ASSERT_TRUE (waitUntil (takesAreDone, 15000, 50)) << juce::JSON::toString (getJson ("takes"));

        // Every sample of each input, in its named or plain file.
        for (int ch = 0; ch < 3; ++ch)
        {
            const auto f = recordings.getChildFile (take.folder).getChildFile (take.files[ch]);
            const auto check = checkRecordedSignal (f, ch, xruns.explainedByLoad());
            EXPECT_TRUE (check.problem.isEmpty()) << f.getFullPathName() << ": " << check.problem;
            EXPECT_GE ((double) check.frames, jackSampleRate) << f.getFullPathName();
        }
    }

    // Parts of files that reached a FAT32 volume's limit, and what is not
    // the take's: another take's file, a note, a link to a file outside,
    // a folder with a recording's name.
    const auto first = recordings.getChildFile (prefix), second = recordings.getChildFile (prefix + "-2");
    const auto outside = home.home().getChildFile ("elsewhere.wav");
    ASSERT_TRUE (outside.replaceWithText ("not for the network"));
    ASSERT_TRUE (first.getChildFile ("Take02.wav").copyFileTo (first.getChildFile ("Take02-2.wav")));
    ASSERT_TRUE (second.getChildFile ("Take-2_01 Kick.wav").copyFileTo (second.getChildFile ("Take-2_01 Kick-2.wav")));
    ASSERT_TRUE (second.getChildFile ("Take-2_02.wav").copyFileTo (second.getChildFile ("Take-2_02-2.wav")));
    ASSERT_TRUE (second.getChildFile ("Take-2_02.wav").copyFileTo (second.getChildFile ("Take01 Kick.wav")));
    ASSERT_TRUE (second.getChildFile ("notes.txt").replaceWithText ("set list"));
    ASSERT_TRUE (outside.createSymbolicLink (second.getChildFile ("Take-2_04.wav"), false));
    ASSERT_TRUE (second.getChildFile ("Take-2_05.wav").createDirectory().wasOk());

    const juce::StringArray expected[] = {
        { "Take01 Kick.wav", "Take02.wav", "Take02-2.wav", "Take03 " + singer + ".wav", TakeLog::fileName },
        { "Take-2_01 Kick.wav", "Take-2_01 Kick-2.wav", "Take-2_02.wav", "Take-2_02-2.wav", "Take-2_03 " + singer + ".wav", TakeLog::fileName } };

    // Record finds the first take's files, its part among them.
    const auto asked = postCommand ("record", { { "when", "ask" } });
    ASSERT_EQ (asked["result"].toString(), "exists") << juce::JSON::toString (asked);
    juce::StringArray askedAbout, firstTake;

    for (int i = 0; i < asked["files"].size(); ++i)
        askedAbout.add (asked["files"][i].toString());

    for (auto& name : expected[0])
        firstTake.add (first.getChildFile (name).getFullPathName());

    askedAbout.sort (false);
    firstTake.sort (false);
    EXPECT_EQ (askedAbout, firstTake);

    const auto run = runPage ("takes", "", { downloads.getFullPathName() });
    std::cout << run.output;
    ASSERT_TRUE (run.finished && run.exitCode == 0) << run.output;

    const auto said = "\n" + run.output;

    for (int t = 0; t < 2; ++t)
    {
        const auto& folder = takes[t].folder;
        SCOPED_TRACE (folder.toStdString());
        const auto listed = said.fromFirstOccurrenceOf ("\nfiles " + folder + ": ", false, false).upToFirstOccurrenceOf ("\n", false, false);
        EXPECT_EQ (listed, expected[t].joinIntoString (" | ")) << "the page's list of the take's files";

        const auto info = said.fromFirstOccurrenceOf ("\ntake " + folder + ": ", false, false).upToFirstOccurrenceOf ("\n", false, false);
        EXPECT_TRUE (info.contains (" " + juce::String (expected[t].size()) + " files")) << info;

        // Each download is the file on disk, byte for byte, and nothing else came.
        const auto into = downloads.getChildFile (folder);
        EXPECT_EQ (into.getNumberOfChildFiles (juce::File::findFilesAndDirectories), expected[t].size());

        for (auto& name : expected[t])
        {
            juce::MemoryBlock got, onDisk;
            EXPECT_TRUE (into.getChildFile (name).loadFileAsData (got)) << name << " was not downloaded";
            ASSERT_TRUE (recordings.getChildFile (folder).getChildFile (name).loadFileAsData (onDisk)) << name;
            EXPECT_EQ (got.getSize(), onDisk.getSize()) << name;
            EXPECT_TRUE (got == onDisk) << name << ": the download differs from the file on disk";
        }
    }

    // What is not the take's is not served either.
    for (auto* name : { "Take01%20Kick.wav", "notes.txt", "Take-2_04.wav", "Take-2_05.wav" })
    {
        auto c = client();
        const auto res = c.Get (pagePath ("files/Take-2/" + std::string (name)));
        ASSERT_TRUE (res) << name;
        EXPECT_EQ (res->status, 404) << name;
    }

    if (withoutWindow != nullptr)
    {
        withoutWindow->sendSignal (SIGTERM);
        EXPECT_EQ (withoutWindow->waitForExit (20000), std::optional<int> (0));
    }
}

INSTANTIATE_TEST_SUITE_P (WithAndWithoutAWindow, PageTakesTest, ::testing::Values (false, true),
                          [] (const ::testing::TestParamInfo<bool>& param) { return param.param ? "headless" : "window"; });

// A take's files come from disk whole, or in the parts a range asks for (so
// a dropped download resumes where it stopped); never while the take records.
TEST_F (RemoteControlTest, TakeFilesDownloadWholeOrInPartsButNotWhileRecording)
{
    auto& r = startWith ("1", true, false);
    ASSERT_TRUE (r.hasWindow());

    const auto file = takeFile (r.home, prefix, 1);
    const auto fileName = file.getFileName().toStdString();
    auto get = [] (const std::string& path, const httplib::Headers& headers = {})
    {
        auto c = client();
        return c.Get (pagePath (path), headers);
    };

    ASSERT_EQ (postCommand ("record", { { "when", "overwrite" } })["result"].toString(), "started");
    ASSERT_TRUE (waitUntil ([&] { return framesSoFar (file) > jackSampleRate; }, 10000, 50)) << file.getFullPathName() << " does not grow";

    const auto whileRecording = getJson ("takes")["takes"][0];
    EXPECT_EQ (whileRecording["name"].toString(), prefix);
    EXPECT_EQ (whileRecording["state"].toString(), "recording");

    // Refused whole, also when a part was asked for.
    for (auto name : { fileName, std::string (TakeLog::fileName) })
    {
        const auto res = get ("files/" + prefix.toStdString() + "/" + name, { { "Range", "bytes=0-9" } });
        ASSERT_TRUE (res) << name;
        EXPECT_EQ (res->status, 409) << name;
        EXPECT_EQ (juce::JSON::parse (juce::String (res->body))["reason"].toString(),
                   "This take is being recorded: download it once it has stopped.") << name;
    }

    ASSERT_EQ (postCommand ("stop")["result"].toString(), "stopped");
    expectSignal (r.home, prefix, { 1 }, 1.0);
    ASSERT_TRUE (waitUntil (takesAreDone, 10000, 50)) << juce::JSON::toString (getJson ("takes"));

    juce::MemoryBlock bytes;
    ASSERT_TRUE (file.loadFileAsData (bytes));
    const auto whole = std::string (static_cast<const char*> (bytes.getData()), bytes.getSize());
    const auto size = whole.size();
    const auto path = "files/" + prefix.toStdString() + "/" + fileName;

    const auto full = get (path);
    ASSERT_TRUE (full);
    EXPECT_EQ (full->status, 200);
    EXPECT_TRUE (full->body == whole) << "the download differs from the file on disk";
    EXPECT_EQ (full->get_header_value ("Accept-Ranges"), "bytes");
    const auto etag = full->get_header_value ("ETag");
    EXPECT_FALSE (etag.empty());

    const auto logFile = file.getSiblingFile (TakeLog::fileName);
    const auto logDownload = get ("files/" + prefix.toStdString() + "/" + TakeLog::fileName);
    ASSERT_TRUE (logDownload);
    EXPECT_EQ (juce::String (logDownload->body), logFile.loadFileAsString());

    // The list of takes: the take, its files, its figures from the log.
    const auto listed = getJson ("takes")["takes"];
    ASSERT_EQ (listed.size(), 1) << juce::JSON::toString (listed);
    EXPECT_EQ (listed[0]["state"].toString(), "done");
    EXPECT_EQ (listed[0]["files"].size(), 2);
    EXPECT_EQ ((juce::int64) listed[0]["size"], (juce::int64) size + logFile.getSize());
    EXPECT_LE ((int) listed[0]["dropouts"], xruns.explainedByLoad()) << "dropouts but for the test server's xruns";
    EXPECT_TRUE (listed[0]["length"].toString().startsWith ("00:00:0")) << listed[0]["length"].toString();

    struct Case { std::string range, ifRange; int status; size_t from, count; };
    const auto n = [] (size_t v) { return std::to_string (v); };
    const std::vector<Case> cases {
        { "bytes=0-99",                                       "",          206, 0,           100 },
        { "bytes=" + n (size - 1000) + "-",                   etag,        206, size - 1000, 1000 },   // a dropped download resumes
        { "bytes=-200",                                       "",          206, size - 200,  200 },
        { "bytes=" + n (size - 10) + "-" + n (size + 100),    "",          206, size - 10,   10 },     // an end past the file
        { "bytes=100-199",                                    "\"old\"",   200, 0,           size },   // changed since: all of it
        { "bytes=" + n (size) + "-",                          "",          416, 0,           0 },
    };

    for (auto& c : cases)
    {
        httplib::Headers headers { { "Range", c.range } };

        if (! c.ifRange.empty())
            headers.emplace ("If-Range", c.ifRange);

        const auto res = get (path, headers);
        ASSERT_TRUE (res) << c.range;
        EXPECT_EQ (res->status, c.status) << c.range;
        EXPECT_TRUE (res->body == whole.substr (c.from, c.count)) << c.range << ": " << res->body.size() << " bytes";

        const auto range = c.status == 206 ? "bytes " + n (c.from) + "-" + n (c.from + c.count - 1) + "/" + n (size)
                         : c.status == 416 ? "bytes */" + n (size) : std::string();
        EXPECT_EQ (res->get_header_value ("Content-Range"), range) << c.range;
    }
}

// Nothing from the network leaves the places the user allowed: no file
// outside the takes of the recording folder is served, whatever the path
// (up, absolute, through a link, encoded), and no folder outside the allowed
// places can be chosen. The places come from the settings here.
TEST_F (RemoteControlTest, PathsFromThePageStayInsideTheAllowedPlaces)
{
    auto& home = newHome();
    const auto media = home.home().getChildFile ("Media");
    ASSERT_TRUE (media.getChildFile ("Stick").createDirectory().wasOk());
    writeSettings (home, "1", true, false, jackTestDevice,
                   { { "remoteFolderPlaces", home.recordingFolder().getFullPathName() + ":" + media.getFullPathName() } });
    auto& r = startRecorder (home);
    ASSERT_TRUE (r.hasWindow());
    ASSERT_TRUE (waitUntil (pageAnswers, 10000, 100)) << "the page does not answer on port " << pagePort;

    ASSERT_EQ (postCommand ("record", { { "when", "overwrite" } })["result"].toString(), "started");
    const auto file = takeFile (home, prefix, 1);
    ASSERT_TRUE (waitUntil ([&] { return framesSoFar (file) > jackSampleRate / 2; }, 10000, 50));
    ASSERT_EQ (postCommand ("stop")["result"].toString(), "stopped");
    ASSERT_TRUE (waitUntil (takesAreDone, 15000, 50)) << juce::JSON::toString (getJson ("takes"));

    // Outside: a file and a take-like folder; inside: links to them, and a
    // file of the take that is not one of its recordings.
    const auto recordings = home.recordingFolder();
    const auto outside = home.home().getChildFile ("Outside");
    const std::string secretText = "not for the network";
    ASSERT_TRUE (outside.getChildFile ("Take").createDirectory().wasOk());
    ASSERT_TRUE (outside.getChildFile ("Take02.wav").replaceWithText (secretText));
    ASSERT_TRUE (outside.getChildFile ("Take/Take02.wav").replaceWithText (secretText));
    ASSERT_TRUE (outside.getChildFile ("Take02.wav").createSymbolicLink (recordings.getChildFile ("Take/Link02.wav"), false));
    ASSERT_TRUE (outside.getChildFile ("Take").createSymbolicLink (recordings.getChildFile ("Out"), false));
    ASSERT_TRUE (outside.createSymbolicLink (recordings.getChildFile ("Escape"), false));
    ASSERT_TRUE (recordings.getChildFile ("Take/notes.txt").replaceWithText (secretText));

    const auto outsidePath = outside.getFullPathName().toStdString();
    const std::vector<std::pair<std::string, int>> files {
        { "files/Take/Take02.wav",                                 200 },
        { "files/..%2F..%2F..%2F..%2FOutside/Take02.wav",          404 },
        { "files/%2e%2e/Take02.wav",                               404 },
        { "files/Take/..%2F..%2F..%2F..%2FOutside%2FTake02.wav",   404 },
        { "files/" + outsidePath + "/Take02.wav",                  404 },
        { "files/%2F" + outsidePath.substr (1) + "/Take02.wav",    404 },
        { "files/Out/Take02.wav",                                  404 },   // a link to a folder outside
        { "files/Escape/Take02.wav",                               404 },
        { "files/Take/Link02.wav",                                 404 },   // a link to a file outside
        { "files/Take/notes.txt",                                  404 },
        { "files/Take/Take02.wav%00.txt",                          404 },
    };

    for (auto& [path, status] : files)
    {
        auto c = client();
        const auto res = c.Get (pagePath (path));
        ASSERT_TRUE (res) << path;
        EXPECT_EQ (res->status, status) << path;
        EXPECT_EQ (res->body.find (secretText), std::string::npos) << path;
    }

    const auto listed = getJson ("takes")["takes"];
    ASSERT_EQ (listed.size(), 1) << "only the take itself: " << juce::JSON::toString (listed);
    EXPECT_EQ (listed[0]["files"].size(), 2) << juce::JSON::toString (listed);

    // The folder: places by number, folders by name inside them.
    const auto places = getJson ("folders")["places"];
    ASSERT_EQ (places.size(), 2) << juce::JSON::toString (places);
    EXPECT_EQ (places[1]["path"].toString(), media.getFullPathName());

    const juce::String outsideReason = "This folder is not inside the places the page may choose from.";
    struct Choice { std::string place, sub; juce::String reason; };
    const std::vector<Choice> refused {
        { "2", "", outsideReason },
        { "-1", "", outsideReason },
        { "x", "", outsideReason },
        { "0", "..", outsideReason },
        { "0", "../..", outsideReason },
        { "1", "Stick/../..", outsideReason },
        { "0", outsidePath, outsideReason },
        { "0", "Escape", outsideReason },                  // a link that leads outside
        { "0", "Take/", outsideReason },
        { "1", ".hidden", outsideReason },
        { "1", "Nowhere", "This folder does not exist." },
    };

    const auto before = pageStatus()["setup"]["folder"].toString();

    for (auto& c : refused)
    {
        const auto answer = postCommand ("folder", { { "place", c.place }, { "sub", c.sub } });
        EXPECT_EQ (answer["result"].toString(), "refused") << c.place << " " << c.sub;
        EXPECT_EQ (answer["reason"].toString(), c.reason) << c.place << " " << c.sub;

        auto cl = client();
        const auto listing = cl.Get (pagePath ("folders?" + httplib::detail::params_to_query_str ({ { "place", c.place }, { "sub", c.sub } })));
        ASSERT_TRUE (listing);
        EXPECT_EQ (listing->status, 404) << "listed: " << c.place << " " << c.sub;
    }

    EXPECT_EQ (pageStatus()["setup"]["folder"].toString(), before) << "a refused choice changed the folder";

    const auto stick = getJson ("folders?place=1&sub=");
    EXPECT_EQ (juce::JSON::toString (stick["folders"], true), "[\"Stick\"]");
    EXPECT_EQ (postCommand ("folder", { { "place", "1" }, { "sub", "Stick" } })["result"].toString(), "ok");
    EXPECT_TRUE (waitUntil ([&] { return pageStatus()["setup"]["folder"].toString() == realPathOf (media.getChildFile ("Stick")); }, 5000, 50));
}

// Escape closes the Remote panel in the real window, wherever the focus is:
// right after it opened, in its port field (with a port typed but not
// applied, which Escape drops), in the address field, or after a click on
// its background with the pointer elsewhere.
TEST_F (RemoteControlTest, EscapeClosesTheRemotePanel)
{
    auto& r = startWith ("0", true, false);
    ASSERT_TRUE (r.hasWindow());

    // The panel is a window of its own beside the Remote button, with no title.
    const auto panels = [&]
    {
        auto found = findWindows ("^$", r.app.pid());
        found.erase (std::remove (found.begin(), found.end(), r.window), found.end());
        return found;
    };

    // Places in the panel's window: the panel lies 20 px inside it.
    const juce::Point<int> remoteButton { 640, 50 }, pagePort { 265, 42 }, address { 190, 80 }, background { 190, 440 };

    struct Case { const char* what; std::function<bool (unsigned long panel)> before; };
    const std::vector<Case> cases {
        { "right after it opened",     [] (unsigned long) { return true; } },
        { "in the port field",         [&] (unsigned long p) { return click (p, pagePort.x, pagePort.y) && pressKeys ({ "End", "BackSpace", "7" }); } },
        { "in the address field",      [&] (unsigned long p) { return click (p, address.x, address.y); } },
        { "after a click beside",      [&] (unsigned long p) { return click (p, background.x, background.y) && movePointerTo (5, 5); } },
    };

    for (auto& c : cases)
    {
        SCOPED_TRACE (c.what);
        ASSERT_TRUE (r.clickView (remoteButton));
        ASSERT_TRUE (waitUntil ([&] { return panels().size() == 1; }, 5000, 50)) << "the panel did not open";
        const auto panel = panels().front();
        juce::Thread::sleep (300);   // as a person looks before pressing a key
        ASSERT_TRUE (c.before (panel));
        screenshot (panel, currentTestName() + "-" + juce::String (c.what).replaceCharacter (' ', '-'));
        ASSERT_TRUE (pressKeys ({ "Escape" }));
        EXPECT_TRUE (waitUntil ([&] { return panels().empty(); }, 5000, 50)) << "Escape left the panel open";

        if (! panels().empty())
        {
            ASSERT_TRUE (r.clickView ({ 400, 500 }) && waitUntil ([&] { return panels().empty(); }, 5000, 50));
        }
    }

    // The typed port was not taken: the page answers where it did.
    EXPECT_TRUE (pageAnswers());
    EXPECT_EQ (findWindows (mainWindowRegex, r.app.pid()).size(), 1u);
}

// OSC: record, status, stop; a second record goes to a new sub-folder. The
// status goes back to the socket that asked, never to a port or host the
// message names.
TEST_F (RemoteControlTest, OscRecordsStopsAndAnswersStatus)
{
    ASSERT_EQ (runCommand ({ "sh", "-c", "command -v oscsend" }).exitCode, 0)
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

    ASSERT_TRUE (waitUntil ([] { return udpPortBound (oscPort); }, 10000, 50)) << "OSC does not listen";

    // Asked with and without naming a port (and host) of another socket.
    auto status = [&] (bool nameAnotherPort) -> juce::StringArray
    {
        OscPeer asker, elsewhere;
        EXPECT_TRUE (asker.send ("/veltra/status", [&] (osc::OutboundPacketStream& p)
        {
            if (nameAnotherPort)
                p << (osc::int32) elsewhere.port() << "127.0.0.1";
        }));

        const auto answer = asker.receive (5000);
        EXPECT_FALSE (elsewhere.receive (300).has_value()) << "an answer went to the port the message named";

        if (! answer)
        {
            ADD_FAILURE() << "no answer at the asking socket";
            return {};
        }

        EXPECT_EQ (answer->address, "/veltra/status");
        EXPECT_EQ (answer->senderPort, oscPort) << "the answer does not come from the OSC port";
        return answer->arguments;
    };

    for (const auto& folder : { prefix, prefix + "-2" })
    {
        ASSERT_TRUE (send ({ "/veltra/record" }));
        const auto file = takeFile (r.home, folder, 1);
        ASSERT_TRUE (waitUntil ([&] { return framesSoFar (file) > jackSampleRate; }, 10000, 50))
            << file.getFullPathName() << " does not grow";

        const auto answer = status (folder == prefix);
        ASSERT_EQ (answer.size(), 3) << answer.joinIntoString (" ");
        EXPECT_EQ (answer[0], "recording");
        EXPECT_TRUE (answer[1].startsWith ("00:00:0")) << answer[1];

        ASSERT_TRUE (send ({ "/veltra/stop" }));
        expectSignal (r.home, folder, { 1 }, 1.0);

        juce::StringArray after;
        EXPECT_TRUE (waitUntil ([&] { after = status (folder != prefix); return after[0] == "stopped"; }, 10000, 50))
            << after.joinIntoString (" ");
    }

    EXPECT_EQ (findWindows ("^(File\\(s\\) already exists\\.)$", r.app.pid()).size(), 0u);
}

//==============================================================================
// What the recorder refuses, the page and OSC are told at once, with the
// reason in the window's words: a take that cannot write (in the browser),
// a second Record during a take (a controller pad sends on press and on
// release), a Stop with no take. The take goes on and ends sample-exact.
TEST_F (RemoteControlTest, RefusedCommandsSayWhyAndTheTakeGoesOn)
{
    auto& r = startWith ("0,1", true, true);
    ASSERT_TRUE (r.hasWindow());
    ASSERT_TRUE (waitUntil ([] { return udpPortBound (oscPort); }, 10000, 50)) << "OSC does not listen";

    // Folders (not empty) where both ticked inputs' files should go.
    for (int ch : { 0, 1 })
        ASSERT_TRUE (takeFile (r.home, prefix, ch).getChildFile ("keep").create().wasOk());

    const auto refused = runPage ("refused", "0,1");
    std::cout << refused.output;
    ASSERT_TRUE (refused.finished && refused.exitCode == 0) << refused.output;
    ASSERT_TRUE (r.home.recordingFolder().getChildFile (prefix).deleteRecursively());

    auto post = [] (const std::string& command, const httplib::Params& params = {})
    {
        auto c = client();
        auto res = c.Post (pagePath (command), params);
        return res && res->status == 200 ? juce::JSON::parse (juce::String (res->body)) : juce::var();
    };

    const auto started = post ("record", { { "when", "newTake" } });
    ASSERT_EQ (started["result"].toString(), "started") << juce::JSON::toString (started);
    ASSERT_TRUE (waitUntil ([&] { return framesSoFar (takeFile (r.home, prefix, 1)) > jackSampleRate / 2; }, 10000, 50));

    const juce::String busy = "A take is running: stop it first.";

    for (auto* when : { "ask", "newTake", "overwrite" })
    {
        const auto again = post ("record", { { "when", when } });
        EXPECT_EQ (again["result"].toString(), "failed") << when << ": " << juce::JSON::toString (again);
        EXPECT_EQ (again["reason"].toString(), busy) << when;
    }

    const auto check = post ("checkCard");
    EXPECT_EQ (check["result"].toString(), "refused") << juce::JSON::toString (check);
    EXPECT_EQ (check["reason"].toString(), busy) << "no card check during a take";

    OscPeer pad;

    for (int press = 0; press < 2; ++press)
    {
        ASSERT_TRUE (pad.send ("/veltra/record"));
        const auto answer = pad.receive (5000);
        ASSERT_TRUE (answer.has_value()) << "no answer to a refused /veltra/record";
        EXPECT_EQ (answer->address, "/veltra/refused");
        EXPECT_EQ (answer->arguments.joinIntoString ("|"), "record|" + busy);
    }

    // Stopped once the files hold a second and a half of the device's audio
    // (on a loaded machine the server's clock can fall behind the wall's).
    ASSERT_TRUE (waitUntil ([&] { return framesSoFar (takeFile (r.home, prefix, 1)) >= jackSampleRate * 3 / 2; }, 20000, 50));
    const auto stopped = post ("stop");
    EXPECT_EQ (stopped["result"].toString(), "stopped") << juce::JSON::toString (stopped);
    expectSignal (r.home, prefix, { 0, 1 }, 1.5);
    EXPECT_FALSE (r.home.recordingFolder().getChildFile (prefix + "-2").exists()) << "a refused Record started a take";

    const auto idle = post ("stop");
    EXPECT_EQ (idle["result"].toString(), "idle");
    EXPECT_EQ (idle["reason"].toString(), "No take is running.");

    ASSERT_TRUE (pad.send ("/veltra/stop"));
    const auto answer = pad.receive (5000);
    ASSERT_TRUE (answer.has_value()) << "no answer to a refused /veltra/stop";
    EXPECT_EQ (answer->arguments.joinIntoString ("|"), "stop|No take is running.");

    // Between takes the card check runs, asked from the page, and its
    // verdict comes with the status.
    ASSERT_TRUE (waitUntil ([&] { return pageStatus()["finalising"].equals (false); }, 20000, 50));
    const auto checking = post ("checkCard");
    EXPECT_EQ (checking["result"].toString(), "ok") << juce::JSON::toString (checking);
    ASSERT_TRUE (waitUntil ([&] { return pageStatus()["setup"]["cardCheck"].toString().startsWith ("Writes "); }, 30000, 200));
    const auto verdict = pageStatus()["setup"]["cardCheck"].toString();
    EXPECT_TRUE (verdict.contains (" MB/s, longest stall ") && verdict.contains (": 2 inputs at ")) << verdict;
    EXPECT_FALSE (r.home.recordingFolder().getChildFile (".veltra-card-check.tmp").exists()) << "the test file is deleted";
}

//==============================================================================
// Under load: status streams at their cap and past it, and clients without
// the secret sending their request a byte at a time, do not keep Stop from
// answering at once; the take ends whole.
TEST_F (RemoteControlTest, StopAnswersWithStreamsAtTheCapAndSlowClients)
{
    auto& r = startWith ("0,1", true, false);
    ASSERT_TRUE (r.hasWindow());

    // Every stream past the cap is refused; those within it get events.
    const int cap = RemoteController::maxStatusStreams;
    std::vector<std::unique_ptr<PageConnection>> streams;

    auto openStream = [&]
    {
        streams.push_back (std::make_unique<PageConnection>());
        auto& c = *streams.back();
        EXPECT_TRUE (c.open() && c.send ("GET " + pagePath ("events") + " HTTP/1.1\r\nHost: recorder\r\n\r\n"));
        return c.status (5000);
    };

    for (int i = 0; i < cap + 3; ++i)
        EXPECT_EQ (openStream(), i < cap ? 200 : 503) << "stream " << i + 1;

    EXPECT_NE (streams.front()->readUntil ("data: {", 5000).find ("data: {"), std::string::npos) << "a stream gets no status";

    // Sixteen clients without the secret, each sending a byte a second, and
    // connecting again whenever the recorder cuts one off.
    std::atomic<bool> dribbling { true };
    std::atomic<int> cutOff { 0 };
    std::thread dribbler ([&]
    {
        const std::string request = "GET /r/0000000000000000000000000000000a/status HTTP/1.1\r\nHost: recorder\r\n";
        std::vector<std::pair<std::unique_ptr<juce::StreamingSocket>, size_t>> slow (16);

        while (dribbling)
        {
            for (auto& [socket, sent] : slow)
            {
                if (socket != nullptr && socket->waitUntilReady (true, 0) != 0)
                {
                    socket.reset();
                    ++cutOff;
                }

                if (socket == nullptr)
                {
                    socket = std::make_unique<juce::StreamingSocket>();
                    sent = 0;

                    if (! socket->connect ("127.0.0.1", pagePort, 1000))
                        continue;
                }

                socket->write (request.data() + sent % request.size(), 1);
                ++sent;
            }

            std::this_thread::sleep_for (std::chrono::seconds (1));
        }
    });

    auto post = [] (const std::string& command, const httplib::Params& params = {})
    {
        auto c = client();
        const auto started = juce::Time::getMillisecondCounterHiRes();
        auto res = c.Post (pagePath (command), params);
        return std::make_pair (res ? res->body : std::string ("no answer"), juce::Time::getMillisecondCounterHiRes() - started);
    };

    const auto [recordAnswer, recordMs] = post ("record", { { "when", "overwrite" } });
    EXPECT_NE (recordAnswer.find ("started"), std::string::npos) << recordAnswer;

    const auto file = takeFile (r.home, prefix, 0);
    ASSERT_TRUE (waitUntil ([&] { return framesSoFar (file) > jackSampleRate * 3 / 2; }, 15000, 50))
        << file.getFullPathName() << " does not grow";

    const auto [stopAnswer, stopMs] = post ("stop");
    EXPECT_NE (stopAnswer.find ("stopped"), std::string::npos) << stopAnswer;
    // A command that waited for a thread behind the streams would answer
    // only when one ended, many seconds later, or never: not a measure of
    // speed, so the bound leaves a loaded machine room.
    EXPECT_LT (stopMs, 5000.0) << "Stop took " << stopMs << " ms to answer";
    EXPECT_LT (recordMs, 5000.0) << "Record took " << recordMs << " ms to answer";

    expectSignal (r.home, prefix, { 0, 1 }, 1.5);

    // The slow clients are cut off; a stream that ends makes room for another.
    EXPECT_TRUE (waitUntil ([&] { return cutOff > 0; }, 20000, 100)) << "no slow client was cut off";
    dribbling = false;
    dribbler.join();

    streams.front()->socket.close();
    EXPECT_TRUE (waitUntil ([&] { return openStream() == 200; }, 10000, 100)) << "a closed stream keeps its place";
}

// Requests as clients may send them: a POST without a body (no length) is an
// empty one; too large a request is refused at once.
TEST_F (RemoteControlTest, RequestsWithoutABodyOrTooLargeAreAnswered)
{
    auto& r = startWith ("0", true, false);
    ASSERT_TRUE (r.hasWindow());

    const auto host = std::string ("Host: recorder\r\nConnection: close\r\n");

    struct Case { std::string request; int status; std::string answer; };
    const std::vector<Case> cases {
        { "POST " + pagePath ("stop") + " HTTP/1.1\r\n" + host + "\r\n",                    200, "idle" },
        { "POST " + pagePath ("record") + " HTTP/1.1\r\n" + host + "\r\n",                  400, "bad request" },
        { "POST " + pagePath ("prefix") + " HTTP/1.1\r\n" + host + "\r\n",                  400, "invalid prefix" },
        { "POST " + pagePath ("channel") + " HTTP/1.1\r\n" + host + "\r\n",                 400, "bad request" },
        { "POST " + pagePath ("stop") + " HTTP/1.1\r\n" + host + "Content-Length: 0\r\n\r\n", 200, "idle" },
        { "POST " + pagePath ("prefix") + " HTTP/1.1\r\n" + host + "Content-Length: 100000\r\n\r\n", 413, "" },
        { "GET " + pagePath ("status") + " HTTP/1.1\r\n" + host + "X-Filler: " + std::string (9000, 'x') + "\r\n\r\n", 431, "" },
    };

    for (auto& c : cases)
    {
        PageConnection connection;
        ASSERT_TRUE (connection.open() && connection.send (c.request));
        const auto answer = connection.readUntil ({}, 5000);
        const auto firstLine = answer.substr (0, answer.find ('\r'));
        EXPECT_EQ (firstLine.rfind ("HTTP/1.1 " + std::to_string (c.status), 0), 0u)
            << c.request.substr (0, 40) << ": " << (answer.empty() ? "no answer" : firstLine);
        EXPECT_NE (answer.find (c.answer), std::string::npos) << c.request.substr (0, 40) << ": " << answer;
    }

    EXPECT_FALSE (r.home.recordingFolder().getChildFile (prefix).exists()) << "a request without a body started a take";
}

// A flood of datagrams at the OSC port: the window's timer goes on (the
// elapsed time on the page keeps moving), Stop gets through at once, and the
// take ends whole.
TEST_F (RemoteControlTest, OscFloodLeavesTheWindowResponsive)
{
    auto& r = startWith ("1", true, true);
    ASSERT_TRUE (r.hasWindow());
    ASSERT_TRUE (waitUntil ([] { return udpPortBound (oscPort); }, 10000, 50)) << "OSC does not listen";

    OscPeer commands;
    ASSERT_TRUE (commands.send ("/veltra/record"));
    const auto file = takeFile (r.home, prefix, 1);
    ASSERT_TRUE (waitUntil ([&] { return framesSoFar (file) > jackSampleRate; }, 10000, 50))
        << file.getFullPathName() << " does not grow";

    // Status questions (alone, naming a host, and in bundles), unknown
    // addresses and bytes that are not OSC: tens of thousands a second.
    std::atomic<bool> flooding { true };
    std::atomic<int> sent { 0 };
    std::thread flood ([&]
    {
        OscPeer flooder;
        char bundle[256];
        osc::OutboundPacketStream b (bundle, sizeof (bundle));
        b << osc::BeginBundleImmediate << osc::BeginMessage ("/veltra/status") << osc::EndMessage
          << osc::BeginMessage ("/veltra/unknown") << (osc::int32) 1 << osc::EndMessage << osc::EndBundle;
        const char junk[] = "not OSC at all, not even four-byte aligned";

        while (flooding)
        {
            for (int i = 0; i < 200; ++i)
            {
                flooder.send ("/veltra/status", [&] (osc::OutboundPacketStream& p)
                {
                    p << (osc::int32) flooder.port() << "localhost";
                });
                flooder.send ("/veltra/elsewhere");
                flooder.sendRaw (bundle, b.Size());
                flooder.sendRaw (junk, sizeof (junk));
                sent += 4;
            }

            std::this_thread::sleep_for (std::chrono::milliseconds (10));
        }
    });

    // The elapsed time keeps moving for three seconds of flood.
    auto elapsed = [] { return pageStatus()["elapsed"].toString(); };
    const auto floodStarted = juce::Time::getMillisecondCounter();

    while (juce::Time::getMillisecondCounter() - floodStarted < 3000)
    {
        const auto before = elapsed();
        ASSERT_TRUE (waitUntil ([&] { return elapsed() != before; }, 2000, 20))
            << "the elapsed time stays at " << before << " during the flood";
    }

    const auto stopSent = juce::Time::getMillisecondCounterHiRes();
    OscPeer stopper;
    EXPECT_TRUE (waitUntil ([&]
    {
        stopper.send ("/veltra/stop");
        return ! (bool) pageStatus()["takeRunning"];
    }, 2000, 100)) << "Stop did not get through the flood";
    const auto stopMs = juce::Time::getMillisecondCounterHiRes() - stopSent;

    flooding = false;
    flood.join();
    EXPECT_GT (sent.load(), 2000) << "the flood was too thin to tell";
    std::cout << "datagrams sent: " << sent.load() << "; Stop took " << stopMs << " ms\n";

    expectSignal (r.home, prefix, { 1 }, 1.0);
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

//==============================================================================
// Three markers in one take: M in the window, the page's Marker with a label
// and OSC /veltra/marker with one. Each is in the take's log at once, at the
// take's place at its press. The recorder is then killed outright: the next
// start mends the files and puts the markers after their audio, where
// sndfile-info finds them with their labels; the input's name given on the
// page is in the files' iXML and the log.
TEST_F (RemoteControlTest, MarkersFromTheWindowThePageAndOscReachEveryFileAfterAKill)
{
    auto& home = newHome();
    writeSettings (home, "0,2", true, true);
    auto* r = &startRecorder (home);
    ASSERT_TRUE (waitUntil (pageAnswers, 10000, 100));
    ASSERT_TRUE (waitUntil ([] { return udpPortBound (oscPort); }, 10000, 50)) << "OSC does not listen";

    const auto named = runPage ("name", "0,2", { "0", "Kick" });
    std::cout << named.output;
    ASSERT_TRUE (named.finished && named.exitCode == 0) << named.output;

    ASSERT_EQ (postCommand ("record", { { "when", "ask" } })["result"].toString(), "started");
    const auto first = takeFile (home, prefix, 0), third = takeFile (home, prefix, 2);
    ASSERT_TRUE (waitUntil ([&] { return framesSoFar (first) > jackSampleRate; }, 10000, 50));

    const auto logFile = home.recordingFolder().getChildFile (prefix).getChildFile (TakeLog::fileName);
    const auto logged = [&]
    {
        TakeLog log;
        TakeLog::fromText (logFile.loadFileAsString(), logFile.getParentDirectory(), log);
        return log;
    };

    // Each press is in the log within a moment, not at the next sync.
    const auto markedWithin = [&] (size_t count)
    {
        return waitUntil ([&] { return logged().markers.size() == count; }, 700, 20);
    };

    // The window: M, with the focus in the view.
    ASSERT_TRUE (r->clickView ({ 600, 300 }));
    ASSERT_TRUE (pressKeys ({ "m" }));
    ASSERT_TRUE (markedWithin (1)) << logFile.loadFileAsString();

    const auto page = runPage ("marker", "0,2", { "song 3 starts" });
    std::cout << page.output;
    ASSERT_TRUE (page.finished && page.exitCode == 0) << page.output;
    ASSERT_TRUE (markedWithin (2)) << logFile.loadFileAsString();

    ASSERT_EQ (runCommand ({ "oscsend", "127.0.0.1", juce::String (oscPort), "/veltra/marker", "s", "singer's mic dropped" }).exitCode, 0);
    ASSERT_TRUE (markedWithin (3)) << logFile.loadFileAsString();

    const auto before = logged();
    EXPECT_EQ (before.markers[0].label, "Marker 1");
    EXPECT_EQ (before.markers[1].label, "song 3 starts");
    EXPECT_EQ (before.markers[2].label, "singer's mic dropped");
    EXPECT_EQ (before.files[0].name, "Kick");
    EXPECT_LT (before.markers[0].position, before.markers[1].position);
    EXPECT_LT (before.markers[1].position, before.markers[2].position);
    EXPECT_GT (before.markers[0].position, jackSampleRate) << "the take had run a second at the first press";

    // Past the last marker on disk, then killed.
    ASSERT_TRUE (waitUntil ([&] { return framesSoFar (first) > before.markers[2].position + jackSampleRate; }, 10000, 50));
    r->app.sendSignal (SIGKILL);
    ASSERT_TRUE (r->app.waitForExit (10000).has_value());

    r = &startRecorder (home);

    for (auto& file : { first, third })
    {
        SCOPED_TRACE (file.getFileName().toStdString());
        juce::String info;
        ASSERT_TRUE (waitUntil ([&]
        {
            info = runCommand ({ "sndfile-info", file.getFullPathName() }).output;
            return info.contains ("labl : 3 : ");
        }, 15000, 100)) << info;

        for (size_t i = 0; i < 3; ++i)
        {
            const auto& m = before.markers[i];
            EXPECT_TRUE (info.contains ("Cue ID :  " + juce::String ((int) i + 1) + "  Pos : " + juce::String (m.position).paddedLeft (' ', 5) + " "))
                << m.position << "\n" << info;
            EXPECT_TRUE (info.contains ("labl : " + juce::String ((int) i + 1) + " : " + m.label + "\n")) << info;
        }

        const auto check = checkRecordedSignal (file, file == first ? 0 : 2, xruns.explainedByLoad());
        EXPECT_TRUE (check.problem.isEmpty()) << check.problem;
    }

    EXPECT_TRUE (runCommand ({ "mediainfo", "--Details=1", first.getFullPathName() }).output.contains ("<NAME>Kick</NAME>"));

    // The log, completed, still has them.
    const auto after = logged();
    ASSERT_EQ (after.markers.size(), 3u);
    EXPECT_EQ (after.markers[2].position, before.markers[2].position);
    EXPECT_EQ (after.ending, TakeLog::crashEnding);
}
