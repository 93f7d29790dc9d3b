/*
 * Gives each test a fresh folder and a core that keeps its settings and recordings inside it, so
 * no take carries over to the next test. A test opens the device and ticks inputs through
 * openJackDevice, records while it pumps the message loop, then stops and waits for the files to
 * close. Only then can holdsSignalOf judge a file, since it wants a whole WAV.
 */
#pragma once

// What the core's tests share: a recorder core with no window on the JACK
// test device of the test command's own server.
#include "engine/BroadcastWav.h"
#include "JackXruns.h"
#include "MessageLoop.h"
#include "core/RecorderCore.h"
#include "logic/SettingsFormat.h"
#include "logic/StatusText.h"
#include "TestHome.h"
#include "TestSignal.h"
#include "WavFile.h"

#include <gtest/gtest.h>

#include <sys/mount.h>

#include <algorithm>
#include <cerrno>
#include <cstring>
#include <map>

namespace coretests
{
    const juce::String jackTestDevice = "JACK - VeltraTestSignal";

    using messageloop::pump;
    using messageloop::waitFor;

    // Every file under a folder, with its size.
    inline std::map<juce::String, juce::int64> snapshot (const juce::File& folder)
    {
        std::map<juce::String, juce::int64> result;

        for (const auto& entry : juce::RangedDirectoryIterator (folder, true, "*", juce::File::findFilesAndDirectories))
            result[entry.getFile().getFullPathName()] = entry.getFile().getSize();

        return result;
    }
}

using namespace coretests;

class RecorderCoreTest  : public ::testing::Test
{
protected:
    void SetUp() override
    {
        // A skip in SetUp also skips the test's body, so core may stay null there; TearDown still
        // runs and copes with that.
        if (std::getenv ("JACK_DEFAULT_SERVER") == nullptr)
            GTEST_SKIP() << "needs the JACK test server started by scripts/test.sh";

        root = juce::File (testhome::home()).getChildFile ("core").getNonexistentSibling();
        root.createDirectory();
        core = std::make_unique<RecorderCore> (root.getChildFile ("settings"), root.getChildFile ("recordings"));
    }

    void TearDown() override
    {
        core.reset();
    }

    juce::File recordings() const   { return root.getChildFile ("recordings"); }

    // Ticks count from 0 while file names count from 1: { 0, 3 } records Track01 and Track04.
    void openJackDevice (std::initializer_list<int> ticks)
    {
        ASSERT_TRUE (core->openDevice (jackTestDevice).accepted);
        ASSERT_TRUE (core->setTickedInputs (ticks).accepted);
    }

    // Every sample of the file is channel ch's test signal (the JACK
    // server's own xruns that the machine's load explains aside).
    ::testing::AssertionResult holdsSignalOf (const juce::File& file, int ch, double minSeconds) const
    {
        const auto wav = WavFile::read (file);

        if (! wav.opened || wav.dataBytes != wav.dataBytesInFile)
            return ::testing::AssertionFailure() << file.getFullPathName() << " is not a whole WAV file";

        // The length is judged at the file's own rate: 1.3 s at 48000 Hz asks for 62400 samples.
        if ((double) wav.samples.size() < minSeconds * wav.sampleRate)
            return ::testing::AssertionFailure() << file.getFileName() << ": only " << wav.samples.size() << " samples";

        std::string why;
        const auto bad = testsignal::checkAcrossXruns (ch, wav.samples.data(), wav.samples.size(),
                                                       testsignal::toleranceForBitDepth (wav.bitsPerSample), jackPeriod(),
                                                       xruns.explainedByLoad(), nullptr, &why);
        // A negative result means that no sample failed; otherwise it is the sample's index.
        if (bad >= 0)
            return ::testing::AssertionFailure() << file.getFileName() << " sample " << bad << ": " << why;

        return ::testing::AssertionSuccess();
    }

    juce::File root;
    std::unique_ptr<RecorderCore> core;
    const JackXruns xruns;
};
