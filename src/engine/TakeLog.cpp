/*
 * Turns a take's log into text and back, and keeps that text in a file whose space is taken in
 * advance. The same fixed phrases serve toText() and fromText(), so the wording and order of the
 * lines are a file format: a change on one side needs the same change on the other. room() fills a
 * copy of the log with its largest values and measures its text; TakeLogFile::create() takes such
 * a size, write() then overwrites the start of the file, and finish() cuts off what is left.
 */
#include "engine/TakeLog.h"

#include <algorithm>
#include <cerrno>
#include <fcntl.h>
#include <limits>
#include <unistd.h>

namespace
{
    // fromText() compares the first line with this exactly, so a log written with another title is
    // no longer read.
    const juce::String title ("Veltra Recorder take log");
    // Stands for an empty ending: toText() writes it while `ending` is empty, and readTakeLine()
    // leaves `ending` empty on meeting it, which endAfterCrash() relies on.
    const juce::String runningEnding ("still recording, or cut short by a crash or a power cut");
    const juce::String closingNote ("; its files were still being closed");
    const juce::String notRecorded (" could not be written, not recorded");
    const juce::String removedNote (", removed during the take");
    const juce::String markerLead ("  marker ");

    // "2026-12-16 21:03:05" -> local time, or none.
    juce::Time timeFrom (const juce::String& text)
    {
        // Each separator splits, so a full date and time gives six tokens; any other number of
        // them gives the default Time. JUCE counts months from 0, hence the 1 taken off below.
        const auto date = juce::StringArray::fromTokens (text, "- :", "");

        if (date.size() != 6)
            return {};

        return juce::Time (date[0].getIntValue(), date[1].getIntValue() - 1, date[2].getIntValue(),
                           date[3].getIntValue(), date[4].getIntValue(), date[5].getIntValue());
    }

    // Samples as HH:MM:SS.t, cut down to the tenth, not rounded. At 44100 Hz, 1000000 samples are
    // 226.7 tenths, so 226, written 00:00:22.6. Hours grow past two digits when needed, and a rate
    // of 0 gives 00:00:00.0 instead of a division by zero.
    juce::String timeOf (juce::int64 samples, double sampleRate)
    {
        const auto tenths = sampleRate > 0 ? (juce::int64) ((double) samples * 10.0 / sampleRate) : 0;
        return juce::String (tenths / 36000).paddedLeft ('0', 2)
               + juce::String::formatted (":%02d:%02d.%d", (int) (tenths / 600 % 60), (int) (tenths / 10 % 60), (int) (tenths % 10));
    }

    // "Track01-2.wav": part n of a file that went on in parts.
    juce::String partName (const juce::File& file, int part)
    {
        return file.getFileNameWithoutExtension() + "-" + juce::String (part) + file.getFileExtension();
    }

    // "... (N samples)..." -> N, or -1.
    juce::int64 samplesIn (const juce::String& line)
    {
        // Works from the end of the line, so brackets earlier in it, as in "(input 1)", do no
        // harm. "Length: 00:00:22.6 (1000000 samples)" gives 1000000. Without the phrase JUCE
        // hands back the uncut text, which the check for digits then turns into -1.
        const auto number = line.upToLastOccurrenceOf (" samples)", false, false).fromLastOccurrenceOf ("(", false, false);
        return number.isNotEmpty() && number.containsOnly ("0123456789") ? number.getLargeIntValue() : -1;
    }
}

