#pragma once

#include "TestSignal.h"
#include "ViewFixture.h"

#include <cstdlib>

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

    // A view with the JACK test device open.
    MainComponent& makeViewOnJackDevice()
    {
        auto& v = makeView();
        EXPECT_TRUE (chooseDevice (jackTestDevice)) << "the JACK test device did not open";
        return v;
    }
};
