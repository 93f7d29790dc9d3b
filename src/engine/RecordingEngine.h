#pragma once

#include "engine/BroadcastWavWriter.h"
#include "engine/PreRecordRing.h"
#include "logic/TakeFolder.h"
#include "engine/TakeLog.h"
#include "engine/TakeStart.h"

#include <juce_audio_formats/juce_audio_formats.h>

#include <array>
#include <atomic>
#include <memory>
#include <vector>

//==============================================================================
// The recording engine: the files of one take, the hand-off from the audio
// thread, the disk thread and finalising. It needs no window.
//
// Threads, and what each may touch:
// - Message thread (or whichever one thread owns the engine): start(), stop(),
//   waitUntilFinalised(), setPreRecord(), updateLog() and the destructor.
//   start() builds every file, writer and buffer of the take first and
//   publishes the take with atomic stores; stop() clears them and returns
//   only once no audio callback is still inside process(), so nothing of the
//   take is freed under the audio thread.
// - Audio thread: process() only. During a take it copies each recorded
//   channel's samples into one preallocated single-producer/single-consumer
//   FIFO and updates the counters; between takes, with pre-record on, it
//   copies the kept channels into the preallocated pre-record ring instead.
//   It never allocates, locks, waits, makes a system call or wakes another
//   thread. No room in the FIFO means the disk fell behind (a card that
//   stalls while it tidies itself up): the block is counted as a gap, and
//   the take goes on; the gap ends with the first block after the disk made
//   room for an eighth of the FIFO again. A dropout the device had before a
//   block is noted at the block's start, in the take's samples (during
//   pre-record, in the ring's, so a take keeps those of its first frames).
// - Pre-record hand-over: start() publishes the take and then waits until no
//   callback is inside process(). Every block before that point is in the
//   ring, every block after it in the FIFO, so the ring's contents are the
//   take's first frames and the live audio follows them without a gap. The
//   ring then belongs to the disk thread, which writes it first; the audio
//   thread fills it again, from empty, only after Stop and once the disk
//   thread has let it go.
// - Disk thread (started by start(), one per take): polls the FIFO on its own
//   schedule (every pollIntervalMs at most, at once again while the FIFO is
//   over a quarter full), converts and writes every channel through JUCE's
//   WAV writer, and at least once a second brings each header up to date and
//   then syncs the take's files to the device in one go (one syncfs for the
//   volume). Where the audio thread counted a gap, it writes exactly that
//   many frames of silence into every file, so that the files stay aligned
//   with each other and with the clock. After stop() it writes out what is left,
//   closes the files, mends any header that claims more than reached the disk
//   and ends. A failed write or sync stops the take and shows in failure().
//   It also keeps the take's log (see TakeLog.h): it counts the overs in what
//   it writes, pre-recorded frames included, and rewrites the log in place
//   with its once-a-second sync, at once when the message thread hands it a
//   new text (updateLog(): the take's ending) or the callback noted a
//   dropout (then no more often than every logSpacingMs), and last once the
//   files are closed, with what they hold.
//   Every removalCheckMs it asks the system whether each open file (and the
//   take's folder) is still there, one fstat of its descriptor each: a file
//   removed during the take (rm -rf of its folder) is closed and ends the
//   take (filesRemoved) rather than go on into a file nobody will find; the
//   files that are left get what the FIFO holds.
//   Finalising leaves every file of the take with the same number of
//   frames, also after a full disk cut one short: the others are cut to it.
// - Any thread: the counters, isRecording(), hasOpenFiles() and failure().
//   The counters include the pre-recorded frames from the moment start()
//   returns.
class RecordingEngine
{
public:
    // What one take records: one file per slot, slot k holding input channel
    // slotChannels[k]. A file that cannot be opened leaves its slot empty and
    // the other slots record as usual.
    struct Take
    {
        std::vector<juce::File> files;
        std::vector<int> slotChannels;
        double sampleRate = 48000.0;
        int bitsPerSample = 16;

