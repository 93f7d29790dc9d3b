// The graph as pw-dump prints it, read from a fixture: pw-dump.json is what
// PipeWire 0.3.65 printed for two null sinks that share a description, a
// virtual source named only by its nick, one with a ':' in its description,
// two test-signal clients of one name, two pw-cat playback streams and a
// MIDI-only client (trimmed to the properties the recorder reads), plus a
// source and a stream that share a name, a stream named after its program
// and a recording stream. The JACK client names in the table are those
// PipeWire's libjack gave those nodes (jack_lsp under pw-jack), as JUCE
// reads them (up to the first ':').

#include "core/PipeWireGraph.h"
#include "TestPaths.h"

#include <gtest/gtest.h>

namespace
{
    PipeWireGraph fixtureGraph()
    {
        const auto file = juce::File (testpaths::sourceFolder).getChildFile ("tests/pipewire/pw-dump.json");
        return PipeWireGraph::parse (file.loadFileAsString());
    }
}

TEST (PipeWireGraph, ReadsTheNodesAndTheClockAndDefaultSourceOfTheGraph)
{
    const auto graph = fixtureGraph();
    ASSERT_TRUE (graph.isRead);
    EXPECT_EQ (graph.nodes.size(), 15u);
    EXPECT_EQ (graph.rate, 48000);
    EXPECT_EQ (graph.quantum, 1024);
    EXPECT_EQ (graph.defaultSource, "SinkC");

    const auto stream = std::find_if (graph.nodes.begin(), graph.nodes.end(), [] (auto& n) { return n.id == 63; });
    ASSERT_NE (stream, graph.nodes.end());
    EXPECT_EQ (stream->name, "pw-cat");
    EXPECT_EQ (stream->description, "Play Desc");
    EXPECT_EQ (stream->nick, "Play Nick");
    EXPECT_EQ (stream->application, "pw-cat");
    EXPECT_EQ (stream->mediaClass, "Stream/Output/Audio");
    EXPECT_TRUE (stream->isPlaybackStream());

    for (const auto* notJson : { "", "pw-dump: can't connect: Host is down", "{\"type\": \"PipeWire:Interface:Node\"}" })
        EXPECT_FALSE (PipeWireGraph::parse (notJson).isRead) << notJson;
}

// Every JACK client the recorder may see: a playback stream (of a program
// that plays) is not a device; a source, a sink's monitor, a JACK client,
// a name shared by a source and a stream, and a name no node has are.
TEST (PipeWireGraph, TellsPlaybackStreamsApartFromSourcesByTheirJackClientNames)
{
    const auto graph = fixtureGraph();

    struct Row
    {
        const char* jackClient;
        bool playbackStream;
        const char* what;
    };

    const Row rows[] {
        { "pw-cat",           true,  "a stream named after its program" },
        { "pw-cat/Play Desc", true,  "a stream with a description, after its program's name" },
        { "pw-cat/Play Nick", true,  "the same, named by its nick (the short-name mode)" },
        { "Firefox",          true,  "a program's stream whose name is the program's" },
        { "Desc A",           false, "null sinks' monitors, by their description" },
        { "Nick C",           false, "a virtual source named by its nick" },
        { "SinkC",            false, "the same source by its node name" },
        { "Src",              false, "a source whose description has a ':' (JUCE reads up to it)" },
        { "Counter",          false, "a JACK client" },
        { "Counter-55",       false, "a second JACK client of the same name, numbered by its node" },
        { "Seq",              false, "a MIDI-only JACK client (left out by its ports, not by the graph)" },
        { "Shared",           false, "a source that shares its name with a stream" },
        { "pw-record",        false, "a recording stream (no output ports, never listed anyway)" },
        { "Nobody",           false, "a client the graph does not know" },
    };

    for (const auto& row : rows)
        EXPECT_EQ (graph.isPlaybackStream (row.jackClient), row.playbackStream) << row.jackClient << ": " << row.what;

    const juce::StringArray listed { "Counter", "pw-cat", "Desc A", "pw-cat/Play Desc", "Counter-55", "Firefox", "Shared" };
    EXPECT_EQ (graph.withoutPlaybackStreams (listed), juce::StringArray ({ "Counter", "Desc A", "Counter-55", "Shared" }));
}

TEST (PipeWireGraph, NamesANodesJackClientAsPipeWiresLibraryDoes)
{
    struct Row
    {
        PipeWireGraph::Node node;
        juce::StringArray names;
    };

    const Row rows[] {
        { { 1, "alsa_input.usb", "USB Audio", "Interface", {}, "Audio/Source" }, { "USB Audio", "Interface", "alsa_input.usb" } },
        { { 2, "pw-cat", {}, {}, "pw-cat", "Stream/Output/Audio" },             { "pw-cat" } },
        { { 3, "pw-cat", "Music", {}, "pw-cat", "Stream/Output/Audio" },        { "pw-cat/Music", "pw-cat" } },
        { { 4, "a:b", "Mic: front", {}, {}, "Audio/Source" },                   { "Mic", "a" } },
        { { 5, {}, {}, {}, {}, {} },                                            { "node" } },
    };

    for (const auto& row : rows)
        EXPECT_EQ (PipeWireGraph::jackClientNamesOf (row.node), row.names) << row.node.id;

    const PipeWireGraph::Node source { 57, "Counter", "Counter", {}, {}, {} };
    EXPECT_TRUE (PipeWireGraph::jackClientMatches (source, "Counter-57"));
    EXPECT_FALSE (PipeWireGraph::jackClientMatches (source, "Counter-58"));
    EXPECT_FALSE (PipeWireGraph::jackClientMatches (source, "Count"));
}
