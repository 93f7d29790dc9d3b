#include "engine/BroadcastWavWriter.h"

#include <algorithm>
#include <cstring>

namespace bwf
{
namespace
{
    // Room for ds64 in a RIFF file: JUCE's WAV files keep the same, and
    // WavRepair turns it into ds64 when a file it mends passes 4 GiB.
    constexpr int padLength = 52;
    constexpr int ds64Length = 28;
}

Writer::Writer (juce::OutputStream* out, const Stamp& fileStamp)
    : juce::AudioFormatWriter (out, "Broadcast WAV", fileStamp.sampleRate, 1, (unsigned int) fileStamp.bitsPerSample),
      stamp (fileStamp),
      bext (bextChunk (fileStamp))
{
    jassert (stamp.bitsPerSample == 16 || stamp.bitsPerSample == 24);

    // Spaces after the root element are room for a later text (see updateIxml()).
    const auto text = ixmlText (stamp);
    ixml.append (text.toRawUTF8(), text.getNumBytesAsUTF8());
    ixml.ensureSize (ixml.getSize() + ixmlRoom, false);
    std::fill (static_cast<char*> (ixml.getData()) + text.getNumBytesAsUTF8(), static_cast<char*> (ixml.getData()) + ixml.getSize(), ' ');

    headerPosition = out->getPosition();
    writeHeader();
    headerSize = out->getPosition() - headerPosition;
}

Writer::~Writer()
{
    writeHeader();
}

bool Writer::setMeasuredRate (const juce::String& measuredRate)
{
    auto updated = stamp;
    updated.measuredRate = measuredRate;
    const auto text = ixmlText (updated);
    const auto bytes = text.getNumBytesAsUTF8();

    if (bytes > ixml.getSize())
        return false;

    auto* data = static_cast<char*> (ixml.getData());
    std::memcpy (data, text.toRawUTF8(), bytes);
    std::fill (data + bytes, data + ixml.getSize(), ' ');
    stamp = updated;
    headerChanged = true;
    return true;
}

bool Writer::write (const int** samples, int numSamples)
{
    if (writeFailed)
        return false;

    const int bytesPerSample = (int) bitsPerSample / 8;
    const auto bytes = (size_t) numSamples * (size_t) bytesPerSample;
    block.ensureSize (bytes, false);
    auto* d = static_cast<juce::uint8*> (block.getData());
    const int* src = samples[0];

    // As JUCE's 16- and 24-bit little-endian samples take a 32-bit integer.
    if (bytesPerSample == 2)
    {
        for (int i = 0; i < numSamples; ++i, d += 2)
        {
            const auto v = (juce::uint32) (src[i] >> 16);
            d[0] = (juce::uint8) v;
            d[1] = (juce::uint8) (v >> 8);
        }
    }
    else
    {
        for (int i = 0; i < numSamples; ++i, d += 3)
        {
            const auto v = (juce::uint32) (src[i] >> 8);
            d[0] = (juce::uint8) v;
            d[1] = (juce::uint8) (v >> 8);
            d[2] = (juce::uint8) (v >> 16);
        }
    }

    return writeFileBytes (block.getData(), numSamples);
}

bool Writer::writeFileBytes (const void* data, int numSamples)
{
    if (writeFailed)
        return false;

    const auto bytes = (size_t) numSamples * (size_t) (bitsPerSample / 8);

    if (! output->write (data, bytes))
    {
        // A full disk: the header still says what reached the file.
        writeHeader();
        writeFailed = true;
        return false;
    }

    dataBytes += bytes;
    frames += (juce::uint64) numSamples;
    return true;
}

// Once a second while the take runs: only the two sizes change (the RIFF
// size and the data chunk's), so only they are written, and the pages of the
// header that hold neither stay clean (each page written again after a sync
// reaches the card again). The whole header when its texts or its kind
// (RIFF or RF64) changed.
bool Writer::flush()
{
    const auto end = output->getPosition();

    if (headerChanged || isRf64())
    {
        writeHeader();
        headerChanged = false;
    }
    else
    {
        writeSizes();
    }

    return output->setPosition (end);
}

juce::uint64 Writer::riffSize() const noexcept
{
    return (juce::uint64) (4 + 8 + padLength + 8 + 16 + 8 + bext.getSize() + 8 + ixml.getSize() + 8)
           + dataBytes + (dataBytes & 1);
}

void Writer::writeSizes()
{
    if ((dataBytes & 1) != 0)   // a data chunk of odd length is followed by a pad byte
        output->writeByte (0);

    if (output->setPosition (headerPosition + 4))
        output->writeInt ((int) (juce::uint32) riffSize());

    if (output->setPosition (headerPosition + headerSize - 4))
        output->writeInt ((int) (juce::uint32) dataBytes);
}

void Writer::writeHeader()
{
    if ((dataBytes & 1) != 0)   // a data chunk of odd length is followed by a pad byte
        output->writeByte (0);

    if (output->getPosition() != headerPosition && ! output->setPosition (headerPosition))
        return;

    const int bytesPerFrame = (int) bitsPerSample / 8;
    const auto riffSize = this->riffSize();
    const bool rf64 = riffSize > 0xffffffffULL;
    wroteRf64 = rf64;

    output->write (rf64 ? "RF64" : "RIFF", 4);
    output->writeInt (rf64 ? -1 : (int) (juce::uint32) riffSize);
    output->write ("WAVE", 4);

    if (rf64)
    {
        output->write ("ds64", 4);
        output->writeInt (ds64Length);
        output->writeInt64 ((juce::int64) riffSize);
        output->writeInt64 ((juce::int64) dataBytes);
        output->writeInt64 ((juce::int64) frames);
        output->writeInt (0);   // no table
        output->write ("JUNK", 4);
        output->writeInt (padLength - ds64Length - 8);
        output->writeRepeatedByte (0, (size_t) (padLength - ds64Length - 8));
    }
    else
    {
        output->write ("JUNK", 4);
        output->writeInt (padLength);
        output->writeRepeatedByte (0, padLength);
    }

    output->write ("fmt ", 4);
    output->writeInt (16);
    output->writeShort (1);    // PCM
    output->writeShort (1);    // mono
    output->writeInt ((int) sampleRate);
    output->writeInt ((int) sampleRate * bytesPerFrame);
    output->writeShort ((short) bytesPerFrame);
    output->writeShort ((short) bitsPerSample);

    output->write ("bext", 4);
    output->writeInt ((int) bext.getSize());
    output->write (bext.getData(), bext.getSize());

    output->write ("iXML", 4);
    output->writeInt ((int) ixml.getSize());
    output->write (ixml.getData(), ixml.getSize());

    output->write ("data", 4);
    output->writeInt (rf64 ? -1 : (int) (juce::uint32) dataBytes);
}
}