        // Where to keep a note of the take's files while it records (see
        // TakeRecovery.h); none when empty.
        juce::File note;

        // The take's log, made with its room before start() (see
        // TakeLogFile), and what it says; none when null. log.files[k] is
        // slot k's file.
        std::shared_ptr<TakeLogFile> logFile;
        TakeLog log;

        // What each file says of itself (see BroadcastWav.h): the take's
        // prefix and number, each slot's input name (may be empty), and the
        // device's input latency, by which its first sample is earlier
        // than the block that brings it.
        juce::String project { takefolder::defaultPrefix };
        int takeNumber = 1;
        std::vector<juce::String> slotNames {};
        int inputLatencyFrames = 0;
        // Frames of every channel the FIFO holds: what a stall of the disk
        // may last before it leaves a gap. 0: defaultBufferSeconds.
        int bufferFrames = 0;

        // On a volume that cannot hold bigger files (FAT32, see
        // fileSizeLimitFor()): before a file would pass this size, every
        // file of the take goes on, from the same frame, in a next file
        // (partFile()). 0: no limit; past 4 GiB a file becomes RF64.
        juce::int64 maxFileBytes = 0;

        // A take that begins at a given frame of the device (a group's, at
        // one instant on every board; see process()'s deviceFrame): frames
        // from there on, out of the pre-record ring where they are past, or
        // from a coming block where they are not yet in. -1: the take begins
        // as Record does, with what the ring holds. firstSampleMicros is the
        // wall clock (microseconds since 1970) at that frame's first sample,
        // for the files' time reference to the sample.
        juce::int64 firstFrame = -1;
        juce::int64 firstSampleMicros = -1;

        // At most this many of the ring's frames begin a take that Record
        // started (the ring may keep more than the choice, for a group's
        // take); -1: all it holds.
        juce::int64 maxPreRecordFrames = -1;
    };

    // The largest file the volume of `folder` can hold (4 GiB - 1 on FAT),
    // or 0 when it has no such limit.
    static juce::int64 fileSizeLimitFor (const juce::File& folder);

    // Part `part` (from 1) of a take's file: the file itself, then
    // Track01-2.wav, Track01-3.wav, ...
    static juce::File partFile (const juce::File& first, int part);

    // Room kept below maxFileBytes for the header.
    static constexpr juce::int64 headerRoom = 65536;

    enum class Failure
    {
        none,
        fellBehind,     // the disk stalled so often that the gaps could not all be kept apart
        writeFailed,    // a write, header update or sync to the disk failed (a full disk)
        filesRemoved    // files of the take (or its folder) were removed while it recorded
    };

    // Seconds of every channel the FIFO holds unless the take says otherwise.
    static constexpr int defaultBufferSeconds = 20;

    // Gaps started that the disk thread has not written yet, at most. Only
    // a disk that stalls again and again without ever catching up fills them;
    // then the take ends (fellBehind).
    static constexpr int gapRingSize = 256;
    static constexpr int pollIntervalMs = 50;
    static constexpr int syncIntervalMs = 1000;
    static constexpr int removalCheckMs = 500;
    static constexpr int logSpacingMs = 200;
    static constexpr int maxListedDropouts = TakeLog::maxListedDropouts;

    RecordingEngine();
    ~RecordingEngine();

    //==============================================================================
    // Message thread.

    // Waits for the previous take to be finalised, deletes and creates the
    // take's files and starts recording. Returns the paths of the files that
    // could not be opened (a file that cannot be deleted is one of them).
    // When none opened, no take starts: hasOpenFiles() stays false.
    juce::StringArray start (const Take& take);

    // Ends the take. No audio reaches it once this returns; the disk thread
    // finishes the files in the background (see hasOpenFiles()).
    void stop();

    // Before stop(): the take ends with its first `samples` samples, also
    // where the files already hold more (a Stop for an instant that came
    // late): the disk thread cuts every file there as it closes them.
    void endAt (juce::int64 samples) noexcept        { endSamples.store (samples); }

