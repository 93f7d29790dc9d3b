#pragma once

#include <juce_core/juce_core.h>

#include <atomic>

//==============================================================================
// The card check: can the disk of the recording folder keep up with a take?
// On a thread of its own it writes a test file in the folder for a few
// seconds, in chunks as the disk thread writes a take's files and with its
// syncs (one syncfs for the volume, at least every syncIntervalMs), measures
// the sustained rate and the longest stall (the longest single write or
// sync), and deletes the file. Run only when asked.
//
// It never fills the disk: it writes at most maxBytes and a tenth of the
// room that was free when it began (whichever is less). When that is less
// than minBytes, too little to say anything of the card, it writes nothing
// and says so (tooLittleRoom); so it does when the disk fills up under it
// before it wrote minBytes. Otherwise the rate of what it wrote is its result.
//
// Threads: start() and the destructor on the message thread; the result is
// read once isFinished() says so, from any thread.
class CardCheck  : private juce::Thread
{
public:
    struct Result
    {
        bool finished = false;
        juce::String error;                 // why the check could not write; empty when it did
        bool tooLittleRoom = false;         // too little free room to judge the disk's speed
        juce::int64 freeBytes = 0;          // free room on the volume when the check began
        double bytesPerSecond = 0.0;        // sustained, outside the longest stall
        double longestStallSeconds = 0.0;
        juce::int64 bytesWritten = 0;
    };

    // Seconds of writing the check measures (outside its longest stall).
    static constexpr double checkSeconds = 5.0;
    // It never runs longer than this, however long the disk stalls.
    static constexpr double maxSeconds = 60.0;
    static constexpr int chunkBytes = 256 * 1024;
    static constexpr int syncIntervalMs = 250;
    static constexpr juce::int64 syncEveryBytes = (juce::int64) 4 * 1024 * 1024;

    // The most it writes, and the share of the free room it may fill (1/roomShare).
    static constexpr juce::int64 maxBytes = (juce::int64) 64 * 1024 * 1024;
    static constexpr int roomShare = 10;
    // The least it must write to say anything of the disk rather than of
    // the memory the system writes through: one sync's worth.
    static constexpr juce::int64 minBytes = syncEveryBytes;
    // The free room a check needs, so that minBytes is at most its share.
    static constexpr juce::int64 minFreeBytes = minBytes * roomShare;

    // What a check with `freeBytes` free writes at most.
    static juce::int64 bytesToWrite (juce::int64 freeBytes);

    // The test file's name in the folder.
    static constexpr const char* fileName = ".veltra-card-check.tmp";

    CardCheck();
    ~CardCheck() override;

    // Starts a check in `folder` (which must exist); false when one runs.
    bool start (const juce::File& folder, double seconds = checkSeconds);

    bool isRunning() const noexcept     { return running.load(); }
    bool isFinished() const noexcept    { return finished.load(); }
    Result getResult() const;

private:
    void run() override;
    void writeAndMeasure (const juce::File& file, Result& r);

    juce::File folder;
    double seconds = checkSeconds;
    Result result;
    std::atomic<bool> running { false }, finished { false };

    JUCE_DECLARE_NON_COPYABLE (CardCheck)
};