namespace
{
    // The lines of a take's files, one each.
    void addFileLines (const TakeLog& log, juce::StringArray& lines)
    {
        for (auto& f : log.files)
        {
            // Inputs count from 0 in memory and from 1 in the text; fileFrom() takes the 1 off
            // again.
            auto line = "  " + f.file.getFileName() + " (input " + juce::String (f.inputChannel + 1)
                        + (f.name.isNotEmpty() ? " \"" + f.name + "\")" : juce::String (")"));

            if (! f.opened)
            {
                line << notRecorded;
            }
            else if (f.removed)
            {
                // The note has to end the line, since fileFrom() looks for it there. Overs, parts
                // and length are not written for a removed file, so they read back as their
                // defaults.
                lines.add (line + removedNote);
                continue;
            }
            else
            {
                line << ", overs: " << f.overs;
            }

            // With 2 parts this names Track01-2.wav, with 3 "Track01-2.wav and Track01-3.wav",
            // with 5 "Track01-2.wav to Track01-5.wav". The last name carries the number of parts,
            // which is how fileFrom() gets it back.
            if (f.opened && f.parts > 1)
                line << ", continued in " << partName (f.file, 2)
                     << (f.parts > 2 ? (f.parts > 3 ? " to " : " and ") + partName (f.file, f.parts) : juce::String());

            // Written only for a file whose length is known and differs from the take's; a line
            // without it reads back as -1, meaning the whole take.
            if (f.opened && f.samples >= 0 && f.samples != log.samples)
                line << ", holds " << timeOf (f.samples, log.sampleRate) << " (" << f.samples << " samples)";

            lines.add (line);
        }
    }

    // The count of the dropouts, a line for each listed and what the notes on them mean.
    void addDropoutLines (const TakeLog& log, juce::StringArray& lines)
    {
        const int suspected = log.suspectedDropouts();
        const auto ofThemSuspected = suspected > 0 ? ", " + juce::String (suspected) + " of them suspected" : juce::String();

        // The number after "Dropouts: " is the total, listed or not: 4096 listed and 10 unlisted
        // give "4106, the first 4096 listed". The sum is made in 64 bits because room() sets the
        // unlisted count to the largest int.
        if (log.dropouts.empty() && log.unlistedDropouts == 0)
            lines.add ("Dropouts: none");
        else if (log.unlistedDropouts == 0)
            lines.add ("Dropouts: " + juce::String ((int) log.dropouts.size()) + ofThemSuspected);
        else
            lines.add ("Dropouts: " + juce::String ((juce::int64) log.dropouts.size() + log.unlistedDropouts) + ", the first "
                       + juce::String ((int) log.dropouts.size()) + " listed" + ofThemSuspected);

        // What is known of a dropout, on its line: the first maxDetailedDropouts
        // (the log keeps room for every line at its longest).
        for (size_t i = 0; i < log.dropouts.size(); ++i)
        {
            const auto position = log.dropouts[i];
            auto line = "  at sample " + juce::String (position) + " (" + timeOf (position, log.sampleRate) + ")";

            // Past the first maxDetailedDropouts lines only the place is written, so those entries
            // read back with nothing known but their position.
            if (i < log.dropoutDetails.size() && i < (size_t) TakeLog::maxDetailedDropouts && log.dropoutDetails[i].suspected)
                line << ", " << juce::String (log.dropoutDetails[i].missing) << " samples of zeros (suspected)";
            else if (i < log.dropoutDetails.size() && i < (size_t) TakeLog::maxDetailedDropouts && log.dropoutDetails[i].missing >= 0)
                line << ", " << juce::String (log.dropoutDetails[i].missing) << " samples missing";

            lines.add (line);
        }

        // This note and the next start with two spaces like a file's line, but they come after
        // "Length: " has ended the file list, so fromText() passes over them.
        if (suspected > 0)
            lines.add ("  (suspected: every input exactly zero between audio, as when a sound server passes silence on for a late source; "
                       "inputs all muted at once look the same)");

        if (std::any_of (log.dropoutDetails.begin(), log.dropoutDetails.end(), [] (const TakeLog::DropoutDetail& d) { return ! d.suspected && d.missing >= 0; }))
            lines.add ("  (missing: fewer samples came than time passed, by the system clock)");
    }

    void addMarkerAndGapLines (const TakeLog& log, juce::StringArray& lines)
    {
        // Markers only when there are some: the log of a take with none reads as before.
        if (! log.markers.empty())
            lines.add ("Markers: " + juce::String ((int) log.markers.size()));

        // The label comes last and the time before it has a fixed width, so a label may hold
        // brackets, colons or commas and still read back whole.
        for (size_t i = 0; i < log.markers.size(); ++i)
            lines.add (markerLead + juce::String ((int) i + 1) + " at sample " + juce::String (log.markers[i].position)
                       + " (" + timeOf (log.markers[i].position, log.sampleRate) + "), pressed at "
                       + log.markers[i].time.formatted ("%Y-%m-%d %H:%M:%S") + ": " + log.markers[i].label);
        if (log.gapCount > 0)
        {
            lines.add ("Gaps: " + juce::String (log.gapCount) + ", " + timeOf (log.gapSamples, log.sampleRate) + " ("
                       + juce::String (log.gapSamples) + " samples) in all, silence in every file where the disk fell behind"
                       + (log.gapCount > (int) log.gaps.size() ? ", the first " + juce::String ((int) log.gaps.size()) + " listed" : juce::String()));

            for (auto& g : log.gaps)
                lines.add ("  gap at sample " + juce::String (g.position) + " (" + timeOf (g.position, log.sampleRate) + "), "
                           + juce::String (g.length) + " samples (" + timeOf (g.length, log.sampleRate) + ")");
        }
    }
}

