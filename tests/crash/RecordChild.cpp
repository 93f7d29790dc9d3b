// A recorder process for the crash test: opens the JACK test device, records
// the channels given on the command line and keeps recording until killed.
// Usage: veltra_record_child DEVICE_ITEM_TEXT CHANNEL...

#include "MainComponent.h"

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

    MainComponent view;
    auto& combo = view.deviceAsioCombo;

    for (int i = 0; i < combo.getNumItems(); ++i)
        if (combo.getItemText (i) == argv[1])
            combo.setSelectedId (combo.getItemId (i), juce::sendNotificationSync);

    if (view.deviceManager.getCurrentAudioDevice() == nullptr)
    {
        std::cerr << "device did not open: " << argv[1] << "\n";
        return 1;
    }

    for (int i = 2; i < argc; ++i)
        if (auto* box = view.channelCheckBoxes[juce::String (argv[i]).getIntValue()])
            box->setToggleState (true, juce::sendNotificationSync);

    view.buttonClicked (&view.recordButton);

    if (! view.recorder.isRecording())
    {
        std::cerr << "recording did not start\n";
        return 1;
    }

    std::cout << "RECORDING" << std::endl;
    juce::MessageManager::getInstance()->runDispatchLoop();
    return 0;
}
