// The page on a phone's screen (360 x 740, headless chromium) with the real
// program: before a device is open it says "No device"; with 8 and with 32
// inputs every input is within the screen (nothing scrolls sideways), each
// name field is as wide as its strip and high enough for a finger; the
// marker's label field keeps its width as markers are added. The take it
// records holds the test signal and the markers.

#include "RecorderFixture.h"
#include "logic/SettingsFormat.h"
#include "engine/TakeLog.h"
#include "TestPaths.h"

#include <httplib.h>

using namespace e2e;

// (Its own namespace: the test files are compiled together.)
namespace pagephone
{
    constexpr int phonePort = 18475;
    const std::string phoneSecret = "00112233445566778899aabbccddeeff";

    bool phonePageAnswers()
    {
        httplib::Client c ("127.0.0.1", phonePort);
        c.set_connection_timeout (2);
        c.set_read_timeout (5);
        auto r = c.Get ("/r/" + phoneSecret + "/status");
        return r && r->status == 200;
    }

    juce::File phoneSignalClient()
    {
        const char* bin = std::getenv ("VELTRA_TEST_SIGNAL_BIN");
        return bin != nullptr ? juce::File (bin) : juce::File();
    }

    struct Inputs
    {
        const char* device;
        int channels;
        int ownClient;     // a test-signal client of the test's own, with this many channels
    };
}

using namespace pagephone;

class PagePhoneTest  : public RecorderTest,
                       public ::testing::WithParamInterface<Inputs> {};

namespace pagephone
{
    void PrintTo (const Inputs& inputs, std::ostream* os)   { *os << inputs.device; }
}

TEST_P (PagePhoneTest, PageFitsAPhoneFromNoDeviceToEveryInput)
{
    const auto inputs = GetParam();
    const JackXruns xruns;
    auto& home = newHome();

    std::unique_ptr<App> client;

    if (inputs.ownClient > 0)
    {
        ASSERT_TRUE (phoneSignalClient().existsAsFile()) << "VELTRA_TEST_SIGNAL_BIN is not set: run these tests through scripts/test.sh";
        const auto ready = home.home().getChildFile ("signal.ready");
        const juce::String name = juce::String (inputs.device).fromFirstOccurrenceOf ("JACK - ", false, false);
        client = std::make_unique<App> (home, resultsFolder().getChildFile (currentTestName() + "-signal.log"), phoneSignalClient(),
                                        juce::StringArray { "--name", name, "--channels", juce::String (inputs.ownClient),
                                                            "--ready-file", ready.getFullPathName() });
        ASSERT_TRUE (waitUntil ([&] { return ready.existsAsFile(); }, 20000)) << "the test-signal client did not start";
    }

    // A device chosen once that is not there now: the recorder starts with none open.
    ASSERT_TRUE (settings::writeFile (home.settingsFile(), {
        { "prefix", "Phone" },
        { "recordingFolder", home.recordingFolder().getFullPathName() },
        { "device", "JACK - NotThere" },
        { "remotePage", "1" },
        { "remotePort", juce::String (phonePort) },
        { "remoteSecret", juce::String (phoneSecret) } }));

    auto& r = startRecorder (home);
    ASSERT_TRUE (r.hasWindow());
    ASSERT_TRUE (waitUntil (phonePageAnswers, 10000, 100)) << "the page does not answer";

    const juce::StringArray args { "/usr/bin/python3", juce::File (testpaths::pageDriver).getFullPathName(),
                                   "http://127.0.0.1:" + juce::String (phonePort) + "/r/" + juce::String (phoneSecret) + "/",
                                   resultsFolder().getFullPathName(), "phone", "0", inputs.device, juce::String (inputs.channels) };
    const auto result = runCommand (args, 180000);
    std::cout << result.output;
    ASSERT_TRUE (result.finished && result.exitCode == 0) << result.output;

    // The take the page recorded: the signal of input 1, every sample, and
    // both markers with their labels.
    const auto folder = home.recordingFolder().getChildFile ("Phone");
    const auto file = folder.getChildFile ("Phone01.wav");
    TakeLog log;
    ASSERT_TRUE (waitUntil ([&]
    {
        log = {};
        return TakeLog::fromText (folder.getChildFile (TakeLog::fileName).loadFileAsString(), folder, log)
               && log.ending.isNotEmpty() && ! log.closing;
    }, 15000, 50)) << "the take's files were not closed: " << folder.getChildFile (TakeLog::fileName).loadFileAsString();

    const auto check = checkRecordedSignal (file, 0, xruns.explainedByLoad());
    EXPECT_TRUE (check.problem.isEmpty()) << file.getFullPathName() << ": " << check.problem;
    EXPECT_GE (check.frames, 2 * jackSampleRate);
    ASSERT_EQ (log.markers.size(), 2u);
    EXPECT_EQ (log.markers[0].label, "intro");
    EXPECT_EQ (log.markers[1].label, "song 2 starts");
}

INSTANTIATE_TEST_SUITE_P (EightAndThirtyTwoInputs, PagePhoneTest,
                          ::testing::Values (Inputs { "JACK - VeltraTestSignal8", 8, 8 },
                                             Inputs { "JACK - VeltraTestSignal32", 32, 0 }),
                          [] (const ::testing::TestParamInfo<Inputs>& p) { return std::to_string (p.param.channels) + "Inputs"; });
