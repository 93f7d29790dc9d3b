#pragma once

#include "JackXruns.h"
#include "TestSignal.h"
#include "ViewFixture.h"

#include <cstdlib>
#include <iostream>
#include <string>
#include <vector>

// The JACK test-signal client that the test command starts: four output
// ports, each playing its own sawtooth.
inline const juce::String jackTestDevice = "JACK - VeltraTestSignal";
constexpr int jackTestChannels = 4;

class DeviceTest  : public ViewTest
{
protected:
    void SetUp() override
    {
        ViewTest::SetUp();

        if (std::getenv ("JACK_DEFAULT_SERVER") == nullptr)
            GTEST_SKIP() << "needs the JACK test server started by scripts/test.sh";
    }

    // -1 when every sample is channel ch's test signal, else the first bad
    // sample, explained in why. A period that the JACK server could not
    // finish in time damages what every client receives: as many places as
    // the server logged xruns since the test began, that the machine's load
    // explains, may be whole periods left out, repeated or damaged (each one
    // is shown on the test's output).
    long long checkSignal (int ch, const std::vector<float>& samples, int bits, std::string& why,
                           const JackXruns* server = nullptr) const
    {
        std::vector<long long> gaps;
        const auto bad = testsignal::checkAcrossXruns (ch, samples.data(), samples.size(),
                                                       testsignal::toleranceForBitDepth (bits), jackPeriod(),
                                                       (server != nullptr ? *server : xruns).explainedByLoad(), &gaps, &why);

        for (auto at : gaps)
            std::cout << "note: channel " << ch << ": a JACK server xrun damaged the period at sample " << at << "\n";

        return bad;
    }

    // A view with the JACK test device open.
    MainComponent& makeViewOnJackDevice()
    {
        auto& v = makeView();
        EXPECT_TRUE (chooseDevice (jackTestDevice)) << "the JACK test device did not open";
        return v;
    }

    // The xruns the JACK test server logs while the test runs.
    const JackXruns xruns;
};