juce::String TakeLog::toText() const
{
    // The order matters in one place above all: the files' lines must directly follow "Files:",
    // and "Length: " ends them. Optional lines are left out when they have nothing to say, and the
    // reader then keeps the field's default.
    juce::StringArray lines;
    lines.add (title);
    lines.add ("Started: " + started.formatted ("%Y-%m-%d %H:%M:%S"));

    if (follows.isNotEmpty())
        lines.add ("Follows: " + follows);

    lines.add ("Device: " + device);
    // The rate is rounded to whole hertz here, so a log read back holds the rounded value.
    lines.add ("Sample rate: " + juce::String (juce::roundToInt (sampleRate)) + " Hz");
    lines.add ("Resolution: " + juce::String (bitsPerSample) + " bit");

    if (clock.isNotEmpty())
        lines.add ("Clock: " + clock);

    if (board.isNotEmpty())
        lines.add ("Board: " + board);

    lines.add ("Files:");

    addFileLines (*this, lines);

    lines.add ("Length: " + timeOf (samples, sampleRate) + " (" + juce::String (samples) + " samples)");

    if (measuredRate.isNotEmpty())
        lines.add ("Sample rate measured: " + measuredRate);

    if (preRecorded > 0)
        lines.add ("Pre-recorded: the first " + timeOf (preRecorded, sampleRate) + " (" + juce::String (preRecorded)
                   + " samples), from before Record was pressed");

    addDropoutLines (*this, lines);
    addMarkerAndGapLines (*this, lines);

    if (highestBufferFill >= 0)
        lines.add ("Disk buffer: at most " + juce::String (highestBufferFill) + "% full");

    lines.add ("Ended: " + (ending.isEmpty() ? runningEnding : ending + (closing ? closingNote : juce::String())));
    return lines.joinIntoString ("\n") + "\n";
}

namespace
{
    // The lines of a log, as toText() writes them, read back.
    TakeLog::Marker markerFrom (const juce::String& line)
    {
        // "  marker N at sample P (HH:MM:SS.t), pressed at YYYY-MM-DD HH:MM:SS: label"
        const auto pressed = line.fromFirstOccurrenceOf ("), pressed at ", false, false);
        // After "), pressed at " the date and time take 19 characters and ": " takes two, so the
        // label starts at character 21.
        TakeLog::Marker m;
        m.position = line.fromFirstOccurrenceOf (" at sample ", false, false).getLargeIntValue();
        m.time = timeFrom (pressed.substring (0, 19));
        m.label = pressed.substring (21);
        return m;
    }

    TakeLog::DropoutDetail dropoutFrom (const juce::String& line)
    {
        TakeLog::DropoutDetail d;
        d.position = line.fromFirstOccurrenceOf ("  at sample ", false, false).getLargeIntValue();
        // Text after the bracketed time is there only when more than the place is known. "  at
        // sample 44100 (00:00:01.0), 882 samples missing" gives position 44100 and missing 882;
        // with nothing after the bracket, missing is -1.
        const auto more = line.fromFirstOccurrenceOf ("), ", false, false);
        d.suspected = more.endsWith (" (suspected)");
        d.missing = more.isEmpty() ? -1 : more.getLargeIntValue();
        return d;
    }

    TakeLog::Gap gapFrom (const juce::String& line)
    {
        TakeLog::Gap g;
        g.position = line.fromFirstOccurrenceOf ("  gap at sample ", false, false).getLargeIntValue();
        // The first "), " closes the time of the position, so the number read is the gap's length
        // in samples, not the bracketed time that follows it.
        g.length = line.fromFirstOccurrenceOf ("), ", false, false).getLargeIntValue();
        return g;
    }

