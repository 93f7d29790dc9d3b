/*
 * Runs pw-dump, turns its JSON into nodes and a few settings, and tells from them which JACK
 * clients are playback streams. read() hands the finished output to parse(), which marks the graph
 * as read once the JSON proves to be an array. The name tests then work on the parsed nodes alone:
 * a client is compared with each name a node could have, and is dropped only when every node it
 * matches is a playback stream.
 */
#include "core/PipeWireGraph.h"

#include <future>

namespace
{
    juce::String graphText (const juce::var& v)
    {
        // An undefined value would otherwise turn into the word "undefined" and pass for a name.
        return v.isVoid() || v.isUndefined() ? juce::String() : v.toString();
    }

    void readGraphMetadata (PipeWireGraph& graph, const juce::var& object)
    {
        const auto name = graphText (object["props"]["metadata.name"]);

        if (const auto* entries = object["metadata"].getArray())
        {
            for (const auto& entry : *entries)
            {
                // Entries about a single object carry its id as subject; those for the whole graph
                // carry 0.
                if ((int) entry["subject"] != 0)
                    continue;

                const auto key = graphText (entry["key"]);
                const auto& value = entry["value"];

                // The default source comes as an object or as text holding JSON: {"name":"mic"}
                // gives mic either way.
                if (name == "settings" && key == "clock.rate")
                    graph.rate = (int) value;
                else if (name == "settings" && key == "clock.quantum")
                    graph.quantum = (int) value;
                else if (name == "default" && key == "default.audio.source")
                    graph.defaultSource = value.isObject() ? graphText (value["name"])
                                                           : graphText (juce::JSON::parse (value.toString())["name"]);
            }
        }
    }
}

PipeWireGraph PipeWireGraph::parse (const juce::String& json)
{
    PipeWireGraph graph;
    const auto parsed = juce::JSON::parse (json);
    const auto* objects = parsed.getArray();

    // isRead stays false here, while an empty array counts as a graph that was read and has no
    // nodes.
    if (objects == nullptr)
        return graph;

    for (const auto& object : *objects)
    {
        const auto type = graphText (object["type"]);

        if (type == "PipeWire:Interface:Node")
        {
            const auto& props = object["info"]["props"];
            Node node;
            node.id = (int) object["id"];
            node.name = graphText (props["node.name"]);
            node.description = graphText (props["node.description"]);
            node.nick = graphText (props["node.nick"]);
            node.application = graphText (props["application.name"]);
            node.mediaClass = graphText (props["media.class"]);
            graph.nodes.push_back (node);
        }
        else if (type == "PipeWire:Interface:Metadata")
        {
            readGraphMetadata (graph, object);
        }
    }

    graph.isRead = true;
    return graph;
}

// pw-dump prints the whole graph and ends. Its output is read on a thread
// of its own, so that a daemon that does not answer costs no more than the
// timeout: the process is then killed, which ends the read.
PipeWireGraph PipeWireGraph::read (int timeoutMs)
{
    juce::ChildProcess dump;

    if (! dump.start (juce::StringArray { "pw-dump" }, juce::ChildProcess::wantStdOut))
        return {};

    auto output = std::async (std::launch::async, [&dump] { return dump.readAllProcessOutput(); });

    if (output.wait_for (std::chrono::milliseconds (timeoutMs)) != std::future_status::ready)
    {
        dump.kill();
        // The reading thread uses dump by reference, so it must end before this function returns
        // and destroys it.
        output.wait();
        return {};
    }

    const auto json = output.get();
    // Output from a pw-dump that failed is dropped, even if it would parse.
    return dump.getExitCode() == 0 ? parse (json) : PipeWireGraph();
}

//==============================================================================
juce::StringArray PipeWireGraph::jackClientNamesOf (const Node& node)
{
    juce::StringArray names;

    for (const auto* base : { &node.description, &node.nick, &node.name })
    {
        if (base->isEmpty())
            continue;

        const auto name = node.application.isNotEmpty() && node.application != *base
                              ? node.application + "/" + *base
                              : *base;
        // Application "App" and description "Mic: Front" give "App/Mic".
        names.addIfNotAlreadyThere (name.upToFirstOccurrenceOf (":", false, false));
    }

    if (names.isEmpty())
        names.add ("node");

    return names;
}

bool PipeWireGraph::jackClientMatches (const Node& node, const juce::String& jackClient)
{
    // Node 42 named "Mic" matches the clients "Mic" and "Mic-42", but not "Mic-7".
    const auto suffix = "-" + juce::String (node.id);

    for (const auto& name : jackClientNamesOf (node))
        if (jackClient == name || jackClient == name + suffix)
            return true;

    return false;
}

bool PipeWireGraph::isPlaybackStream (const juce::String& jackClient) const
{
    bool matched = false;

    for (const auto& node : nodes)
    {
        if (! jackClientMatches (node, jackClient))
            continue;

        // One matching node of another kind settles it, whatever the other matches are.
        if (! node.isPlaybackStream())
            return false;

        matched = true;
    }

    // Still false when no node matched, so withoutPlaybackStreams() keeps a client the graph does
    // not know.
    return matched;
}

juce::StringArray PipeWireGraph::withoutPlaybackStreams (const juce::StringArray& jackClients) const
{
    juce::StringArray kept;

    for (const auto& client : jackClients)
        if (! isPlaybackStream (client))
            kept.add (client);

    return kept;
}
