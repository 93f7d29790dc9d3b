// A recorder process for the crash test: opens the JACK test device, records
// the channels given on the command line and keeps recording until killed.
// Usage: veltra_record_child DEVICE_ITEM_TEXT CHANNEL...

#include "core/RecorderCore.h"

#include <iostream>

int main (int argc, char** argv)
{
    if (argc < 3)
    {
        std::cerr << "usage: veltra_record_child DEVICE CHANNEL...\n";
        return 2;
    }

    juce::JUCEApplicationBase::createInstance = [] () -> juce::JUCEApplicationBase* { return nullptr; };
    juce::ScopedJuceInitialiser_GUI juce;

    RecorderCore core (RecorderCore::defaultSettingsFolder(), RecorderCore::defaultRecordingFolder());

    if (! core.openDevice (argv[1]))
    {
        std::cerr << "device did not open: " << argv[1] << "\n";
        return 1;
    }

    juce::Array<int> inputs;

    for (int i = 2; i < argc; ++i)
        inputs.add (juce::String (argv[i]).getIntValue());

    core.setTickedInputs (inputs);

    if (const auto result = core.record (RecorderCore::WhenTaken::overwrite); ! result)
    {
        std::cerr << "recording did not start: " << result.reason << "\n";
        return 1;
    }

    std::cout << "RECORDING" << std::endl;
    juce::MessageManager::getInstance()->runDispatchLoop();
    return 0;
}
