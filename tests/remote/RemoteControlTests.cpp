// The remote control of the real program through its page: the secret, the
// page in a real browser (headless chromium at a phone's size) from setup to
// downloads, the takes' files whole and in parts, the allowed places, and the
// window's Remote panel. The recorder records the JACK test signal; its files
// are read back sample by sample.

#include "RemoteControlFixture.h"

using namespace remotecontrol;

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

//==============================================================================
// The set-up panels on a phone's screen (360 x 740): every control a target
// for a finger within the screen, no placeholder cut, no hidden row shown,
// the join code whole in its field; each action of the Group, Setup and OSC
// panels answered in words in its panel. OSC turned on from the page works
// at once: /veltra/status is answered and /veltra/record records (every
// sample checked); saved with the settings as the window's choice is; off
// again, it answers nothing and its port is free.
TEST_F (RemoteControlTest, SetUpPanelsFitAFingerAnswerInWordsAndTurnOscOnAndOff)
{
    constexpr int busyPort = oscPort + 1;
    auto& r = startWith ("0,1", true, false);
    ASSERT_TRUE (r.hasWindow());
    ASSERT_FALSE (udpPortBound (oscPort)) << "OSC listens before it was turned on";

    const auto run = runPage ("panels", "0,1", { juce::String (oscPort), juce::String (busyPort) });
    std::cout << run.output;
    ASSERT_TRUE (run.finished && run.exitCode == 0) << run.output;

    // The take that OSC started and stopped, every sample of both inputs.
    expectSignal (r.home, prefix, { 0, 1 }, 2.0);

    // Saved while OSC was on, as the window's choice is kept.
    EXPECT_EQ (settingOf (r.home.settingsFile(), "oscEnabled"), "1");
    EXPECT_EQ (settingOf (r.home.settingsFile(), "oscPort"), juce::String (oscPort));
    EXPECT_EQ (settingOf (r.home.settingsFile(), "bitsPerSample"), "24");
    EXPECT_EQ (settingOf (r.home.settingsFile(), "keepRecording"), "1");

    // Off from the page: nothing listens on the port, nothing answers.
    EXPECT_FALSE (udpPortBound (oscPort));
    OscPeer peer;
    ASSERT_TRUE (peer.send ("/veltra/status"));
    EXPECT_FALSE (peer.receive (1000).has_value()) << "OSC answers after the page turned it off";
    screenshot (r.window, currentTestName() + "-window");
}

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
