// The remote control's commands as users send them: OSC with liblo's tools
// and sockets of the test's own, refusals said at once, the page and OSC
// under load, --record, --help, and markers from every control after a kill.
// The recorder records the JACK test signal; its files are read back sample
// by sample.

#include "RemoteControlFixture.h"

using namespace remotecontrol;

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