    TakeLog::TakeFile fileFrom (const juce::String& line, const juce::File& folder)
    {
        TakeLog::TakeFile f;
        f.file = folder.getChildFile (line.substring (2).upToFirstOccurrenceOf (" (input ", false, false));
        const auto input = line.fromFirstOccurrenceOf (" (input ", false, false);
        f.inputChannel = input.getIntValue() - 1;

        // A quote right after the input's number means a named input. The name runs to the last
        // quote and bracket on the line, so it may contain quotes itself.
        if (input.trimStart().trimCharactersAtStart ("0123456789").startsWith (" \""))
            f.name = input.fromFirstOccurrenceOf (" \"", false, false).upToLastOccurrenceOf ("\")", false, false);

        f.opened = ! line.contains (notRecorded);
        f.removed = line.endsWith (removedNote);
        f.overs = line.fromFirstOccurrenceOf (", overs: ", false, false).getIntValue();
        f.samples = line.contains (", holds ") ? samplesIn (line) : -1;

        if (const auto continued = line.fromFirstOccurrenceOf (", continued in ", false, false); continued.isNotEmpty())
        {
            // Takes the last file named before the next comma: "Track01-2.wav to Track01-5.wav,
            // holds ..." leaves "Track01-5.wav", then "5.wav", which reads as 5. A continued file
            // has at least 2 parts, whatever the number reads as.
            const auto last = continued.upToFirstOccurrenceOf (",", false, false).fromLastOccurrenceOf (" ", false, false);
            f.parts = juce::jmax (2, last.fromLastOccurrenceOf ("-", false, false).getIntValue());
        }

        return f;
    }

    // A line of the take's own: "Started: ...", "Length: ..." and the others.
    void readTakeLine (const juce::String& line, TakeLog& log, juce::int64& dropoutTotal)
    {
        // Cut at the first ": " only, so a device or clock text with colons of its own stays
        // whole.
        const auto value = line.fromFirstOccurrenceOf (": ", false, false);

        if (line.startsWith ("Started: "))
            log.started = timeFrom (value);
        else if (line.startsWith ("Follows: "))
            log.follows = value;
        else if (line.startsWith ("Device: "))
            log.device = value;
        else if (line.startsWith ("Sample rate: "))
            log.sampleRate = value.getDoubleValue();
        else if (line.startsWith ("Resolution: "))
            log.bitsPerSample = value.getIntValue();
        else if (line.startsWith ("Clock: "))
            log.clock = value;
        else if (line.startsWith ("Board: "))
            log.board = value;
        else if (line.startsWith ("Sample rate measured: "))
            log.measuredRate = value;
        else if (line.startsWith ("Length: "))
            log.samples = juce::jmax ((juce::int64) 0, samplesIn (line));
        else if (line.startsWith ("Pre-recorded: "))
            log.preRecorded = juce::jmax ((juce::int64) 0, samplesIn (line));
        else if (line.startsWith ("Dropouts: "))
            dropoutTotal = value.getLargeIntValue();   // "none" reads as 0
        else if (line.startsWith ("Gaps: "))
        {
            // "Gaps: 2, 00:00:00.4 (17640 samples) in all, ..." gives a count of 2 and a total of
            // 17640. The count is kept apart from the listed gaps, which may be fewer.
            log.gapCount = value.getIntValue();
            log.gapSamples = juce::jmax ((juce::int64) 0, samplesIn (value.upToFirstOccurrenceOf (" in all", false, false)));
        }
        else if (line.startsWith ("Disk buffer: at most "))
            log.highestBufferFill = line.fromFirstOccurrenceOf ("at most ", false, false).getIntValue();
        else if (line.startsWith ("Ended: ") && value != runningEnding)
        {
            // The closing note becomes the flag and is taken off the ending; left on, toText()
            // would write it twice.
            log.closing = value.endsWith (closingNote);
            log.ending = log.closing ? value.dropLastCharacters (closingNote.length()) : value;
        }
    }
}

