#pragma once

#include "engine/BroadcastWav.h"

#include <juce_core/juce_core.h>

#include <utility>
#include <vector>

// The take log: a small text file beside a take's files that says when and
// how it was recorded, where it had dropouts and how it ended, so that an
// engineer can find the gaps later.
//
// Who writes it: the recorder makes it, with its room, before the take's
// first sample (see TakeLogFile); the engine's disk thread rewrites it in
// place while the take runs, with the length, overs and dropouts it has put
// into the files, and last after the files are closed; a crash or a power cut
// leaves it to the recovery at the next start (see TakeRecovery.h).
struct TakeLog
{
    static constexpr const char* fileName = "TakeLog.txt";

    // The log of a take's part `part` (from 1) that began later in the same
    // folder (a board that joined its group's take again): TakeLog.txt,
    // then TakeLog-2.txt, TakeLog-3.txt, ...; and whether a name is one of them.
    static juce::String partFileName (int part);
    static bool isFileName (const juce::String& name);

    // An over: a span of overSpanSeconds of a take's file (counted from the
    // file's first sample) holding a sample at or above -0.1 dBFS.
    static constexpr float overThreshold = 0.98855309f;
    static constexpr double overSpanSeconds = 0.05;

    // The most dropouts, and gaps, a log lists one by one; it counts all of them.
    static constexpr int maxListedDropouts = 4096;
    static constexpr int maxListedGaps = 1024;

    // How a take ended that the recorder never finished: written by the
    // recovery at the next start.
    static constexpr const char* crashEnding = "the recorder stopped unexpectedly";

    juce::Time started;
    juce::String follows;                // the take this one goes on from, and the gap between; usually empty
    juce::String device;
    double sampleRate = 0;
    int bitsPerSample = 0;
    juce::String clock;                  // how well the system's clock was synchronised at the start (see clockhealth)
    juce::String board;                  // a group's take: which board this is and where the take began; else empty
    juce::String measuredRate;           // the device's rate measured over the take, once it ended (see RateFit)

    struct TakeFile
    {
        juce::File file;
        int inputChannel = 0;    // from 0
        bool opened = true;
        int overs = 0;           // see overThreshold
        juce::int64 samples = -1;   // what the file holds when that is less than the take's length; -1: all of it
        juce::String name {};       // the input's name, "" for none
        int parts = 1;              // on a volume with a file size limit: the files it goes on in (Track01-2.wav, ...)
        bool removed = false;       // the file was removed while the take recorded
    };

    std::vector<TakeFile> files;
    // Where the take had dropouts, each place once: in samples from its
    // start, at the start of the period in which the recorder learnt of
    // them. At most maxListedDropouts; the count goes on past them.
    std::vector<juce::int64> dropouts;
    int unlistedDropouts = 0;            // those past the listed ones

    // What is known of each listed dropout, where more is known than its
    // place: empty, or one per entry of `dropouts`, in the same order.
    struct DropoutDetail
    {
        juce::int64 position = 0;
        juce::int64 missing = -1;        // samples that did not come; -1: not known
        bool suspected = false;          // every input exactly zero between audio (see RecordingEngine::getDropout)
    };

    std::vector<DropoutDetail> dropoutDetails;
    static constexpr int maxDetailedDropouts = 256;   // the lines that say more than the place
    int suspectedDropouts() const;

    // Sets the listed dropouts from `all` (in any order): by place.
    void setDropouts (std::vector<DropoutDetail> all, int unlisted);
    // Markers pressed during the take, in the order pressed: where (in
    // samples from the files' first sample), when and with what text. At
    // most maxMarkers, each label at most maxMarkerLabelLength characters.
    struct Marker
    {
        juce::int64 position = 0;
        juce::Time time;
        juce::String label;
    };

    static constexpr int maxMarkers = 500;
    static constexpr int maxMarkerLabelLength = 64;
    std::vector<Marker> markers;

    // The markers as the files' cue points (those within `length` samples,
    // when given).
    std::vector<bwf::Marker> cuePoints (juce::int64 length = -1) const;

    // Where the disk fell behind and the take holds silence instead of the
    // audio it could not keep: position (samples from the take's start) and
    // length of each, at most maxListedGaps of them; the count and the
    // length of all of them.
    struct Gap
    {
        juce::int64 position = 0, length = 0;
        bool operator== (const Gap& o) const noexcept  { return position == o.position && length == o.length; }
    };

    std::vector<Gap> gaps;
    int gapCount = 0;
    juce::int64 gapSamples = 0;
    int highestBufferFill = -1;          // percent of the disk buffer; -1: not known

    juce::int64 samples = 0;             // length of the take
    juce::int64 preRecorded = 0;         // of which before Record was pressed (pre-record)
    juce::String ending;                 // empty while the take runs
    bool closing = false;                // it has ended, but its files are still being closed

    juce::String toText() const;

    // The log a text of toText() describes, its files in `folder`. False when
    // the text is no take log (an empty file, for one).
    static bool fromText (const juce::String& text, const juce::File& folder, TakeLog& log);

    // The most bytes this log's text can come to while its take runs, when it
    // ends and once a recovery has completed it: with this take's files and
    // device, and every count at its largest.
    size_t room() const;

    // The length of the take and of each of its files as they are on disk
    // (-1: a file that could not be read): the take is as long as its longest
    // file, a shorter one says what it holds, and a dropout past the end is
    // left out.
    void setLengths (const std::vector<std::pair<juce::File, juce::int64>>& fileLengths);

    // Ends the log of a take that the recorder never finished: crashEnding,
    // or after the ending it had if it was closing its files.
    void endAfterCrash();
};

//==============================================================================
// The file of a take's log. Its room is taken when it is made: the text is
// followed by blank lines up to the most its log can need (TakeLog::room()),
// and every later text is written over the start of the file. So no rewrite
// needs new space on the disk, and a disk that fills during the take still
// takes the whole log. finish() gives the room past the last text back.
//
// Used by one thread at a time.
class TakeLogFile
{
public:
    TakeLogFile() = default;
    ~TakeLogFile();

    // Makes the file anew with `text` and its room, and keeps it open. False,
    // leaving no file, when the disk cannot take them.
    bool create (const juce::File& file, const juce::String& text, size_t room);

    // Opens a log made earlier, to rewrite it.
    bool open (const juce::File& file);

    // Writes `text` over the start of the file; what a longer text left past
    // it becomes blank lines. When `sync`, the text reaches the device before
    // this returns.
    bool write (const juce::String& text, bool sync);

    // The last text: the file ends with it. Synced when `sync`; closes the file.
    bool finish (const juce::String& text, bool sync);

    void close();
    bool isOpen() const noexcept   { return fd >= 0; }

private:
    bool writeAt (juce::int64 position, const void* data, size_t size);

    int fd = -1;
    juce::int64 textBytes = 0;     // of the last text written

    JUCE_DECLARE_NON_COPYABLE (TakeLogFile)
};
