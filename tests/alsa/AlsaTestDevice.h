/*
 * ALSA capture devices for tests, without any sound hardware: a test-only
 * ~/.asoundrc (written into the test's own HOME) declaring
 *
 *   veltra_null4   4 capture channels of silence
 *   veltra_file3   3 capture channels whose samples come from a raw file
 *                  (float32 little-endian, interleaved), read as FLOAT_LE;
 *                  silence once the file is used up
 *   veltra_jack4   4 capture channels: the ports of the JACK client
 *                  "VeltraTestSignal" (ALSA "jack" plugin, libasound2-plugins)
 *   veltra_playback  a plugin device with only a playback side ("asym"):
 *                  listed by its hint as "Veltra Playback Only", it cannot record
 *
 * They are listed by snd_device_name_hint() thanks to their "hint" blocks, so
 * the "ALSA" device type shows them by their descriptions "Veltra Null 4",
 * "Veltra File 3" and "Veltra JACK 4". Their channel counts are fixed (a
 * "multi" PCM over "null"; one channel per listed JACK port).
 *
 * veltra_null4 and veltra_file3 have no clock: a read returns at once, so a
 * device thread reading them runs as fast as the CPU lets it. veltra_jack4
 * runs in real time at the JACK server's rate (48000 Hz only, float only)
 * and carries the test signal of tests/signal/TestSignal.h.
 */
#pragma once

#include <cstddef>
#include <cstdint>
#include <cstdio>
#include <cstring>
#include <functional>
#include <string>
#include <vector>

namespace alsatest
{
    constexpr const char* null4Name = "veltra_null4";
    constexpr const char* null4Description = "Veltra Null 4";
    constexpr int null4Channels = 4;

    constexpr const char* file3Name = "veltra_file3";
    constexpr const char* file3Description = "Veltra File 3";
    constexpr int file3Channels = 3;

    constexpr const char* playbackOnlyDescription = "Veltra Playback Only";

    constexpr const char* jack4Name = "veltra_jack4";
    constexpr const char* jack4Description = "Veltra JACK 4";
    constexpr int jack4Channels = 4;

    constexpr const char* asoundrcTemplate = R"(# Test-only ALSA devices of Veltra Recorder (no hardware needed).

# The default device, as a board with a sound card would have: two capture
# channels of silence. Like the null devices below it has no clock, so keep
# it open only briefly.
pcm.!default {
    type multi
    slaves.a.pcm { type null }
    slaves.a.channels 2
    bindings.0 { slave a; channel 0; }
    bindings.1 { slave a; channel 1; }
    hint {
        show on
        description "Veltra Default"
    }
}

# A plugin device with only a playback side: listed, but nothing to record.
pcm.veltra_playback {
    type asym
    playback.pcm { type null }
    hint {
        show on
        description "Veltra Playback Only"
    }
}

# A device that is listed but cannot be opened now: what it reads from is not
# there (as a card that was unplugged).
pcm.veltra_broken {
    type file
    slave.pcm { type null }
    file "/nonexistent/veltra-broken.raw"
    infile "/nonexistent/veltra-broken.raw"
    format raw
    hint {
        show on
        description "Veltra Broken"
    }
}

# 4 capture channels of silence.
pcm.veltra_null4 {
    type multi
    slaves.a.pcm { type null }
    slaves.a.channels 4
    bindings.0 { slave a; channel 0; }
    bindings.1 { slave a; channel 1; }
    bindings.2 { slave a; channel 2; }
    bindings.3 { slave a; channel 3; }
    hint {
        show on
        description "Veltra Null 4"
    }
}

# 3 capture channels read from a raw file: float32 little-endian, interleaved.
pcm.veltra_file3 {
    type file
    slave.pcm {
        type multi
        slaves.a.pcm { type null }
        slaves.a.channels 3
        bindings.0 { slave a; channel 0; }
        bindings.1 { slave a; channel 1; }
        bindings.2 { slave a; channel 2; }
    }
    file "/dev/null"
    infile "@RAWFILE@"
    format "raw"
    hint {
        show on
        description "Veltra File 3"
    }
}

# 4 capture channels from the JACK client "VeltraTestSignal" (needs the JACK
# server of the test services and the ALSA "jack" plugin). Unlike the two
# devices above, it runs in real time: the JACK server's clock paces it.
pcm.veltra_jack4 {
    type jack
    capture_ports {
        0 "VeltraTestSignal:out_1"
        1 "VeltraTestSignal:out_2"
        2 "VeltraTestSignal:out_3"
        3 "VeltraTestSignal:out_4"
    }
    hint {
        show on
        description "Veltra JACK 4"
    }
}
)";

    /** The asoundrc text with the raw file's path filled in. */
    inline std::string makeAsoundrc (const std::string& rawFilePath)
    {
        std::string text (asoundrcTemplate);
        const std::string placeholder ("@RAWFILE@");

        for (auto pos = text.find (placeholder); pos != std::string::npos; pos = text.find (placeholder, pos))
        {
            text.replace (pos, placeholder.size(), rawFilePath);
            pos += rawFilePath.size();
        }

        return text;
    }

    /** Writes frames x channels float32 little-endian samples, interleaved,
        sample (ch, n) given by valueOf. Returns false if the file can't be written. */
    inline bool writeRawFloatFile (const std::string& path, int channels, size_t frames,
                                   const std::function<float (int ch, size_t n)>& valueOf)
    {
        std::FILE* f = std::fopen (path.c_str(), "wb");

        if (f == nullptr)
            return false;

        std::vector<unsigned char> block;
        const size_t framesPerBlock = 4096;
        bool ok = true;

        for (size_t start = 0; start < frames && ok; start += framesPerBlock)
        {
            const size_t count = frames - start < framesPerBlock ? frames - start : framesPerBlock;
            block.resize (count * (size_t) channels * 4);
            unsigned char* out = block.data();

            for (size_t i = 0; i < count; ++i)
                for (int ch = 0; ch < channels; ++ch)
                {
                    const float value = valueOf (ch, start + i);
                    uint32_t bits = 0;
                    std::memcpy (&bits, &value, sizeof bits);

                    for (int b = 0; b < 4; ++b)
                        *out++ = (unsigned char) (bits >> (8 * b));
                }

            ok = std::fwrite (block.data(), 1, block.size(), f) == block.size();
        }

        return std::fclose (f) == 0 && ok;
    }

    /** Writes asoundrc text for rawFilePath to asoundrcPath (e.g. $HOME/.asoundrc). */
    inline bool writeAsoundrc (const std::string& asoundrcPath, const std::string& rawFilePath)
    {
        std::FILE* f = std::fopen (asoundrcPath.c_str(), "w");

        if (f == nullptr)
            return false;

        const auto text = makeAsoundrc (rawFilePath);
        const bool ok = std::fwrite (text.data(), 1, text.size(), f) == text.size();
        return std::fclose (f) == 0 && ok;
    }
}
