#pragma once

// The engine's disk thread, one per take; for the engine's own source files.
#include "engine/RecordingEngine.h"

#include <chrono>

//==============================================================================
class RecordingEngine::DiskThread  : public juce::Thread
{
public:
    explicit DiskThread (RecordingEngine& e) : juce::Thread ("Veltra disk writer"), engine (e) {}

    void run() override
    {
        using Clock = std::chrono::steady_clock;
        auto lastSync = Clock::now();
        auto lastCheck = lastSync;
        bool ok = true;

        // The log as the take begins, synced.
        engine.writeLog (false);
        auto lastLog = Clock::now();

        // The take's first frames: what the pre-record ring held at Record.
        if (engine.preBusy.load())
        {
            ok = engine.writePreRecorded();
            engine.preBusy = false; // the audio thread may fill the ring again
        }

        while (! finishRequested.load())
        {
            // A new text is written at once, and so is a dropout, though no
            // more often than every logSpacingMs: in a storm of dropouts the
            // log must not hold up the audio.
            bool logDue = engine.pendingLog.load() != nullptr
                          || (engine.getDropoutCount() != engine.loggedDropouts
                              && Clock::now() - lastLog >= std::chrono::milliseconds (logSpacingMs));
            const bool held = engine.holdDiskThread.load();
            engine.diskThreadHeld = held;
            bool working = ok && ! held;

            if (working)
            {
                ok = engine.drain (false);

                // Files removed: the take ends, and its log says so at once.
                // What the FIFO holds still goes to the files that are left.
                if (ok && Clock::now() - lastCheck >= std::chrono::milliseconds (removalCheckMs))
                {
                    logDue = engine.findRemovedFiles() || logDue;
                    lastCheck = Clock::now();
                }

                if (ok && Clock::now() - lastSync >= std::chrono::milliseconds (syncIntervalMs))
                {
                    ok = engine.syncFiles();
                    lastSync = Clock::now();
                    logDue = true;   // the log follows the files' headers
                }
            }

            if (logDue)
            {
                engine.writeLog (false);
                lastLog = Clock::now();
            }

            // Far behind: go on at once rather than sleep.
            if (working && ok && engine.fifo->getNumReady() > engine.fifoCapacity / 4)
                continue;

            wait (pollIntervalMs);
        }

        engine.diskThreadHeld = false;

        if (ok)
            engine.drain (true);

        engine.closeFiles();
        engine.writeLog (true);

        // Finished cleanly, its log too: nothing to recover at the next start.
        if (engine.note != juce::File())
            engine.note.deleteFile();

        engine.filesOpen = false;
    }

    std::atomic<bool> finishRequested { false };

private:
    RecordingEngine& engine;
};
