// The recording engine on the disk thread: from the FIFO and the pre-record
// ring into the files, in chunks, with the overs counted and the gaps filled.
#include "engine/RecordingEngine.h"

#include <cmath>
#include <cstring>
#include <limits>
#include <sys/mman.h>
#include <unistd.h>

#if defined (__SSE2__)
 #include <emmintrin.h>
#elif defined (__aarch64__)
 #include <arm_neon.h>
#endif

//==============================================================================
// Disk thread.

bool RecordingEngine::writePreRecorded()
{
    auto left = preRecordedFrames.load();
    int position = preRecordedStart;

    while (left > 0)
    {
        const int count = (int) juce::jmin (left, (juce::int64) chunkFrames, (juce::int64) (preRing.getCapacity() - position));

        for (size_t k = 0; k < chunkSources.size(); ++k)
            chunkSources[k] = slotPre[k] >= 0 ? preRing.channel (slotPre[k]) + position : nullptr;

        if (! writeChunk (count) || writeFailedFlag.load())
        {
            failWrite();
            return false;
        }

        position = (position + count) % preRing.getCapacity();
        left -= count;
    }

    return true;
}

bool RecordingEngine::drain (bool everything)
{
    // While recording, only what is there now: the caller syncs between drains.
    int left = everything ? std::numeric_limits<int>::max() : fifo->getNumReady();

    while (left > 0)
    {
        // The FIFO first: a frame queued after a gap was queued after the
        // gap was begun and closed, so the gap is seen too.
        int ready = juce::jmin (fifo->getNumReady(), left, chunkFrames);

        if (const int next = gapsWritten.load (std::memory_order_relaxed); next < gapsStarted.load (std::memory_order_acquire))
        {
            const auto i = (size_t) next % gapRingSize;
            const auto position = gapPositions[i].load (std::memory_order_relaxed);

            if (position == liveWritten)
            {
                // A gap still growing waits for its end; after stop() none
                // grows any more.
                if (! everything && next >= gapsClosed.load (std::memory_order_acquire))
                    return true;

                if (! writeGap (gapLengths[i].load (std::memory_order_relaxed)))
                {
                    failWrite();
                    return false;
                }

                gapsWritten.store (next + 1, std::memory_order_release);
                continue;
            }

            ready = (int) juce::jmin ((juce::int64) ready, position - liveWritten);
        }

        if (ready == 0)
            return true;

        int start1, size1, start2, size2;
        fifo->prepareToRead (ready, start1, size1, start2, size2);
        left -= size1 + size2;

        const bool ok = writeSlots (start1, size1) && writeSlots (start2, size2);
        fifo->finishedRead (size1 + size2);
        liveWritten += size1 + size2;

        if (! ok || writeFailedFlag.load())
        {
            failWrite();
            return false;
        }
    }

    return true;
}

// Silence in every file where the audio thread counted a gap.
bool RecordingEngine::writeGap (juce::int64 length)
{
    writtenGaps.push_back ({ preRecordedFrames.load() + liveWritten, length });
    std::fill (chunkSources.begin(), chunkSources.end(), nullptr);

    for (auto left = length; left > 0;)
    {
        const int count = (int) juce::jmin (left, (juce::int64) chunkFrames);

        if (! writeChunk (count) || writeFailedFlag.load())
            return false;

        left -= count;
        liveWritten += count;
    }

    return true;
}

bool RecordingEngine::writeSlots (int start, int count)
{
    for (size_t k = 0; k < chunkSources.size(); ++k)
        chunkSources[k] = slotData[k] + start;

    return writeChunk (count);
}