bool TakeLog::fromText (const juce::String& text, const juce::File& folder, TakeLog& log)
{
    juce::StringArray lines;
    lines.addLines (text);

    // `log` is changed only after this check, so a caller's log stays as it was when the text is
    // not a take log.
    if (lines.isEmpty() || lines[0] != title)
        return false;

    log = {};
    juce::int64 dropoutTotal = 0;
    bool inFiles = false;

    for (auto& line : lines)
    {
        // The file list is checked first so that a file whose name starts with "marker " is not
        // taken for a marker.
        if (! inFiles && line.startsWith (markerLead))
        {
            log.markers.push_back (markerFrom (line));
        }
        else if (line.startsWith ("  at sample "))
        {
            const auto d = dropoutFrom (line);
            log.dropouts.push_back (d.position);
            log.dropoutDetails.push_back (d);
        }
        else if (line.startsWith ("  gap at sample "))
        {
            log.gaps.push_back (gapFrom (line));
        }
        else if (inFiles && line.startsWith ("  "))
        {
            log.files.push_back (fileFrom (line, folder));
        }
        else
        {
            // Any other line starts or ends the file list: "Files:" starts it and the next
            // unindented line ends it. The blank lines that fill a running log's room also come
            // through here and set nothing.
            inFiles = line == "Files:";
            readTakeLine (line, log, dropoutTotal);
        }
    }

    // Only the total is in the text, so the unlisted ones are what the lines do not account for:
    // 4106 less 4096 lines is 10. A total below the number of lines counts as none unlisted.
    log.unlistedDropouts = (int) juce::jmax ((juce::int64) 0, dropoutTotal - (juce::int64) log.dropouts.size());

    // When no line said more than its place the details are dropped, the same form setDropouts()
    // leaves.
    if (std::none_of (log.dropoutDetails.begin(), log.dropoutDetails.end(), [] (const TakeLog::DropoutDetail& d) { return d.suspected || d.missing >= 0; }))
        log.dropoutDetails.clear();

    return true;
}

juce::String TakeLog::partFileName (int part)
{
    return part <= 1 ? juce::String (fileName) : "TakeLog-" + juce::String (part) + ".txt";
}

bool TakeLog::isFileName (const juce::String& name)
{
    if (name == fileName)
        return true;

    // Accepts only the names partFileName() gives for part 2 and up: TakeLog-2.txt passes,
    // TakeLog-1.txt and TakeLog-02.txt do not. Six digits at most keep the number well within an
    // int.
    const auto part = name.fromFirstOccurrenceOf ("TakeLog-", false, false).upToLastOccurrenceOf (".txt", false, false);
    return name.startsWith ("TakeLog-") && name.endsWith (".txt") && part.isNotEmpty() && part.length() <= 6
        && part.containsOnly ("0123456789") && ! part.startsWithChar ('0') && part.getIntValue() >= 2;
}

size_t TakeLog::room() const
{
    // Every count at its largest: a length of years, an over in every span,
    // every dropout listed, and the longest ending the recorder writes.
    constexpr juce::int64 longest = 999'999'999'999'999LL;
    // Works on a copy, so the start, device and files of this take count at their real length. A
    // field or line added to toText() needs its longest value here too, or a later text may
    // outgrow the room.
    auto worst = *this;
    worst.samples = worst.preRecorded = longest;

    for (auto& f : worst.files)
    {
        // Set for unnamed inputs as well. The character takes four bytes in UTF-8, so 32 of them
        // come to 128 bytes.
        f.name = juce::String::repeatedString (juce::String (juce::CharPointer_UTF8 ("\xf0\x9f\x8e\xb5")), 32);
        f.overs = std::numeric_limits<int>::max();
        f.parts = std::numeric_limits<int>::max();
        // One less than the take's length, because addFileLines() leaves out ", holds ..." when
        // the two are equal.
        f.samples = longest - 1;
    }

    worst.dropouts.assign ((size_t) maxListedDropouts, longest);
    // Suspected entries have the longer wording. The last entry lies past the detailed lines, so
    // making it unsuspected below costs no line its length and brings in the second note.
    worst.dropoutDetails.assign ((size_t) maxListedDropouts, { longest, longest, true });
    worst.dropoutDetails.back().suspected = false;   // both notes below the list
    worst.unlistedDropouts = std::numeric_limits<int>::max();
    worst.markers.assign ((size_t) maxMarkers, { longest, juce::Time (2999, 11, 31, 23, 59, 59),
                                                 juce::String::repeatedString (juce::String (juce::CharPointer_UTF8 ("\xf0\x9f\x8e\xb5")),
                                                                               maxMarkerLabelLength) });
    worst.gaps.assign ((size_t) maxListedGaps, { longest, longest });
    // More gaps than are listed, so that the line also carries its ", the first ... listed" part.
    worst.gapCount = std::numeric_limits<int>::max();
    worst.gapSamples = longest;
    worst.highestBufferFill = 100;
    worst.clock = juce::String::repeatedString ("x", 100);
    worst.board = juce::String::repeatedString ("x", 200);
    worst.measuredRate = juce::String::repeatedString ("x", 100);
    // The form endAfterCrash() gives an ending when the files were still being closed. It is
    // longer than the closing note, which it replaces.
    worst.ending = juce::String::repeatedString ("x", 500) + "; then " + crashEnding + " while its files were being closed";
    // Bytes, not characters: the file's room is counted in bytes, and names and labels may take
    // several for each character.
    return (size_t) worst.toText().getNumBytesAsUTF8();
}

