/*
 * Builds three ready-made statuses, each on top of the one before: recording() starts from idle()
 * and groupFinalising() from recording(), so a value set early shows in the later samples until
 * one overwrites it. A field none of them names keeps its default from RecorderStatus. Many values
 * depend on each other, such as the flags in inputs, the file names, the gap totals and the texts
 * of the board rows, so change them together. The functions share no state and return a fresh copy
 * at each call.
 */
#pragma once

// A few statuses as the core publishes them, for the tests of what the
// clients are sent of them: a board at rest, one that records with a row per
// input (an over, a file not written, gaps, the disk falling behind), and one
// in a group of three boards whose take is being closed.
#include "core/RecorderStatus.h"

namespace statussamples
{
    // One of the two inputs has its first flag set, which is why the board's row below counts one
    // input and carries one meter.
    inline RecorderStatus idle()
    {
        RecorderStatus s;
        s.number = 3;
        s.device = "JACK - system";
        s.deviceOpen = true;
        s.sampleRate = 48000.0;
        s.sampleRates = { 44100.0, 48000.0, 96000.0 };
        s.bitsPerSample = 24;
        s.inputNames = { "capture_1", "capture_2" };
        s.inputLabels = { "", "" };
        s.inputs = { { true, 0.0f, 0.0f, false }, { false, 0.0f, 0.0f, false } };
        s.prefix = "Track";
        s.folderPath = "/home/player/Recordings";
        s.preRecordCost = "Pre-record is off.";
        s.bufferSize = "Disk buffer: 20 s (3.7 MB)";
        s.diskFolder = juce::File ("/home/player/Recordings");
        // Above the 32-bit range, so a client that narrows the number shows up.
        s.freeBytes = 12345678901LL;
        s.boardName = "stage-left";
        s.boards.push_back ({});
        s.boards.back().id = "this board";
        s.boards.back().name = "stage-left";
        s.boards.back().state = "idle";
        s.boards.back().inputs = 1;
        s.boards.back().self = true;
        s.boards.back().answering = true;
        // Copies the text set above, so the status's device has to be set before this row is
        // filled.
        s.boards.back().device = s.device;
        s.boards.back().timeLeft = "Time remaining: 11:58:41";
        s.boards.back().meters = { 0.0f };
        return s;
    }

    inline RecorderStatus recording()
    {
        auto s = idle();
        s.number = 41;
        s.take = TakeState::recording;
        s.device = "ALSA - USB Audio: 4 inputs";
        s.deviceListNote = "Left out: HDMI (no inputs).";
        // The device waited for differs from the open one, so both names have to reach the client
        // separately.
        s.waitingForDevice = "JACK - system";
        s.sampleRate = 44100.0;
        s.sampleRates = { 44100.0 };
        s.bitsPerSample = 16;
        s.inputNames = { "in 1", "in 2", "in 3", "in 4" };
        // Two labels are empty and one holds quote marks, which covers the fallback to no label
        // and the escaping of text.
        s.inputLabels = { "Kick", "", "Vox \"lead\"", "" };
        s.namesInFileNames = true;
        s.inputs = { { true, 0.5f, 0.99f, false },
                     { true, 0.0123f, 0.05f, true },
                     { false, 0.001f, 0.2f, false },
                     { true, 0.25f, 0.3333f, false } };
        s.prefix = "Gig";
        s.folderPath = "/media/player/STICK/Recordings";
        s.folderProblem = "";
        s.takeFolder = juce::File ("/media/player/STICK/Recordings/Gig-7");
        // The numbers follow the input's place, not a running count: the third input has its first
        // flag off, so 03 is left out. Only the first of these inputs has a label to add to its
        // name.
        s.takeFiles = { "/media/player/STICK/Recordings/Gig-7/Gig01 Kick.wav",
                        "/media/player/STICK/Recordings/Gig-7/Gig02.wav",
                        "/media/player/STICK/Recordings/Gig-7/Gig04.wav" };
        s.takeProblem = "The disk was full.";
        s.preRecordSeconds = 5;
        s.preRecordCost = "Pre-record: 5 s, 1.3 MB of memory.";
        s.preRecordFits = true;
        s.keepRecording = true;
        s.keepRecordingForRun = true;
        // 754.5 seconds at 44100 Hz, which is 12 minutes 34.5 seconds; the half second tests the
        // fraction in a displayed time.
        s.samplesRecorded = 44100LL * 754 + 22050;
        s.bytesRecorded = 200123456LL;
        s.takeSampleRate = 44100.0;
        s.dropouts = 3;
        s.suspectedDropouts = 1;
        s.markers = 2;
        s.lastMarker = "chorus";
        s.hadTake = true;
        s.groupStartNote = "Began 12 ms after the take's instant: the ring held less.";
        s.gaps = 2;
        // Has to equal the sum of the second values in lastGaps, 30 s and 1 s, just as gaps has to
        // equal the number of entries.
        s.gapSamples = 44100LL * 31;
        s.lastGaps = { { 44100LL * 60, 44100LL * 30 }, { 44100LL * 700, 44100LL } };
        s.bufferSize = "Disk buffer: 20 s (5.0 MB)";
        s.bufferFill = 0.875f;
        s.highestBufferFill = 0.9f;
        s.cardCheckRunning = false;
        s.cardCheck = "The card keeps up: 21.3 MB/s written, 4 inputs need 0.5 MB/s.";
        s.cardKeepsUp = true;
        s.freeBytes = 52428800LL;
        return s;
    }

