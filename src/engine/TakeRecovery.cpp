#include "engine/TakeRecovery.h"
#include "engine/TakeLog.h"
#include "engine/WavRepair.h"
#include "engine/BroadcastWavFiles.h"

#include <juce_audio_formats/juce_audio_formats.h>

#include <algorithm>

namespace takerecovery
{
    // The input a file recorded, from 0: as its iXML says, else as its name
    // says ("Track03.wav" was input 3).
    static int inputOf (const juce::File& file)
    {
        const auto ixml = bwf::readChunk (file, "iXML");

        if (auto xml = juce::parseXML (ixml.toString()))
            if (auto* tracks = xml->getChildByName ("TRACK_LIST"))
                if (auto* track = tracks->getChildByName ("TRACK"))
                    if (auto* index = track->getChildByName ("CHANNEL_INDEX"))
                        return index->getAllSubText().getIntValue() - 1;

        // Keeps the digits at the end of the name: "Track03" gives "03", so 2 counted from 0. A
        // name without digits at its end gives -1.
        const auto name = file.getFileNameWithoutExtension();
        const auto digits = name.substring (name.trimCharactersAtEnd ("0123456789").length());
        return digits.getIntValue() - 1;
    }

    bool writeNote (const juce::File& note, const std::vector<juce::File>& files)
    {
        juce::StringArray lines;

        for (auto& file : files)
            lines.add (file.getFullPathName());

        if (! note.getParentDirectory().createDirectory().wasOk())
            return false;

        // A juce::FileOutputStream adds to the end of an existing file, so without this the paths
        // of an older note would stay in the list.
        note.deleteFile();
        juce::FileOutputStream out (note);

        if (! out.openedOk())
            return false;

        out.writeText (lines.joinIntoString ("\n") + "\n", false, false, "\n");
        out.flush(); // synced, so that a power cut right after Record still leaves it
        return out.getStatus().wasOk();
    }

    namespace
    {
        // The take's folder: the first file's. `anyThere`: whether any file
        // of the note is there.
        juce::File takeFolder (const juce::StringArray& lines, bool& anyThere)
        {
            juce::File folder;

            for (auto& line : lines)
            {
                if (! juce::File::isAbsolutePath (line))
                    continue;

                if (folder == juce::File())
                    folder = juce::File (line).getParentDirectory();

                anyThere = anyThere || juce::File (line).exists();
            }

            return folder;
        }

        // One file of the take, its header brought up to its audio unless
        // it was finished.
        RecoveredFile recoverFile (const juce::File& file, bool complete)
        {
            RecoveredFile r;
            r.file = file;

            if (! complete)
                bwf::dropUnfinishedMarkers (file);

            r.frames = complete ? wavrepair::framesDeclared (file) : wavrepair::fitToFileLength (file);

            if (r.frames >= 0)
            {
                juce::WavAudioFormat wav;

                if (std::unique_ptr<juce::AudioFormatReader> reader { wav.createReaderFor (new juce::FileInputStream (file), true) })
                {
                    r.sampleRate = reader->sampleRate;
                    r.bitsPerSample = (int) reader->bitsPerSample;
                }
            }

            return r;
        }
    }

    std::vector<RecoveredFile> recover (const juce::File& note, juce::File* log, juce::File* waitingFolder)
    {
        std::vector<RecoveredFile> recovered;
        std::vector<bool> complete;
        juce::StringArray lines;
        lines.addLines (note.loadFileAsString());
        lines.removeEmptyStrings();

        if (waitingFolder != nullptr)
            *waitingFolder = juce::File();

        bool anyThere = false;
        const auto folder = takeFolder (lines, anyThere);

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

            // A file whose markers already follow its audio was finished:
            // what its header says is right.
            complete.push_back (bwf::isComplete (file));
            recovered.push_back (recoverFile (file, complete.back()));
        }

        const auto completed = completeLog (recovered);

        // The markers the log kept follow the audio of each file.
        TakeLog taken;

        if (completed != juce::File() && TakeLog::fromText (completed.loadFileAsString(), completed.getParentDirectory(), taken))
            for (size_t i = 0; i < recovered.size(); ++i)
                if (recovered[i].frames >= 0 && ! complete[i])
                    bwf::appendMarkers (recovered[i].file, taken.cuePoints());

        // The note goes last: a crash before this point recovers it all again.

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
        auto logFile = folder.getChildFile (TakeLog::fileName);

        // A folder may hold the logs of several parts of one take (a board
        // that joined its group's take again): the one that lists these files.
        for (const auto& entry : juce::RangedDirectoryIterator (folder, false, "TakeLog-*.txt", juce::File::findFiles))
        {
            TakeLog listed;

            if (TakeLog::isFileName (entry.getFile().getFileName())
                && TakeLog::fromText (entry.getFile().loadFileAsString(), folder, listed)
                && std::any_of (listed.files.begin(), listed.files.end(), [&] (auto& f) { return f.file == recovered.front().file; }))
                logFile = entry.getFile();
        }

        TakeLog log;

        if (! TakeLog::fromText (logFile.loadFileAsString(), folder, log))
        {
            log = {};
            log.device = "not known (the log was lost with the take)";
            log.started = recovered.front().file.getCreationTime();

            for (auto& r : recovered)
            {
                log.files.push_back ({ r.file, inputOf (r.file), true });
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