int TakeLog::suspectedDropouts() const
{
    return (int) std::count_if (dropoutDetails.begin(), dropoutDetails.end(), [] (const TakeLog::DropoutDetail& d) { return d.suspected; });
}

void TakeLog::setDropouts (std::vector<DropoutDetail> all, int unlisted)
{
    // Sorted before the places are copied out, so that `dropouts` and `dropoutDetails` match index
    // by index, as addDropoutLines() needs.
    std::stable_sort (all.begin(), all.end(), [] (const DropoutDetail& a, const DropoutDetail& b) { return a.position < b.position; });
    dropouts.clear();

    for (auto& d : all)
        dropouts.push_back (d.position);

    // Details only where one of them says more than its place: a log of
    // dropouts the device reported reads as before.
    const bool more = std::any_of (all.begin(), all.end(), [] (const TakeLog::DropoutDetail& d) { return d.suspected || d.missing >= 0; });
    dropoutDetails = more ? std::move (all) : std::vector<DropoutDetail>();
    unlistedDropouts = unlisted;
}

// Call this with all files of the take together, since an opened file missing from the list counts
// as holding nothing.
void TakeLog::setLengths (const std::vector<std::pair<juce::File, juce::int64>>& fileLengths)
{
    juce::int64 longest = 0;

    for (auto& [file, length] : fileLengths)
        longest = juce::jmax (longest, length);

    samples = longest;

    for (auto& f : files)
    {
        // A file that is not there holds nothing.
        auto held = f.opened ? (juce::int64) 0 : (juce::int64) -1;

        for (auto& [file, length] : fileLengths)
            if (file == f.file)
                held = length;

        // If the longest file holds 441000 samples, one with 220500 keeps that number and one with
        // 441000 gets -1, for all of it. A length of -1, a file that could not be read, stays -1
        // as well.
        f.samples = held >= 0 && held < longest ? held : -1;
    }

    // A dropout the recorder noted in audio that never reached the files is
    // not in the take.
    const auto listed = dropouts.size();

    // Must come before the places are erased, as it compares the two sizes to know that there is a
    // detail for each place. Both use the same test on the position, so the pairs stay in step.
    if (dropoutDetails.size() == dropouts.size())
        dropoutDetails.erase (std::remove_if (dropoutDetails.begin(), dropoutDetails.end(), [&] (const DropoutDetail& d) { return d.position >= samples; }),
                              dropoutDetails.end());

    dropouts.erase (std::remove_if (dropouts.begin(), dropouts.end(), [&] (juce::int64 p) { return p >= samples; }),
                    dropouts.end());

    // The unlisted dropouts lie after the listed ones, so once a listed one is past the end, they
    // are too.
    if (dropouts.size() < listed)
        unlistedDropouts = 0;

    gaps.erase (std::remove_if (gaps.begin(), gaps.end(), [&] (const Gap& g) { return g.position >= samples; }), gaps.end());
}

std::vector<bwf::Marker> TakeLog::cuePoints (juce::int64 length) const
{
    std::vector<bwf::Marker> points;

    // A marker exactly at `length` is kept, and a negative length keeps them all.
    for (auto& m : markers)
        if (length < 0 || m.position <= length)
            points.push_back ({ m.position, m.label });

    return points;
}

