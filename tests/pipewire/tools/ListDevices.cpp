// Prints what a recorder core made in this process lists, and which JACK it
// talks to:
//
//   # JACK: PipeWire's (no JACK server was running)
//   # libjack: /usr/lib/x86_64-linux-gnu/pipewire-0.3/jack/libjack.so.0
//   # JUCE lists: JACK - Counter
//   # JUCE lists: JACK - pw-cat
//   JACK - Counter
//   ...
//
// The PipeWire tests run it in environments of their own: which libjack a
// recorder uses is chosen once per process.
//
//   veltra_pipewire_list_devices FOLDER   (the core's settings and recordings go there)

#include "core/JackLibrary.h"
#include "core/RecorderCore.h"

#include <juce_events/juce_events.h>

#include <iostream>

int main (int argc, char** argv)
{
    if (argc != 2)
    {
        std::cerr << "usage: veltra_pipewire_list_devices FOLDER\n";
        return 2;
    }

    juce::ScopedJuceInitialiser_GUI juceInitialiser;

    {
        const juce::File folder { juce::String (juce::CharPointer_UTF8 (argv[1])) };
        RecorderCore core (folder.getChildFile ("settings"), folder.getChildFile ("recordings"));

        std::cout << "# " << jacklibrary::describe() << "\n"
                  << "# libjack: " << jacklibrary::loadedLibraryPath() << "\n";

        // What JUCE itself lists under JACK, before the recorder leaves some out.
        for (auto* type : core.getDeviceManager().getAvailableDeviceTypes())
            if (type->getTypeName() == "JACK")
                for (const auto& name : type->getDeviceNames (true))
                    std::cout << "# JUCE lists: JACK - " << name << "\n";

        for (const auto& item : core.getDeviceList())
            std::cout << item << "\n";
    }

    juce::DeletedAtShutdown::deleteAll();
    return 0;
}