    inline RecorderStatus groupFinalising()
    {
        auto s = recording();
        s.number = 97;
        s.take = TakeState::finalising;
        s.takeEnding = "Stop was pressed.";
        // Only the current fill drops to zero; the highest fill stays at the 0.9 taken from
        // recording().
        s.bufferFill = 0.0f;
        s.cardCheckRunning = true;
        s.boardName = "stage-left";
        s.groupId = "a1b2c3";
        s.joinCode = "KQ7P-22XM-ND4R";
        s.boardNameInFileNames = true;
        // Counts the three rows with inGroup set: this board is finalising, stage-right is
        // recording and foyer is idle, so one of three.
        s.groupSummary = "1 of 3 recording: stage-right";
        s.groupStopNote = "stage-right has not stopped yet.";
        s.boardsProblem = "";

        RecorderStatus::Board self;
        self.id = "0123456789abcdef";
        self.name = "stage-left";
        self.state = "finalising";
        // Matches the three inputs with their first flag set in recording(), and the three meters
        // below.
        self.inputs = 3;
        self.self = true;
        self.inGroup = true;
        self.answering = true;
        self.device = s.device;
        self.take = "Gig-7";
        self.dropouts = 3;
        // The text form of gaps and gapSamples from recording(): 44100 * 31 samples at 44100 Hz
        // are 31.0 s.
        self.gaps = "Gaps: 2, 31.0 s in all";
        self.timeLeft = "Time remaining: 00:03:57";
        self.clock = "synchronised, estimated error 0.25 ms";
        self.meters = { 0.5f, 0.01f, 0.25f };

        RecorderStatus::Board right;
        right.id = "fedcba9876543210";
        right.name = "stage-right";
        right.address = "192.168.1.23";
        right.port = 8080;
        right.state = "recording";
        right.inputs = 2;
        right.inGroup = true;
        right.answering = true;
        right.device = "JACK - system";
        right.elapsed = "00:12:34.5";
        right.timeLeft = "Time remaining: 02:00:00";
        right.take = "Gig-7";
        right.dropouts = 1;
        right.meters = { 0.75f, 0.125f };
        right.clock = "not synchronised";
        right.clockCheck = "+1.52 ms";
        right.clockWarning = true;
        right.startNote = "Began 40 ms after the take's instant: the ring held less.";

        // A group member that has gone quiet: answering, device and meters keep their defaults,
        // while lastSeen and problem are filled. Its address is IPv6, so it has colons of its own
        // beside the port.
        RecorderStatus::Board away;
        away.id = "1111222233334444";
        away.name = "foyer";
        away.address = "fe80::1";
        away.port = 8080;
        away.state = "idle";
        away.inGroup = true;
        away.lastSeen = "21:04:12";
        away.problem = "It does not answer.";
        away.addedAs = "foyer.local";

        // It records too, but belongs to another group, so it must not be counted in groupSummary.
        RecorderStatus::Board stranger;
        stranger.id = "printer-room";
        stranger.name = "printer-room";
        stranger.address = "10.0.0.9";
        stranger.port = 8090;
        stranger.state = "recording";
        stranger.inputs = 8;
        stranger.otherGroup = true;

        // Replaces the single row that came from idle(), so this board is not listed twice.
        s.boards = { self, right, away, stranger };
        return s;
    }

    // The device list as the page is sent it beside each status.
    inline juce::StringArray devices()
    {
        // Holds the devices of idle() and recording() and one that neither uses; the second has a
        // colon inside its name.
        return { "JACK - system", "ALSA - USB Audio: 4 inputs", "PipeWire - default" };
    }
}