void TakeLog::endAfterCrash()
{
    // Three cases: a take with no ending gets crashEnding; one that was closing its files keeps
    // its ending with the crash added; one that had fully ended is left as it is.
    if (ending.isEmpty())
        ending = crashEnding;
    else if (closing)
        ending << "; then " << crashEnding << " while its files were being closed";

    closing = false;
}

//==============================================================================
TakeLogFile::~TakeLogFile()
{
    // Closes without cutting the file, so a log that never reached finish() keeps its blank lines
    // and its room.
    close();
}

void TakeLogFile::close()
{
    if (fd >= 0)
        ::close (fd);

    // Makes a second close() do nothing; without it the number might by then belong to another
    // open file.
    fd = -1;
}

// pwrite() may take fewer bytes than asked or be interrupted by a signal, so this goes on from
// where it stopped until all are written. False can leave part of the data in the file.
bool TakeLogFile::writeAt (juce::int64 position, const void* data, size_t size)
{
    auto* bytes = static_cast<const char*> (data);

    while (size > 0)
    {
        const auto written = ::pwrite (fd, bytes, size, (off_t) position);

        if (written < 0 && errno == EINTR)
            continue;

        if (written <= 0)
            return false;

        bytes += written;
        size -= (size_t) written;
        position += written;
    }

    return true;
}

bool TakeLogFile::create (const juce::File& file, const juce::String& text, size_t room)
{
    close();
    file.deleteFile();
    // O_EXCL makes this fail if the name still exists after the delete, so a file that could not
    // be removed is not written into.
    fd = ::open (file.getFullPathName().toRawUTF8(), O_RDWR | O_CREAT | O_EXCL | O_CLOEXEC, 0644);

    if (fd < 0)
        return false;

    // The text, then blank lines: every byte of the room is written, so the
    // file system has given it to the file.
    const auto utf8 = text.toStdString();
    // Never shorter than the text, even when `room` is too small or 0.
    std::string whole (juce::jmax (room, utf8.size()), '\n');
    std::copy (utf8.begin(), utf8.end(), whole.begin());
    textBytes = (juce::int64) utf8.size();

    if (writeAt (0, whole.data(), whole.size()))
        return true;

    // A full disk ends up here: the half-written file is removed, so a failure leaves no log that
    // looks usable.
    close();
    file.deleteFile();
    return false;
}

bool TakeLogFile::open (const juce::File& file)
{
    close();
    fd = ::open (file.getFullPathName().toRawUTF8(), O_RDWR | O_CLOEXEC);
    // The size of the whole file, blank lines included, as the end of the old text is not known.
    // The first write() therefore blanks everything after its own text.
    textBytes = file.getSize();
    return fd >= 0;
}

bool TakeLogFile::write (const juce::String& text, bool sync)
{
    if (fd < 0)
        return false;

    const auto utf8 = text.toStdString();
    const auto newBytes = (juce::int64) utf8.size();
    bool ok = writeAt (0, utf8.data(), utf8.size());

    // Without this the tail of a longer old text would follow the new one and be read as part of
    // the log. Going from 900 bytes to 850 writes 50 line ends from byte 850; the file's size does
    // not change.
    if (ok && newBytes < textBytes)
    {
        const std::string blank ((size_t) (textBytes - newBytes), '\n');
        ok = writeAt (newBytes, blank.data(), blank.size());
    }

    textBytes = newBytes;
    return ok && (! sync || ::fdatasync (fd) == 0);
}

bool TakeLogFile::finish (const juce::String& text, bool sync)
{
    if (fd < 0)
        return false;

    const auto utf8 = text.toStdString();
    // Cuts the file only once the text is fully written, which gives back the room and also
    // removes any longer old text, so no blank lines are needed.
    bool ok = writeAt (0, utf8.data(), utf8.size()) && ::ftruncate (fd, (off_t) utf8.size()) == 0;
    ok = ok && (! sync || ::fdatasync (fd) == 0);
    // Closed whether or not the writing worked, so a later write() or finish() returns false until
    // the file is opened or made again.
    close();
    return ok;
}
