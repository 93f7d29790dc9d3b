#include "TakeLog.h"

namespace
{
    juce::String timeOf (juce::int64 samples, double sampleRate)
    {
        const auto tenths = sampleRate > 0 ? (juce::int64) ((double) samples * 10.0 / sampleRate) : 0;
        return juce::String::formatted ("%02d:%02d:%02d.%d", (int) (tenths / 36000), (int) (tenths / 600 % 60),
                                        (int) (tenths / 10 % 60), (int) (tenths % 10));
    }
}

juce::String TakeLog::toText() const
{
    juce::StringArray lines;
    lines.add ("Veltra Recorder take log");
    lines.add ("Started: " + started.formatted ("%Y-%m-%d %H:%M:%S"));
    lines.add ("Device: " + device);
    lines.add ("Sample rate: " + juce::String (juce::roundToInt (sampleRate)) + " Hz");
    lines.add ("Resolution: " + juce::String (bitsPerSample) + " bit");
    lines.add ("Files:");

    for (auto& f : files)
        lines.add ("  " + f.file.getFileName() + " (input " + juce::String (f.inputChannel + 1) + ")"
                   + (f.opened ? ", overs: " + juce::String (f.overs) : juce::String (" could not be written, not recorded")));

    lines.add ("Length: " + timeOf (samples, sampleRate) + " (" + juce::String (samples) + " samples)");

    if (preRecorded > 0)
        lines.add ("Pre-recorded: the first " + timeOf (preRecorded, sampleRate) + " (" + juce::String (preRecorded)
                   + " samples), from before Record was pressed");

    if (dropouts.empty())
        lines.add ("Dropouts: none");
    else
        lines.add ("Dropouts: " + juce::String ((int) dropouts.size()));

    for (auto position : dropouts)
        lines.add ("  at sample " + juce::String (position) + " (" + timeOf (position, sampleRate) + ")");

    lines.add ("Ended: " + (ending.isEmpty() ? juce::String ("still recording, or cut short by a crash or a power cut")
                                             : ending));
    return lines.joinIntoString ("\n") + "\n";
}

bool TakeLog::writeTo (const juce::File& logFile) const
{
    return logFile.replaceWithText (toText(), false, false, "\n");
}