    // Waits at most timeoutMs until every file of the last take is closed,
    // and says whether they are: for tests, benchmarks and the thread an
    // engine is handed to when its owner goes while it still finalises. The
    // program never waits here on its message thread; it learns from
    // releaseFinishedTake() when finalising has ended.
    bool waitUntilFinalised (int timeoutMs = 60000);

    // True while the disk thread of the last take still runs: the engine
    // may not be destroyed on a thread that must not wait.
    bool isFinalising() const;

    // Hands the take's log a new text (its ending, once the take ends): the
    // disk thread writes it at once, with the length, overs and dropouts of
    // the take. Never waits. Hand the ending before stop(), so that the last
    // log has it.
    void updateLog (const TakeLog& log);

    // True once every file of the last take is closed, and lets its disk
    // thread go then; never waits for it while it still writes.
    bool releaseFinishedTake();

    // Pre-record: while no take runs, keeps the last `seconds` of each of the
    // input `channels` at `sampleRate`; a take at that rate begins each file
    // of a kept channel with what is kept (a file of another channel begins
    // with as much silence). Rebuilds the memory from empty, as a new device,
    // rate, choice or set of channels needs; 0 seconds or no channel frees it.
    // Returns false, keeping nothing, when that would take more than
    // prerecord::maxBytes. Waits while a take's disk thread still writes the
    // pre-recorded part.
    bool setPreRecord (const std::vector<int>& channels, double sampleRate, double seconds);

    // The memory pre-record holds now, in bytes.
    juce::int64 getPreRecordBytes() const noexcept  { return preRing.getBytes(); }

    //==============================================================================
    // Audio thread. Takes samples [startSample, startSample + numSamples) of
    // inputs[ch] for ch < numInputs; a channel the device lacks records
    // silence. `dropoutBefore`: the device had a dropout (one or more)
    // since the last block; it is noted once, at this block's start.
    // `deviceFrame`: the device's count of frames before this block's
    // first, for a take that begins at a frame (Take::firstFrame); -1 when
    // the caller does not count them.
    void process (const float* const* inputs, int numInputs, int startSample, int numSamples,
                  bool dropoutBefore = false, juce::int64 deviceFrame = -1) noexcept;

    // For a take that begins at a frame: the frames between the one asked
    // for and the take's real first (the ring no longer held them), 0 when
    // it began where it was asked to.
    juce::int64 getFramesLate() const noexcept       { return framesLate; }

    //==============================================================================
    // Any thread.
    bool isRecording() const noexcept          { return recording.load(); }
    // True from start() until every file of the take is closed.
    bool hasOpenFiles() const noexcept         { return filesOpen.load(); }
    Failure failure() const noexcept           { return failureState.load(); }

    // Why a write failed, in the system's words (e.g. "No space left on
    // device"); read it once failure() says writeFailed.
    juce::String getWriteFailureText() const   { return writeFailedFlag.load() ? writeFailureText : juce::String(); }

    // A failed write found the disk full (or as good as: less room than a
    // second of the take).
    bool wasDiskFull() const noexcept          { return diskFull.load(); }

    // How a take that failed ended, in its log's words; empty when it did not fail.
    juce::String getFailureEnding() const;

    // Once failure() says filesRemoved: whether the take's folder went with
    // its files.
    bool wasFolderRemoved() const noexcept     { return folderRemoved.load(); }

    juce::int64 getBytesRecorded() const noexcept   { return bytesRecorded.load (std::memory_order_relaxed); }
    juce::int64 getSamplesRecorded() const noexcept { return samplesRecorded.load (std::memory_order_relaxed); }

    // Frames of the current or last take recorded before Record: what the
    // pre-record ring held when the take started.
    juce::int64 getPreRecordedFrames() const noexcept { return preRecordedFrames.load (std::memory_order_relaxed); }