void RecordingEngine::FifoMemory::allocate (size_t samples)
{
    if (samples == count && data != nullptr)
        return;   // the last take's: what it holds is written over before it is read

    release();

    if (samples == 0)
        return;

    void* p = ::mmap (nullptr, samples * sizeof (float), PROT_READ | PROT_WRITE, MAP_PRIVATE | MAP_ANONYMOUS | MAP_POPULATE, -1, 0);

    if (p != MAP_FAILED)
    {
        data = static_cast<float*> (p);
        mapped = true;

        // The kernel brought every page in, but under a hypervisor that keeps
        // page tables of its own (as some cloud machines do) a page's first
        // access from the program still traps to it: a few microseconds a
        // page, which the audio thread would pay at every write of the take's
        // first pass through the buffer. One read of each page here pays it
        // before the take; on a board it costs a pass over the page tables.
        const auto pageFloats = (size_t) juce::jmax (1L, ::sysconf (_SC_PAGESIZE)) / sizeof (float);
        float sum = 0.0f;

        for (size_t i = 0; i < samples; i += pageFloats)
            sum += static_cast<volatile const float*> (data)[i];

        juce::ignoreUnused (sum);
    }
    else
    {
        fallback.assign (samples, 0.0f);
        data = fallback.data();
    }

    count = samples;
}

void RecordingEngine::FifoMemory::release()
{
    if (mapped)
        ::munmap (data, count * sizeof (float));

    std::vector<float>().swap (fallback);
    data = nullptr;
    count = 0;
    mapped = false;
}

// Writes `count` frames of each slot from chunkSources, going on in the
// next part where the volume's limit comes.
bool RecordingEngine::writeChunk (int count)
{
    while (partLimitFrames > 0 && partFrames + count > partLimitFrames)
    {
        const int first = (int) (partLimitFrames - partFrames);

        if (! writeChunkToPart (first))
            return false;

        for (auto& source : chunkSources)
            if (source != nullptr)
                source += first;

        if (! nextPart())
            return false;

        count -= first;
    }

    return writeChunkToPart (count);
}

bool RecordingEngine::writeChunkToPart (int count)
{
    if (count <= 0)
        return true;

    for (size_t k = 0; k < writers.size(); ++k)
    {
        auto* writer = writers[k].get();

        if (writer == nullptr)
            continue;

        const float* src = chunkSources[k];
        auto* dest = fileBytes.data();

        if (src == nullptr)
            std::fill (dest, dest + (size_t) count * (size_t) (takeBits / 8), (juce::uint8) 0);
        else if (convertToFileBytes (src, dest, count, takeBits) >= TakeLog::overThreshold)
            countOvers (k, src, count);

        if (! writer->writeFileBytes (dest, count))
            return false;
    }

    framesWritten += count;
    partFrames += count;
    return true;
}

// Overs are rare: only a chunk whose peak holds one is looked at sample by
// sample. The first over in each span of the file counts.
void RecordingEngine::countOvers (size_t slot, const float* src, int count)
{
    for (int i = 0; i < count; ++i)
    {
        if (std::abs (src[i]) >= TakeLog::overThreshold)
        {
            const auto span = (framesWritten + i) / overSpanFrames;

            if (span != lastOverSpan[slot])
            {
                lastOverSpan[slot] = span;
                overs[slot].fetch_add (1, std::memory_order_relaxed);
            }
        }
    }
}

