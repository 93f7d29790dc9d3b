// The floor for the recorder's idle cost: a JUCE window of the recorder's
// size, with nothing in it, and the same device open with every input on
// and a callback that does nothing. bench/idle_cpu.sh runs it beside the
// recorder and gives how far it lies below.
// Usage: veltra_bare_juce_window "JACK - DEVICE NAME"

#include <juce_audio_devices/juce_audio_devices.h>
#include <juce_gui_basics/juce_gui_basics.h>

#include <iostream>

namespace
{
    struct NothingCallback  : juce::AudioIODeviceCallback
    {
        void audioDeviceIOCallbackWithContext (const float* const*, int, float* const* outputs, int numOutputs, int numSamples,
                                               const juce::AudioIODeviceCallbackContext&) override
        {
            for (int i = 0; i < numOutputs; ++i)
                if (outputs[i] != nullptr)
                    juce::FloatVectorOperations::clear (outputs[i], numSamples);
        }

        void audioDeviceAboutToStart (juce::AudioIODevice*) override {}
        void audioDeviceStopped() override {}
    };
}

int main (int argc, char** argv)
{
    if (argc != 2 || ! juce::String (argv[1]).contains (" - "))
    {
        std::cerr << "usage: veltra_bare_juce_window \"TYPE - DEVICE NAME\"\n";
        return 2;
    }

    juce::JUCEApplicationBase::createInstance = [] () -> juce::JUCEApplicationBase* { return nullptr; };
    juce::ScopedJuceInitialiser_GUI juce;

    const juce::String item (argv[1]);
    juce::AudioDeviceManager devices;
    devices.getAvailableDeviceTypes();   // creates them
    devices.setCurrentAudioDeviceType (item.upToFirstOccurrenceOf (" - ", false, false), true);

    if (auto* type = devices.getCurrentDeviceTypeObject())
        type->scanForDevices();

    // As the recorder opens it: every input, nothing to play.
    juce::AudioDeviceManager::AudioDeviceSetup setup;
    devices.getAudioDeviceSetup (setup);
    setup.inputDeviceName = item.fromFirstOccurrenceOf (" - ", false, false);
    setup.outputDeviceName = {};
    setup.useDefaultInputChannels = false;
    setup.inputChannels.setRange (0, 256, true);
    setup.useDefaultOutputChannels = false;
    setup.outputChannels.clear();

    if (const auto error = devices.setAudioDeviceSetup (setup, true); error.isNotEmpty() || devices.getCurrentAudioDevice() == nullptr)
    {
        std::cerr << "the device did not open: " << error << "\n";
        return 1;
    }

    NothingCallback callback;
    devices.addAudioCallback (&callback);

    juce::DocumentWindow window ("Bare JUCE window", juce::Colours::darkgrey, juce::DocumentWindow::allButtons);
    window.setUsingNativeTitleBar (true);
    window.setContentOwned (new juce::Component(), false);
    window.centreWithSize (800, 550);
    window.setVisible (true);

    std::cout << "OPEN " << devices.getCurrentAudioDevice()->getActiveInputChannels().countNumberOfSetBits() << " inputs" << std::endl;
    juce::MessageManager::getInstance()->runDispatchLoop();
    devices.removeAudioCallback (&callback);
    return 0;
}
