/*
 * Plans a take from the values and file names it is handed. folderUse() settles what happens to an
 * occupied folder, takeName() and nextPart() number folders and parts, and take() turns a request
 * into the engine's Take. groupStartMicros() reads back the first frame and time that take()
 * stored, where a negative frame means no known start.
 */
#include "engine/TakePlan.h"

#include "logic/TakeFolder.h"

#include <cmath>
#include <set>

namespace takeplan
{
    juce::String takeName (const juce::String& prefix, int number)
    {
        return number > 1 ? prefix + "-" + juce::String (number) : prefix;
    }

    juce::StringArray takeFilesAmong (const juce::StringArray& names, const juce::String& folderName, const juce::String& prefix)
    {
        juce::StringArray found;

        for (const auto& name : names)
            if (name == TakeLog::fileName || takefolder::isTakeFileName (name, folderName, prefix))
                found.add (name);

        return found;
    }

    FolderUse folderUse (bool holdsTake, int part, WhenTaken whenTaken)
    {
        // A take is never mixed with another (a late join's next part goes on beside its own).
        if (! holdsTake || part != 1)
            return FolderUse::asIs;

        // Only part 1 in an occupied folder gets this far.
        switch (whenTaken)
        {
            case WhenTaken::refuse:     return FolderUse::refused;
            case WhenTaken::newTake:    return FolderUse::nextFree;
            case WhenTaken::overwrite:  return FolderUse::emptied;
        }

        return FolderUse::refused;
    }

    int nextPart (const juce::StringArray& fileNames)
    {
        std::set<int> taken;

        for (const auto& name : fileNames)
        {
            // fromLastOccurrenceOf() returns the whole string when there is no dash, so "03.wav"
            // would otherwise count as part 3.
            if (! name.contains ("-"))
                continue;

            const auto stem = juce::File::createFileWithoutCheckingPath ("/" + name).getFileNameWithoutExtension();
            const auto tail = stem.fromLastOccurrenceOf ("-", false, false);

            // Six digits at most keep the number within an int. "Track-3_01.wav" leaves "3_01",
            // which is not all digits, so the take's number is not mistaken for a part's.
            if (tail.isNotEmpty() && tail.length() <= 6 && tail.containsOnly ("0123456789"))
                taken.insert (tail.getIntValue());
        }

        int part = 2;

        // Gaps are filled: with parts 2 and 4 present the answer is 3.
        while (taken.count (part) > 0)
            ++part;

        return part;
    }

    RecordingEngine::Take take (const Request& r)
    {
        RecordingEngine::Take t;
        const auto folderName = r.folder.getFileName();

        for (int ch : r.ticked)
        {
            const auto name = r.inputNames[ch];
            // A group's take may name the board in its files: "Track01 stage Kick.wav".
            auto inFileName = r.namesInFileNames ? name : juce::String();

            // Trimmed, since an unnamed input would leave a space after the tag.
            if (r.fileNameTag.isNotEmpty())
                inFileName = (r.fileNameTag + " " + inFileName).trim();

            const auto first = r.folder.getChildFile (takefolder::fileName (folderName, r.prefix, ch, inFileName));
            // The three lists grow together, so one index means the same slot in each.
            t.files.push_back (RecordingEngine::partFile (first, r.part));
            t.slotChannels.push_back (ch);
            t.slotNames.push_back (name);
        }

        t.project = r.prefix;
        t.takeNumber = takefolder::takeNumber (folderName, r.prefix);
        t.sampleRate = r.sampleRate;
        t.maxPreRecordFrames = (juce::int64) std::llround (r.preRecordSeconds * r.sampleRate);

        if (r.at && r.at->frame >= 0)
        {
            t.firstFrame = r.at->frame;
            t.firstSampleMicros = r.at->micros;
        }

        return t;
    }

    juce::int64 groupStartMicros (const RecordingEngine::Take& t, juce::int64 framesLate, juce::int64 nowMicros)
    {
        // At 48000 Hz, 480 late frames add 10000 microseconds.
        return t.firstFrame >= 0 ? t.firstSampleMicros + (juce::int64) std::llround ((double) framesLate * 1.0e6 / t.sampleRate)
                                 : nowMicros;
    }
}
