// The page tells the truth at a glance, in headless chromium at a phone's
// size, with the real program: it says when the recorder is not there (frozen,
// killed) and is live again on its own when it is back, at the same address
// with no settings saved; what is typed stays; a refusal says why; the
// window's question in the window's words; where each take went; the clip
// mark and the peak segment.

#include "RecorderFixture.h"
#include "logic/SettingsFormat.h"
#include "TestPaths.h"

#include <httplib.h>

#include <csignal>
#include <future>

#include <sys/stat.h>

using namespace e2e;

// (Its own namespace: the test files are compiled together.)
namespace pagetruth
{
    constexpr int truthPort = 18472;
    const juce::String truthPrefix = "Take";

    juce::File truthDriver()   { return juce::File (testpaths::pageDriver); }

    // The settings a person has before ever saving the page's secret: the
    // page on, a device and its ticks. No secret among them.
    void writeTruthSettings (const AppHome& home, const juce::String& device, const juce::String& ticked)
    {
        const settings::Pairs pairs {
            { "prefix", truthPrefix },
            { "recordingFolder", home.recordingFolder().getFullPathName() },
            { "device", device },
            { "sampleRate", juce::String (jackSampleRate) },
            { "bitsPerSample", "16" },
            { "tickedInputs", ticked },
            { "remotePage", "1" },
            { "remotePort", juce::String (truthPort) } };

        ASSERT_TRUE (settings::writeFile (home.settingsFile(), pairs));
    }

    juce::File secretFile (const AppHome& home)   { return home.settingsFile().getSiblingFile ("PageSecret"); }

    juce::String secretIn (const AppHome& home)
    {
        return secretFile (home).loadFileAsString().trim();
    }

    bool truthPageAnswers (const juce::String& pageSecret)
    {
        httplib::Client c ("127.0.0.1", truthPort);
        c.set_connection_timeout (2);
        c.set_read_timeout (5);
        auto r = c.Get ("/r/" + pageSecret.toStdString() + "/status");
        return r && r->status == 200;
    }

    // The numbers after "<name>: " in the driver's output.
    juce::Rectangle<int> rectIn (const juce::String& output, const juce::String& name)
    {
        const auto line = output.fromFirstOccurrenceOf (name + "-rect: ", false, false).upToFirstOccurrenceOf ("\n", false, false);
        const auto v = juce::StringArray::fromTokens (line, " ", "");
        return v.size() == 4 ? juce::Rectangle<int> (v[0].getIntValue(), v[1].getIntValue(), v[2].getIntValue(), v[3].getIntValue())
                             : juce::Rectangle<int>();
    }

    juce::File truthSignalClient()
    {
        const char* bin = std::getenv ("VELTRA_TEST_SIGNAL_BIN");
        return bin != nullptr ? juce::File (bin) : juce::File();
    }
}

using namespace pagetruth;

class PageTruthTest  : public RecorderTest
{
protected:
    // Starts the recorder with the page on and waits for the page; the secret.
    juce::String startWithPage (AppHome& home, const juce::String& device, const juce::String& ticked)
    {
        writeTruthSettings (home, device, ticked);
        EXPECT_TRUE (startRecorder (home).hasWindow());
        EXPECT_TRUE (waitUntil ([&] { return secretFile (home).existsAsFile(); }, 10000)) << "no secret file";
        const auto secret = secretIn (home);
        EXPECT_TRUE (waitUntil ([&] { return truthPageAnswers (secret); }, 10000, 100)) << "the page does not answer";
        return secret;
    }

    juce::StringArray driverArgs (const juce::String& secret, const juce::String& scenario, const juce::String& ticked,
                                  const juce::StringArray& more = {})
    {
        juce::StringArray args { "/usr/bin/python3", truthDriver().getFullPathName(),
                                 "http://127.0.0.1:" + juce::String (truthPort) + "/r/" + secret + "/",
                                 resultsFolder().getFullPathName(), scenario, ticked };
        args.addArray (more);
        return args;
    }
};

