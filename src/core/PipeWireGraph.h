#pragma once

#include <juce_core/juce_core.h>

#include <vector>

//==============================================================================
// What PipeWire's graph holds, as `pw-dump` prints it: its nodes, and the
// graph's clock and default source. Under PipeWire's JACK library every
// node with output ports is a JACK client, other programs' playback streams
// too; the graph tells those apart from sources by their media class.
//
// read() runs pw-dump (a few milliseconds); parse() is the pure part.
class PipeWireGraph
{
public:
    struct Node
    {
        int id = -1;
        juce::String name, description, nick, application, mediaClass;

        bool isPlaybackStream() const   { return mediaClass.startsWith ("Stream/Output"); }
    };

    std::vector<Node> nodes;
    int rate = 0, quantum = 0;     // the metadata "settings": clock.rate, clock.quantum
    juce::String defaultSource;    // the metadata "default": default.audio.source's node name
    bool isRead = false;           // false: pw-dump did not answer, or printed no graph

    // The graph in pw-dump's JSON (an array of objects).
    static PipeWireGraph parse (const juce::String& json);

    // Runs pw-dump for the graph of the PipeWire daemon this process would
    // reach; gives up after timeoutMs.
    static PipeWireGraph read (int timeoutMs = 1000);

    // The names PipeWire's JACK library gives a node's JACK client, as JUCE
    // reads them (up to the first ':'): the node's description, else its
    // nick, else its name, after its application's name and a '/' when the
    // node has one that differs. Each of description and nick comes first
    // in one of the library's two naming modes, so both are given. A node
    // whose name another client's node has already is named with "-<id>"
    // after it: jackClientMatches() allows for that.
    static juce::StringArray jackClientNamesOf (const Node&);
    static bool jackClientMatches (const Node&, const juce::String& jackClient);

    // Whether a JACK client is another program's playback stream: every
    // node it can be is a playback stream (so a source that shares its
    // name is never taken for one).
    bool isPlaybackStream (const juce::String& jackClient) const;

    // The JACK clients given, less the playback streams, in their order.
    juce::StringArray withoutPlaybackStreams (const juce::StringArray& jackClients) const;
};
