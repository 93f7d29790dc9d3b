/*
 * Turns a pre-record choice, a channel count and a sample rate into frames, then bytes, then the
 * sentences shown to the user. Both costText and refusalText decide through fits, so they agree on
 * what is too much. Nothing here keeps state.
 */
#include "logic/PreRecord.h"

#include <cmath>

namespace prerecord
{
    juce::int64 framesFor (double seconds, double sampleRate)
    {
        return seconds > 0.0 && sampleRate > 0.0 ? (juce::int64) std::llround (seconds * sampleRate) : 0;
    }

    juce::int64 bytesFor (double seconds, int channels, double sampleRate)
    {
        // Multiplied in 64 bits from the frame count on. 10 s of 32 channels at 48000 Hz is 480000
        // * 32 * 4 = 61440000 bytes, shown as 58.6 MB; a negative channel count costs nothing.
        return framesFor (seconds, sampleRate) * juce::jmax (0, channels) * bytesPerSample;
    }

    bool fits (double seconds, int channels, double sampleRate)
    {
        // Exactly maxBytes still fits. At 192000 Hz, 10 s takes 7680000 bytes a channel, so 34
        // channels fit and 35 do not.
        return bytesFor (seconds, channels, sampleRate) <= maxBytes;
    }

    juce::String choiceName (int seconds)
    {
        return seconds <= 0 ? juce::String ("Off") : juce::String (seconds) + " s";
    }

    int secondsFromSetting (const juce::String& value)
    {
        const auto text = value.trim();

        // Digits only, so "-5" and "5.0" read as Off; at most three of them, so the conversion
        // below cannot overflow.
        if (text.isEmpty() || ! text.containsOnly ("0123456789") || text.length() > 3)
            return 0;

        const int seconds = text.getIntValue();

        // A number that is not offered, such as 3, falls through to Off rather than to the nearest
        // choice.
        for (int c : choices)
            if (c == seconds)
                return seconds;

        return 0;
    }

    juce::String megabytesText (juce::int64 bytes)
    {
        return juce::String ((double) bytes / (1024.0 * 1024.0), 1) + " MB";
    }

    namespace
    {
        juce::String limitText()
        {
            return juce::String (maxBytes / (1024 * 1024)) + " MB";
        }

        juce::String whatIsKept (int seconds, int channels, double sampleRate)
        {
            return juce::String (seconds) + " s of " + juce::String (channels)
                   + (channels == 1 ? " channel" : " channels") + " at " + juce::String (juce::roundToInt (sampleRate)) + " Hz";
        }
    }

    juce::String costText (int seconds, int channels, double sampleRate)
    {
        if (seconds <= 0)
            return "Off: a take begins when Record is pressed";

        // Without channels or a rate the size would come out as 0.0 MB, so the text names no
        // figure.
        if (channels <= 0 || sampleRate <= 0.0)
            return "Keeps the last " + juce::String (seconds) + " s of the ticked channels";

        if (! fits (seconds, channels, sampleRate))
            return "Off: " + whatIsKept (seconds, channels, sampleRate) + " would need "
                   + megabytesText (bytesFor (seconds, channels, sampleRate)) + ", more than " + limitText();

        return "Keeps " + whatIsKept (seconds, channels, sampleRate) + ": "
               + megabytesText (bytesFor (seconds, channels, sampleRate)) + " of memory";
    }

    juce::String refusalText (int seconds, int channels, double sampleRate)
    {
        // Off, no channels or no rate all come to 0 bytes and so are never refused.
        if (fits (seconds, channels, sampleRate))
            return {};

        return "Pre-record " + choiceName (seconds) + " cannot be kept: " + whatIsKept (seconds, channels, sampleRate)
               + " would need " + megabytesText (bytesFor (seconds, channels, sampleRate)) + " of memory, more than the "
               + limitText() + " it may use.\nChoose a shorter time, tick fewer channels or choose a lower sample rate.";
    }
}