//==============================================================================
// The secret is made at the first start and stored at once (mode 0600), with
// no settings saved. The recorder freezes (SIGSTOP), goes on, is killed and
// started again: each time the page says within 3 s that it is not
// reachable, greys what it no longer knows, and comes back live by itself
// at the address it was opened with.
TEST_F (PageTruthTest, PageSaysWhenTheRecorderIsGoneAndIsLiveAgainAtTheSameAddress)
{
    auto& home = newHome();
    const auto secret = startWithPage (home, jackTestDevice, "0,1");
    ASSERT_EQ (secret.length(), 32);

    struct stat st {};
    ASSERT_EQ (::stat (secretFile (home).getFullPathName().toRawUTF8(), &st), 0);
    EXPECT_EQ (st.st_mode & 0777, 0600u);
    const auto settingsBefore = home.settingsFile().loadFileAsString();
    EXPECT_FALSE (settingsBefore.contains (secret));

    const auto control = home.home().getChildFile ("page-control");
    ASSERT_TRUE (control.createDirectory().wasOk());
    auto driver = std::async (std::launch::async, [&] { return runCommand (driverArgs (secret, "unreachable", "0,1",
                                                                                      { control.getFullPathName() }), 180000); });

    auto& first = *recorders.back();
    auto waitFile = [&] (const char* name, int ms)
    {
        return waitUntil ([&] { return control.getChildFile (name).existsAsFile()
                                       || driver.wait_for (std::chrono::seconds (0)) == std::future_status::ready; }, ms, 50)
            && control.getChildFile (name).existsAsFile();
    };
    auto say = [&] (const char* name) { ASSERT_TRUE (control.getChildFile (name).create().wasOk()); };

    if (waitFile ("recording", 60000))
    {
        first.app.sendSignal (SIGSTOP);
        say ("frozen");
        const bool seen = waitFile ("seen-frozen", 15000);
        first.app.sendSignal (SIGCONT);
        say ("thawed");

        if (seen && waitFile ("seen-thawed", 15000))
        {
            first.app.sendSignal (SIGKILL);
            EXPECT_TRUE (first.app.waitForExit (10000).has_value());
            say ("killed");

            if (waitFile ("seen-killed", 15000))
            {
                // Started again: its page, with the same secret, without
                // anything saved in between.
                EXPECT_TRUE (startRecorder (home).hasWindow());
                say ("restarted");
            }
        }
    }

    const auto result = driver.get();
    std::cout << result.output;
    EXPECT_TRUE (result.finished && result.exitCode == 0) << result.output;

    EXPECT_EQ (secretIn (home), secret) << "the secret changed";
    EXPECT_TRUE (truthPageAnswers (secret));
    EXPECT_FALSE (home.settingsFile().loadFileAsString().contains (secret)) << "the secret went into the settings";
}

//==============================================================================
// Typed text stays while statuses come; a refusal says why; the window's
// question in its words; where the takes went, as the files are.
TEST_F (PageTruthTest, PageKeepsWhatIsTypedSaysWhyAndWhereTheTakesWent)
{
    auto& home = newHome();
    const auto secret = startWithPage (home, jackTestDevice, "0,1");

    const auto result = runCommand (driverArgs (secret, "edit", "0,1"), 180000);
    std::cout << result.output;
    EXPECT_TRUE (result.finished && result.exitCode == 0) << result.output;

    // A later take's files are named after its folder.
    for (auto* folder : { "Osc", "Osc-2" })
        for (int ch : { 1, 2 })
        {
            const auto f = home.recordingFolder().getChildFile (folder).getChildFile (
                juce::String (folder) + (juce::String (folder).contains ("-") ? "_0" : "0") + juce::String (ch) + ".wav");
            EXPECT_TRUE (f.existsAsFile() && inspectWav (f).finalised) << f.getFullPathName();
        }

    EXPECT_FALSE (home.recordingFolder().getChildFile ("Osc-3").exists()) << "\"No\" recorded a take";
    EXPECT_FALSE (home.recordingFolder().getChildFile ("OscTake").exists());
    EXPECT_FALSE (home.recordingFolder().getChildFile ("TakeOsc").exists());
}

//==============================================================================
// Overs (one sample at full scale a second): the first meter's clip mark
// and peak segment light on the page, as the screenshot's pixels show.
TEST_F (PageTruthTest, PageShowsTheClipMarkAndThePeakSegment)
{
    auto& home = newHome();
    ASSERT_TRUE (truthSignalClient().existsAsFile()) << "VELTRA_TEST_SIGNAL_BIN is not set: run these tests through scripts/test.sh";

    const auto ready = home.home().getChildFile ("overs.ready");
    App overs (home, resultsFolder().getChildFile (currentTestName() + "-overs.log"), truthSignalClient(),
               { "--name", "VeltraTestOvers", "--channels", "2", "--overs", "--ready-file", ready.getFullPathName() });
    ASSERT_TRUE (waitUntil ([&] { return ready.existsAsFile(); }, 20000)) << "the test-signal client with overs did not start";

    const auto secret = startWithPage (home, "JACK - VeltraTestOvers", "0,1");
    const auto result = runCommand (driverArgs (secret, "clip", "0,1"), 120000);
    std::cout << result.output;
    ASSERT_TRUE (result.finished && result.exitCode == 0) << result.output;

    const auto shot = juce::File (result.output.fromFirstOccurrenceOf ("screenshot: ", false, false).upToFirstOccurrenceOf ("\n", false, false));
    const auto image = juce::ImageFileFormat::loadFrom (shot);
    ASSERT_TRUE (image.isValid()) << shot.getFullPathName();

    struct Spot { const char* element; juce::Colour expected; };
    for (auto spot : { Spot { "clip", juce::Colour (0xffff0000) }, Spot { "peak", juce::Colour (0xffffffff) } })
    {
        const auto rect = rectIn (result.output, spot.element);
        ASSERT_FALSE (rect.isEmpty()) << spot.element;
        const auto c = image.getPixelAt (rect.getCentreX(), rect.getCentreY());
        EXPECT_TRUE (near (c, spot.expected, 10)) << spot.element << " shows " << hex (c);
    }

    // The bar, below the peak segment, is lit in green at its foot.
    const auto bar = rectIn (result.output, "bar");
    const auto foot = image.getPixelAt (bar.getCentreX(), bar.getBottom() - 3);
    EXPECT_GT (foot.getGreen(), 150) << hex (foot);
    EXPECT_LT (foot.getRed(), 80) << hex (foot);
}
