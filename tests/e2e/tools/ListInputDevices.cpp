// Prints the device list the recorder builds at start, one item per line:
// every input device of every device type that can record, "<type> - <device>", in the device
// manager's order. The end-to-end tests run it with the recorder's own home
// and environment, so they know where an item sits in the recorder's list.

#include "core/AlsaInputs.h"

#include <juce_audio_devices/juce_audio_devices.h>
#include <juce_events/juce_events.h>

#include <iostream>

int main()
{
    juce::ScopedJuceInitialiser_GUI juceInitialiser;

    {
        juce::AudioDeviceManager manager;

        // The recorder opens the default device with two inputs before it lists.
        manager.initialise (2, 0, nullptr, true);

        for (auto* type : manager.getAvailableDeviceTypes())
        {
            type->scanForDevices();

            // As the recorder: ALSA PCMs that cannot record are left out, and
            // those of the desktop's sound servers.
            auto withoutInputs = type->getTypeName() == "ALSA" ? alsainputs::namesWithoutInputs() : juce::StringArray();

            if (type->getTypeName() == "ALSA")
                withoutInputs.addArray (alsainputs::soundServerEntries().names);

            for (auto& name : type->getDeviceNames (true))
                if (! withoutInputs.contains (name))
                    std::cout << (type->getTypeName() + " - " + name) << "\n";
        }

        manager.closeAudioDevice();
    }

    juce::DeletedAtShutdown::deleteAll();
    return 0;
}