namespace
{
    // Each sample to the nearest step of b bits, ties to even (JUCE's
    // writeFromFloatArrays rounds to 32 bits and its writer then cuts off the
    // low bits, losing half a step); full scale is clipped, and a NaN is 0. A
    // step of b bits is 2^-(b-1) of full scale, as readers take it; scaling
    // by a power of two is exact, -2^(b-1) and 2^(b-1) - 1 are floats, and
    // the processor's conversion rounds to even, so four samples at a time
    // give what one at a time in doubles would. Returns the largest |sample|.
    float toSteps (const float* src, juce::int32* dest, int count, int bits) noexcept
    {
        const float scale = (float) (1 << (bits - 1));
        const float lowest = -scale, highest = scale - 1.0f;
        float peak = 0.0f;
        int i = 0;

       #if defined (__SSE2__)
        const __m128 absMask = _mm_castsi128_ps (_mm_set1_epi32 (0x7fffffff));
        const __m128 scales = _mm_set1_ps (scale), lows = _mm_set1_ps (lowest), highs = _mm_set1_ps (highest);
        __m128 peaks = _mm_setzero_ps();

        for (; i + 4 <= count; i += 4)
        {
            const __m128 x = _mm_loadu_ps (src + i);
            peaks = _mm_max_ps (_mm_and_ps (x, absMask), peaks);       // a NaN leaves the peak
            __m128 s = _mm_mul_ps (x, scales);
            s = _mm_and_ps (s, _mm_cmpeq_ps (s, s));                    // NaN: 0
            s = _mm_min_ps (_mm_max_ps (s, lows), highs);
            _mm_storeu_si128 (reinterpret_cast<__m128i*> (dest + i), _mm_cvtps_epi32 (s));
        }

        alignas (16) float fourPeaks[4];
        _mm_store_ps (fourPeaks, peaks);
        peak = juce::jmax (fourPeaks[0], fourPeaks[1], fourPeaks[2], fourPeaks[3]);
       #elif defined (__aarch64__)
        const float32x4_t scales = vdupq_n_f32 (scale), lows = vdupq_n_f32 (lowest), highs = vdupq_n_f32 (highest);
        const float32x4_t zeros = vdupq_n_f32 (0.0f);
        float32x4_t peaks = zeros;

        for (; i + 4 <= count; i += 4)
        {
            const float32x4_t x = vld1q_f32 (src + i);
            peaks = vmaxnmq_f32 (peaks, vabsq_f32 (x));                // a NaN leaves the peak
            float32x4_t s = vmulq_f32 (x, scales);
            s = vbslq_f32 (vceqq_f32 (s, s), s, zeros);                 // NaN: 0
            s = vminq_f32 (vmaxq_f32 (s, lows), highs);
            vst1q_s32 (dest + i, vcvtnq_s32_f32 (s));
        }

        peak = vmaxnmvq_f32 (peaks);
       #endif

        for (; i < count; ++i)
        {
            const float a = std::abs (src[i]);
            peak = a > peak ? a : peak;
            float s = src[i] * scale;
            s = s == s ? s : 0.0f;
            s = s < lowest ? lowest : (s > highest ? highest : s);
            dest[i] = (juce::int32) std::nearbyint (s);
        }

        return peak;
    }

    // Little-endian samples of 2 or 3 bytes; four 24-bit samples are three
    // 32-bit words.
    void pack (const juce::int32* steps, juce::uint8* dest, int count, int bytesPerSample) noexcept
    {
        int i = 0;

        if (bytesPerSample == 3)
        {
            for (; i + 4 <= count; i += 4, dest += 12)
            {
                const auto a = (juce::uint32) steps[i] & 0xffffffu, b = (juce::uint32) steps[i + 1] & 0xffffffu;
                const auto c = (juce::uint32) steps[i + 2] & 0xffffffu, d = (juce::uint32) steps[i + 3] & 0xffffffu;
                const juce::uint32 words[] = { juce::ByteOrder::swapIfBigEndian (a | (b << 24)),
                                               juce::ByteOrder::swapIfBigEndian ((b >> 8) | (c << 16)),
                                               juce::ByteOrder::swapIfBigEndian ((c >> 16) | (d << 8)) };
                std::memcpy (dest, words, sizeof (words));
            }
        }

        for (; i < count; ++i, dest += bytesPerSample)
            for (int b = 0; b < bytesPerSample; ++b)
                dest[b] = (juce::uint8) ((juce::uint32) steps[i] >> (8 * b));
    }
}

float RecordingEngine::convertToFileBytes (const float* src, juce::uint8* dest, int count, int bits) noexcept
{
    jassert (bits == 16 || bits == 24);
    const int bytesPerSample = bits / 8;
    constexpr int stretch = 256;
    juce::int32 steps[stretch];
    float peak = 0.0f;

    for (int done = 0; done < count; done += stretch)
    {
        const int n = juce::jmin (stretch, count - done);
        peak = juce::jmax (peak, toSteps (src + done, steps, n, bits));
        pack (steps, dest + (size_t) done * (size_t) bytesPerSample, n, bytesPerSample);
    }

    return peak;
}
