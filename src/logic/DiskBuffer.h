#pragma once

#include <juce_core/juce_core.h>

#include <utility>
#include <vector>

// The disk buffer between the audio and the disk, sized for a card that
// stalls for seconds while it tidies itself up, and the figures about the
// disk that warn before a take is in trouble, as pure functions.
namespace diskbuffer
{
    // Seconds of the take's channels the buffer holds unless memory is short.
    inline constexpr int defaultSeconds = 20;

    // The most memory the buffer and pre-record may take together (256 MB).
    inline constexpr juce::int64 maxBytes = (juce::int64) 256 * 1024 * 1024;

    // Bytes a buffered sample takes (32-bit float, as the device delivers it).
    // The buffer holds floats, not the files' 3- or 2-byte samples: those
    // would save a quarter (24 bit) or half (16 bit) of its memory, but
    // would move the conversion from the disk thread onto the audio thread,
    // whose work per block it doubles (bench/DiskBufferBench.cpp: 32 inputs,
    // 2.1 times the float buffer's cost at 24 bit, 1.8 times at 16 bit).
    inline constexpr int bytesPerSample = (int) sizeof (float);

    // Frames of every channel the buffer holds for `channels` channels at
    // `sampleRate`, beside pre-record's `preRecordBytes`: defaultSeconds,
    // less when that would pass maxBytes, never less than a second.
    int framesFor (int channels, double sampleRate, juce::int64 preRecordBytes);

    // "Disk buffer: 20 s (14.6 MB)"; empty when nothing is ticked.
    juce::String sizeText (int channels, double sampleRate, juce::int64 preRecordBytes);

    // From this fill on the disk is falling behind.
    inline constexpr float warningFill = 0.5f;
    inline constexpr const char* fallingBehindText = "The disk is falling behind";

    // "Disk buffer: 12% full", with fallingBehindText from half full.
    juce::String fillText (float fill);

    // Record is refused with less room than this many seconds of the take.
    inline constexpr int minimumRoomSeconds = 30;

    // The time remaining shows in the warning colour from this many seconds.
    inline constexpr int lowTimeSeconds = 600;

    // Why a take of `bytesPerSecond` cannot start with `freeBytes` free;
    // empty when it can.
    juce::String roomRefusal (juce::int64 freeBytes, double bytesPerSecond);

    // True when the time the free space still holds is short (see lowTimeSeconds).
    bool isTimeShort (juce::int64 freeBytes, double bytesPerSecond);

    // What the card check found, for the ticked inputs at the chosen rate and
    // resolution and a buffer of bufferSeconds: "Writes 9.8 MB/s, longest
    // stall 1.2 s: 32 inputs at 48 kHz / 24 bit need 4.6 MB/s. OK." (MB:
    // millions of bytes), or what is wrong. The card keeps up when it writes
    // at least cardMargin times what the take needs and its longest stall
    // takes at most half the buffer.
    inline constexpr double cardMargin = 1.25;
    bool cardKeepsUp (double bytesPerSecond, double longestStall, int inputs, double sampleRate, int bits, double bufferSeconds);
    juce::String cardCheckText (double bytesPerSecond, double longestStall, int inputs, double sampleRate, int bits,
                                double bufferSeconds);

    // What the card check says when the disk has too little free room for
    // it to judge the speed: "Too little free room to judge the card's
    // speed: 21.0 MB free, and the check needs 41.9 MB free (...). ..."
    // (MB: millions of bytes).
    juce::String cardRoomText (juce::int64 freeBytes, juce::int64 neededFreeBytes);

    // "Gaps: 2, 31.2 s in all" (the disk fell behind); empty when none.
    juce::String gapsText (int count, juce::int64 frames, double sampleRate);

    // One line per gap: "at 00:12:04.2, 30.0 s".
    juce::String gapListText (const std::vector<std::pair<juce::int64, juce::int64>>& gaps, double sampleRate);
}
