#include "TakeRecovery.h"
#include "TakeLog.h"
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

    std::vector<RecoveredFile> recover (const juce::File& note, juce::File* log, juce::File* waitingFolder)
    {
        std::vector<RecoveredFile> recovered;
        juce::StringArray lines;
        lines.addLines (note.loadFileAsString());
        lines.removeEmptyStrings();

        if (waitingFolder != nullptr)
            *waitingFolder = juce::File();

        // The take's folder: the first file's.
        juce::File folder;
        bool anyThere = false;

        for (auto& line : lines)
        {
            if (! juce::File::isAbsolutePath (line))
                continue;

            if (folder == juce::File())
                folder = juce::File (line).getParentDirectory();

            anyThere = anyThere || juce::File (line).exists();
        }

        if (folder != juce::File() && ! anyThere)
        {
            if (waitingFolder != nullptr)
                *waitingFolder = folder;

            return recovered;
        }

        for (auto& line : lines)
        {
            if (! juce::File::isAbsolutePath (line))
                continue;

            const juce::File file (line);

            if (file.getParentDirectory() != folder || ! file.hasFileExtension ("wav") || ! file.existsAsFile()
                || ! wavrepair::hasRecorderLayout (file))
                continue;

            RecoveredFile r;
            r.file = file;
            r.frames = wavrepair::fitToFileLength (file);

            if (r.frames >= 0)
            {
                juce::WavAudioFormat wav;

                if (std::unique_ptr<juce::AudioFormatReader> reader { wav.createReaderFor (new juce::FileInputStream (file), true) })
                {
                    r.sampleRate = reader->sampleRate;
                    r.bitsPerSample = (int) reader->bitsPerSample;
                }
            }

            recovered.push_back (r);
        }

        // The note goes last: a crash before this point recovers it all again.
        const auto completed = completeLog (recovered);

        if (log != nullptr)
            *log = completed;

        note.deleteFile();
        return recovered;
    }

    juce::File completeLog (const std::vector<RecoveredFile>& recovered)
    {
        if (recovered.empty())
            return {};

        const auto folder = recovered.front().file.getParentDirectory();
        const auto logFile = folder.getChildFile (TakeLog::fileName);
        TakeLog log;

        if (! TakeLog::fromText (logFile.loadFileAsString(), folder, log))
        {
            log = {};
            log.device = "not known (the log was lost with the take)";
            log.started = recovered.front().file.getCreationTime();

            for (auto& r : recovered)
            {
                // "Track03.wav" was input 3.
                const auto name = r.file.getFileNameWithoutExtension();
                const auto digits = name.substring (name.trimCharactersAtEnd ("0123456789").length());

                log.files.push_back ({ r.file, digits.getIntValue() - 1, true });
                log.started = juce::jmin (log.started, r.file.getCreationTime());

                if (log.sampleRate <= 0)
                {
                    log.sampleRate = r.sampleRate;
                    log.bitsPerSample = r.bitsPerSample;
                }
            }
        }

        std::vector<std::pair<juce::File, juce::int64>> lengths;

        for (auto& r : recovered)
            lengths.emplace_back (r.file, r.frames);

        log.setLengths (lengths);
        log.endAfterCrash();

        // In place: the log still has the room it took when the take began.
        TakeLogFile out;

        if (! (logFile.existsAsFile() ? out.open (logFile) : out.create (logFile, {}, 0)))
            return {};

        return out.finish (log.toText(), false) ? logFile : juce::File();
    }
}