    // Frames the pre-record ring holds now.
    juce::int64 getKeptFrames() const noexcept      { return preRing.keptFrames(); }

    // The dropouts of the current or last take: all of them, and the
    // position of each of the first maxListedDropouts (index below
    // jmin (count, maxListedDropouts)), in samples from the take's start.
    int getDropoutCount() const noexcept;
    juce::int64 getDropoutPosition (int index) const noexcept;

    // The same with what is known of each: how many samples went missing
    // (-1: the device did not say), and whether it is only suspected (every
    // recorded input exactly zero for a while between audio: a sound server
    // that passed silence on for a late source, or the inputs all muted).
    TakeLog::DropoutDetail getDropout (int index) const noexcept;

    // A dropout the recorder found itself, on the message thread: fewer of
    // the device's frames came than time passed (see FrameShortfall). At
    // `position` in samples from the take's start; at most maxFoundDropouts.
    void noteFoundDropout (juce::int64 position, juce::int64 missing) noexcept;
    static constexpr int maxFoundDropouts = 256;

    // The take's sample that the device's frame `deviceFrame` became (the
    // device's numbering as process() gets it), or -1 before the take's
    // first live block.
    juce::int64 takePositionOf (juce::int64 deviceFrame) const noexcept;

    // A stretch of at least this many frames in which every recorded input
    // is exactly zero, with audio before and after it, is a suspected dropout.
    static constexpr int minSilentRunFrames = 64;

    // Gaps: where the FIFO had no room, the frames the audio thread could not
    // queue, written as silence. The count of gaps begun (the last one may
    // still grow), the frames of all of them, and gap `index` (position in
    // samples from the take's start, pre-recorded ones included, and length)
    // for index within gapRingSize of the count.
    int getGapCount() const noexcept                 { return gapsStarted.load (std::memory_order_acquire); }
    juce::int64 getGapFrames() const noexcept        { return gapFrames.load (std::memory_order_relaxed); }
    TakeLog::Gap getGap (int index) const noexcept;

    // How full the FIFO is now (0 to 1), and the most it was since the take
    // began (1 once a gap began).
    float getBufferFill() const noexcept;
    float getHighestBufferFill() const noexcept;
    int getBufferFrames() const noexcept             { return fifoCapacity - 1; }

    // The overs of slot k's file so far (see TakeLog::overThreshold).
    int getOvers (size_t slot) const noexcept;

    // The wall clock at the first sample of the current or last take's
    // files (pre-recorded frames included), as their bext and iXML say.
    juce::Time getFirstSampleTime() const noexcept   { return firstSampleTime; }

    // How many files each slot's recording is in so far (1 unless the
    // volume's file size limit was reached).
    int getParts() const noexcept                    { return parts.load(); }

    // The files of the current or last take, one per slot (the first part).
    const std::vector<juce::File>& getFiles() const noexcept   { return files; }
    int getNumOpenFiles() const noexcept       { return numOpenFiles; }

    // Test hook: while set, the disk thread takes nothing from the FIFO;
    // diskThreadHeld says it has seen the hold (a drain it had begun is over).
    std::atomic<bool> holdDiskThread { false };
    std::atomic<bool> diskThreadHeld { false };

    // Each sample to the nearest step of a file of `bits` (16 or 24), as the
    // file's little-endian bytes; returns the largest |sample|. The disk
    // thread's, on each chunk it writes.
    static float convertToFileBytes (const float* src, juce::uint8* dest, int count, int bits) noexcept;

private:
    class CheckedOutputStream;
    class DiskThread;

    void fail (Failure f) noexcept;
    void failWrite();
    void noteDropout (juce::int64 position = -1, juce::int64 missing = -1, bool suspected = false) noexcept;
    void followSilence (const float* const* inputs, int numInputs, int startSample, int numSamples) noexcept;
    void countGap (int numSamples) noexcept;
    void syncVolume();
    void writeLog (bool last);
    void waitForCallbacks() const noexcept;

