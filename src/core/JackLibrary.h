#pragma once

#include <juce_core/juce_core.h>

//==============================================================================
// Which JACK the recorder talks to. JUCE opens libjack by its soname
// ("libjack.so.0") the first time its JACK device type scans, and a library
// already loaded under that soname is what it gets. Debian installs
// PipeWire's own libjack beside the JACK server's (jackd2's) one, in
// <libdir>/pipewire-0.3/jack/, where only pw-jack's LD_LIBRARY_PATH finds
// it. So, once per process and before the first scan, choose():
//
//  - a JACK server that answers through the system's libjack comes first:
//    nothing is loaded (it is asked from a child process, so that nothing
//    of that library stays in the recorder);
//  - else, if PipeWire runs and its libjack is installed, that one is
//    loaded by its full path, and JUCE's later dlopen gets it;
//  - a libjack that is PipeWire's already (pw-jack, LD_LIBRARY_PATH, the
//    library folders' configuration) is left as it is.
//
// Every function runs on the message thread.
namespace jacklibrary
{
    enum class Choice
    {
        notChosen,           // choose() has not run
        jackServer,          // the system's libjack: a JACK server answered
        pipeWire,            // PipeWire's libjack, loaded here: no JACK server answered
        pipeWireAlready,     // the libjack this process loads is PipeWire's already
        noServer,            // the system's libjack; no JACK server answered and PipeWire does not run
        pipeWireWithoutJack, // no JACK server; PipeWire runs, but its libjack is not installed
        noLibrary            // no libjack is installed
    };

    // Decides, the first time it is called in the process; later calls
    // return what the first one chose. Takes a few milliseconds (at most
    // serverCheckMs when a JACK server does not answer in time).
    Choice choose();
    Choice getChoice();                   // notChosen before choose()
    bool usesPipeWire();                  // the libjack in use is PipeWire's

    constexpr int serverCheckMs = 1500;

    // For the user: which JACK the recorder talks to, in a sentence of its
    // own ("JACK: PipeWire's (no JACK server was running)").
    juce::String describe();
    juce::String describe (Choice);

    //==============================================================================
    // The parts of the choice, for tests.
    juce::String loadedLibraryPath();            // the library loaded as libjack.so.0; empty: none
    bool isPipeWireLibrary (const juce::String& path);
    juce::StringArray pipeWireLibraryCandidates();  // where PipeWire's libjack may be, in order
    juce::String findPipeWireLibrary();          // the first of them that exists; empty: none
    juce::String pipeWireSocket();               // $PIPEWIRE_REMOTE, else $XDG_RUNTIME_DIR/pipewire-0
    bool pipeWireRuns();                         // its socket takes a connection

    //==============================================================================
    // The JACK clients that have at least one audio output port, asked
    // through the libjack loaded (JUCE's); false when no client could be
    // opened.
    bool clientsWithAudioOutputs (juce::StringArray& clients);

    // Of the JACK clients JUCE lists as input devices, those that can be
    // recorded from: each with an audio output port (not MIDI only) and,
    // under PipeWire, not another program's playback stream (read from its
    // graph with pw-dump).
    juce::StringArray recordableClients (const juce::StringArray& listed);
}
