"""Reads what the group's tests check in a take's files: the samples of a
mono PCM WAV (16 or 24 bit) as floats, and its bext time reference."""

import struct


def read(path):
    """(samples, rate, time_reference) of a mono WAV."""
    with open(path, "rb") as f:
        data = f.read()
    if data[:4] != b"RIFF" or data[8:12] != b"WAVE":
        raise ValueError("%s is not a WAV file" % path)
    pos, rate, bits, reference, samples = 12, 0, 0, None, None
    while pos + 8 <= len(data):
        cid, size = data[pos:pos + 4], struct.unpack_from("<I", data, pos + 4)[0]
        body = data[pos + 8:pos + 8 + size]
        if cid == b"fmt ":
            channels, rate = struct.unpack_from("<HI", body, 2)
            bits = struct.unpack_from("<H", body, 14)[0]
            if channels != 1:
                raise ValueError("%s has %d channels" % (path, channels))
        elif cid == b"bext":
            low, high = struct.unpack_from("<II", body, 338)
            reference = low + (high << 32)
        elif cid == b"data":
            width = bits // 8
            n = len(body) // width
            if bits == 16:
                samples = [v / 32768.0 for v in struct.unpack("<%dh" % n, body[:n * 2])]
            elif bits == 24:
                samples = []
                for i in range(n):
                    v = int.from_bytes(body[i * 3:i * 3 + 3], "little", signed=True)
                    samples.append(v / 8388608.0)
            else:
                raise ValueError("%s has %d bits" % (path, bits))
        pos += 8 + size + (size & 1)
    return samples, rate, reference


def ramp_breaks(samples):
    """Where the ramp of the click client does not go on by one step: the
    indices of samples that do not follow the one before."""
    breaks = []
    for i in range(1, len(samples)):
        step = samples[i] - samples[i - 1]
        if abs(step - 0.001) > 2e-6 and abs(step + 0.999) > 2e-6:
            breaks.append(i)
    return breaks


def clicks(samples):
    return [i for i, v in enumerate(samples) if v > 0.99]