    // start()'s steps, in their order.
    void resetTake (const Take&);
    std::vector<std::unique_ptr<CheckedOutputStream>> openTakeStreams (const Take&, juce::StringArray& failedFiles);
    void dropTake();
    void allocateBuffers (const Take&);
    void prepareVolume (const Take&);
    juce::Time publish (const Take&);
    takestart::FromRing takeFromRing (const Take&);
    void stampTake (const Take&, juce::Time publishedAt, const takestart::FromRing&);
    void startWriters (std::vector<std::unique_ptr<CheckedOutputStream>>& openStreams);

    void queueBlock (const float* const* inputs, int numInputs, int startSample, int numSamples) noexcept;
    bool writePreRecorded();
    bool drain (bool everything);
    bool writeSlots (int start, int count);
    bool writeGap (juce::int64 length);
    bool writeChunk (int count);
    bool writeChunkToPart (int count);
    void countOvers (size_t slot, const float* src, int count);
    std::unique_ptr<CheckedOutputStream> openStream (const juce::File& file);
    bwf::Stamp stampOf (size_t slot, int part) const;
    bool openWriter (size_t slot, const juce::File& file, int part);
    bool nextPart();
    bool syncFiles();
    bool findRemovedFiles();
    void cutToShortest();
    void closeFiles();
    void takeHandedLog();

    // The take, built by start() before `recording` is set; the audio thread
    // reads only slotInput, slotData and bytesPerFrame.
    std::vector<juce::File> files;
    juce::File note;
    std::vector<int> slotInput;                     // input channel per slot, -1: no file
    // slots x fifoCapacity samples, every page present and read once before
    // the audio thread sees them: mapped with MAP_POPULATE, which with the
    // read costs about half of what writing a vector's hundreds of MB does;
    // kept for the next take of the same size.
    struct FifoMemory
    {
        float* data = nullptr;
        size_t count = 0;
        bool mapped = false;
        std::vector<float> fallback;

        void allocate (size_t samples);
        void release();
        ~FifoMemory()   { release(); }
    };

    FifoMemory fifoStorage;
    std::vector<float*> slotData;
    std::unique_ptr<juce::AbstractFifo> fifo;
    int fifoCapacity = 0;
    juce::int64 bytesPerFrame = 0;
    double takeRate = 0.0;
    int takeBits = 16;
    int numOpenFiles = 0;
    juce::Time firstSampleTime;
    bwf::Stamp takeStamp;                             // what every file of the take says (set before the disk thread runs)
    std::vector<juce::int64> partStarts;             // the first frame of each part (disk thread after start)

    // Disk side: one writer per slot (null when its file failed), the stream
    // under it, and the conversion buffer.
    std::vector<std::unique_ptr<bwf::Writer>> writers;
    std::vector<CheckedOutputStream*> streams;
    std::vector<juce::uint8> fileBytes;             // one chunk of one file, converted
    std::vector<const float*> chunkSources;         // per slot: where the next chunk comes from, null: silence
    static constexpr int chunkFrames = 16384;
    juce::int64 framesWritten = 0;                  // to each file
    juce::int64 liveWritten = 0;                    // of which from the FIFO and gaps (not pre-recorded)
    juce::int64 partLimitFrames = 0;                // frames a part may hold; 0: no limit
    juce::int64 partFrames = 0;                     // in the part being written
    std::atomic<int> parts { 1 };
    int syncFd = -1;                                // the take's folder: syncfs syncs its volume

    // Gaps, a ring the audio thread fills (begins, grows and closes gaps)
    // and the disk thread empties as it writes them; positions in liveFrames.
    std::unique_ptr<std::atomic<juce::int64>[]> gapPositions, gapLengths;
    std::atomic<int> gapsStarted { 0 }, gapsClosed { 0 }, gapsWritten { 0 };
    std::atomic<juce::int64> gapFrames { 0 };
    bool inGap = false;                             // the audio thread's own
    int resumeRoom = 0;                             // room the FIFO needs for a gap to end
    static constexpr int resumeRoomFraction = 8;    // of the FIFO
    std::vector<TakeLog::Gap> writtenGaps;          // the disk thread's: for the log
    std::atomic<int> highestReady { 0 };            // the FIFO's highest fill, in frames

