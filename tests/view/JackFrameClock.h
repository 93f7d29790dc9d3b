#pragma once

#include <jack/jack.h>

// The test JACK server's own clock, in frames, read through a client of its
// own with no ports. A device's audio runs on it: on a loaded machine the
// test server, which has no real-time priority, may deliver fewer frames
// than the wall clock says, so the length of a take is measured on this.
struct JackFrameClock
{
    JackFrameClock()    { client = jack_client_open ("VeltraFrameClock", JackNoStartServer, nullptr); }
    ~JackFrameClock()   { if (client != nullptr) jack_client_close (client); }

    JackFrameClock (const JackFrameClock&) = delete;
    JackFrameClock& operator= (const JackFrameClock&) = delete;

    bool isOpen() const             { return client != nullptr; }

    // The server's frame count now (it wraps after a day at 48 kHz; the
    // difference of two readings does not mind).
    jack_nframes_t now() const      { return jack_frame_time (client); }

    // Seconds at the given rate from one reading to another.
    static double secondsBetween (jack_nframes_t from, jack_nframes_t to, double rate)
    {
        return (double) (jack_nframes_t) (to - from) / rate;
    }

    jack_client_t* client = nullptr;
};
