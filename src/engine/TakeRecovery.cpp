#include "TakeRecovery.h"
#include "WavRepair.h"

#include <juce_audio_formats/juce_audio_formats.h>

namespace takerecovery
{
    bool writeNote (const juce::File& note, const std::vector<juce::File>& files)
    {
        juce::StringArray lines;

        for (auto& file : files)
            lines.add (file.getFullPathName());

        if (! note.getParentDirectory().createDirectory().wasOk())
            return false;

        note.deleteFile();
        juce::FileOutputStream out (note);

        if (! out.openedOk())
            return false;

        out.writeText (lines.joinIntoString ("\n") + "\n", false, false, "\n");
        out.flush(); // synced, so that a power cut right after Record still leaves it
        return out.getStatus().wasOk();
    }

    std::vector<RecoveredFile> recover (const juce::File& note)
    {
        std::vector<RecoveredFile> recovered;
        juce::StringArray lines;
        lines.addLines (note.loadFileAsString());

        for (auto& line : lines)
        {
            if (! juce::File::isAbsolutePath (line))
                continue;

            const juce::File file (line);

            if (! file.existsAsFile())
                continue;

            RecoveredFile r;
            r.file = file;
            r.frames = wavrepair::fitToFileLength (file);

            if (r.frames >= 0)
            {
                juce::WavAudioFormat wav;

                if (std::unique_ptr<juce::AudioFormatReader> reader { wav.createReaderFor (new juce::FileInputStream (file), true) })
                    r.sampleRate = reader->sampleRate;
            }

            recovered.push_back (r);
        }

        note.deleteFile();
        return recovered;
    }
}