    // Overs, counted by the disk thread in what it writes: per slot, the
    // count and the last span counted.
    std::unique_ptr<std::atomic<int>[]> overs;
    std::vector<juce::int64> lastOverSpan;
    juce::int64 overSpanFrames = 1;

    // Dropouts: those in the take's pre-recorded frames (found by start()),
    // then those the audio thread notes during the take, at positions in the
    // frames it put into the FIFO (liveFrames, its own).
    std::vector<juce::int64> preDropouts;
    std::unique_ptr<std::atomic<juce::int64>[]> livePositions, liveMissing;
    std::unique_ptr<std::atomic<bool>[]> liveSuspected;
    std::atomic<int> liveDropouts { 0 };
    juce::int64 liveFrames = 0;

    // ... and those the message thread found (noteFoundDropout()).
    std::array<std::atomic<juce::int64>, maxFoundDropouts> foundPositions {}, foundMissing {};
    std::atomic<int> foundDropouts { 0 };

    // The audio thread's watch for stretches of exact zeros on every
    // recorded input, in liveFrames; and the device frame of the take's
    // first live frame.
    juce::int64 silentRunStart = -1, silentRunFrames = 0;
    bool audioInTake = false;
    std::atomic<juce::int64> firstLiveDeviceFrame { -1 };
    std::atomic<juce::int64> endSamples { -1 };      // see endAt()

    // The log: the file, the text the message thread handed over last (taken
    // by the disk thread), the one the disk thread writes from, and how many
    // dropouts it wrote last.
    std::shared_ptr<TakeLogFile> logOutput;
    std::atomic<TakeLog*> pendingLog { nullptr };
    std::unique_ptr<TakeLog> logContent;
    int loggedDropouts = -1;

    // The pre-record ring. Its contents belong to the audio thread between
    // takes (while preArmed and not preBusy), to the disk thread while
    // preBusy, and to the message thread otherwise.
    PreRecordRing preRing;
    std::atomic<bool> preArmed { false };
    std::atomic<bool> preBusy { false };            // the disk thread is writing the take's first frames from it

    // A take that begins at a given frame: the audio thread leaves out the
    // live frames before it (set before the take is published; -1: none).
    juce::int64 liveFrom = -1;
    juce::int64 framesLate = 0;

    // The take's pre-recorded part, as start() found it in the ring.
    std::vector<int> slotPre;                       // ring channel per slot, -1: silence
    int preRecordedStart = 0;
    std::atomic<juce::int64> preRecordedFrames { 0 };

    std::atomic<bool> takeActive { false };         // from start() until stop(): the audio thread leaves the ring alone
    std::atomic<bool> recording { false };          // the take takes audio (cleared early by a failure)
    std::atomic<bool> filesOpen { false };
    std::atomic<bool> writeFailedFlag { false };   // set by any file stream whose write failed
    std::atomic<bool> diskFull { false };          // set by the disk thread before it reports writeFailed
    std::vector<bool> removedSlots;                // the disk thread's: slots whose file was found removed
    juce::StringArray removedFiles;                // written by the disk thread before it reports filesRemoved
    std::atomic<bool> folderRemoved { false };
    juce::String writeFailureText;                 // written by the disk thread before the flag
    std::atomic<int> callbacksInside { 0 };
    std::atomic<Failure> failureState { Failure::none };
    std::atomic<juce::int64> bytesRecorded { 0 }, samplesRecorded { 0 };

    std::unique_ptr<DiskThread> diskThread;

    JUCE_DECLARE_NON_COPYABLE (RecordingEngine)
};
