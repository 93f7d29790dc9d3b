#pragma once

#include <juce_core/juce_core.h>

// Pre-record: while no take runs, the last seconds of every ticked channel
// are kept in memory, and the next take begins with them. The choices, what
// they cost and the texts that say so, as pure functions.
namespace prerecord
{
    // The choices offered, in seconds; 0 is Off.
    inline constexpr int choices[] = { 0, 2, 5, 10 };

    // The most memory the kept audio may take (256 MB).
    inline constexpr juce::int64 maxBytes = (juce::int64) 256 * 1024 * 1024;

    // Bytes a kept sample takes (32-bit float, as the device delivers it).
    inline constexpr int bytesPerSample = (int) sizeof (float);

    // Frames kept for `seconds` at `sampleRate`.
    juce::int64 framesFor (double seconds, double sampleRate);

    // Memory that keeping `seconds` of `channels` channels at `sampleRate` takes.
    juce::int64 bytesFor (double seconds, int channels, double sampleRate);

    bool fits (double seconds, int channels, double sampleRate);

    // "Off", "2 s", "5 s", "10 s".
    juce::String choiceName (int seconds);

    // The seconds of a stored setting: Off for anything not offered.
    int secondsFromSetting (const juce::String& value);

    // "7.3 MB": bytes in binary megabytes with one decimal.
    juce::String megabytesText (juce::int64 bytes);

    // What the panel says under the choice: what it costs, or why it is off.
    juce::String costText (int seconds, int channels, double sampleRate);

    // Why a choice is refused, for the message box; empty when it fits.
    juce::String refusalText (int seconds, int channels, double sampleRate);
}
