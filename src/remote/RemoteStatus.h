#pragma once

#include <juce_core/juce_core.h>

#include <vector>

// What the page and OSC show of the recorder, as the message thread saw it.
struct RemoteStatus
{
    struct Channel
    {
        bool ticked = false;
        float meter = 0.0f;          // 0..1, as the window's meter shows it
    };

    bool takeRunning = false;        // Record was pressed and Stop not yet
    bool canRecord = false;          // Record would start a take now
    bool finalising = false;         // the last take's files are being closed
    juce::String device, sampleRate, bits, prefix;
    juce::String elapsed;            // "HH:MM:SS.t"
    juce::String diskSpace, timeRemaining, spaceOccupied;
    juce::int64 samplesRecorded = 0;
    int dropouts = -1;               // -1: the recorder does not count them
    std::vector<Channel> channels;

    // One line of JSON for the page.
    juce::String toJson() const;
};

// What the remote control asks of the recorder. Every call comes on the
// message thread and does what the window's controls do.
class RemoteHost
{
public:
    virtual ~RemoteHost() = default;

    virtual RemoteStatus currentStatus() = 0;

    // The files Record would replace now (full paths).
    virtual juce::StringArray filesThatWouldBeReplaced() = 0;

    // Starts a take; overwrite false records into a new sub-folder when files
    // exist. Never asks on the desktop. False when no take started.
    virtual bool record (bool overwrite) = 0;

    // Stop, as the button does. False when no take ran.
    virtual bool stop() = 0;

    // The prefix, as typed into the window (already checked by the caller).
    virtual bool setPrefix (const juce::String& prefix) = 0;

    // Ticks or unticks one input channel (0-based). False when it cannot be changed now.
    virtual bool setChannel (int channel, bool ticked) = 0;
};
