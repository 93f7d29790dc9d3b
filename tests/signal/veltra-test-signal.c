/*
 * veltra-test-signal: a JACK client that plays the test signal of
 * TestSignal.h on N output ports "out_1" .. "out_N".
 *
 *   veltra-test-signal [--name NAME] [--channels N] [--ready-file PATH] [--music]
 *
 * --music plays, instead of the test signal, noise whose level moves as
 * music does (for CPU benchmarks; see musicBlock below): not for sample checks.
 * --overs adds to the test signal one sample at full scale (+1.0) a second
 * on every channel, at the frames that are whole multiples of the rate.
 * The server is the one named by JACK_DEFAULT_SERVER (libjack reads it);
 * the client never starts a server. Once the ports are registered and the
 * client is active, PATH is created so scripts can wait for it.
 * SIGTERM or SIGINT: deactivate, close, exit 0.
 */
#define _POSIX_C_SOURCE 200809L

#include "TestSignal.h"

#include <jack/jack.h>

#include <errno.h>
#include <fcntl.h>
#include <signal.h>
#include <stdio.h>
#include <stdlib.h>
#include <string.h>
#include <unistd.h>

static jack_port_t* ports[VELTRA_TS_MAX_CHANNELS];
static int numChannels = 4;
static uint64_t frameCounter = 0;          /* touched by the process thread only */
static volatile sig_atomic_t serverGone = 0;
static int oversMode = 0;                  /* --overs */
static uint64_t oversEvery = 0;            /* frames between two overs, 0: none */

/* --music: per channel, notes of noise that start at a random level between
   -60 and 0 dBFS and decay by about 60 dB a second, a new note every 100 to
   600 ms, so that every meter moves all the time, each its own way. */
static int musicMode = 0;
static uint32_t musicNoise[VELTRA_TS_MAX_CHANNELS];
static float musicLevel[VELTRA_TS_MAX_CHANNELS];
static uint32_t musicNextNote[VELTRA_TS_MAX_CHANNELS];
static float musicDecay = 0.9998f;
static uint32_t musicRate = 48000;

static uint32_t musicRandom (int ch)
{
    uint32_t x = musicNoise[ch];          /* xorshift32 */
    x ^= x << 13;
    x ^= x >> 17;
    x ^= x << 5;
    musicNoise[ch] = x;
    return x;
}

static void musicBlock (int ch, float* out, jack_nframes_t nframes)
{
    for (jack_nframes_t i = 0; i < nframes; ++i)
    {
        if (musicNextNote[ch] == 0)
        {
            const uint32_t r = musicRandom (ch);
            /* level u^3, u in [0.1, 1): about -60..0 dBFS, kept below full scale */
            const float u = 0.1f + 0.9f * (float) (r >> 8) / 16777216.0f;
            musicLevel[ch] = 0.95f * u * u * u;
            musicNextNote[ch] = musicRate / 10 + (musicRandom (ch) % (musicRate / 2));
        }

        --musicNextNote[ch];
        const float noise = (float) (int32_t) musicRandom (ch) / 2147483648.0f;
        out[i] = musicLevel[ch] * noise;
        musicLevel[ch] *= musicDecay;
    }
}

static int process (jack_nframes_t nframes, void* arg)
{
    (void) arg;

    for (int ch = 0; ch < numChannels; ++ch)
    {
        float* out = (float*) jack_port_get_buffer (ports[ch], nframes);

        if (out == NULL)
            continue;

        if (musicMode)
        {
            musicBlock (ch, out, nframes);
            continue;
        }

        for (jack_nframes_t i = 0; i < nframes; ++i)
            out[i] = veltra_ts_value (ch, frameCounter + i);

        if (oversEvery != 0)
        {
            const uint64_t next = (oversEvery - frameCounter % oversEvery) % oversEvery;

            if (next < nframes)
                out[next] = 1.0f;
        }
    }

    frameCounter += nframes;
    return 0;
}

static void onShutdown (void* arg)
{
    (void) arg;
    serverGone = 1;
    kill (getpid(), SIGTERM);   /* wakes sigwait() in main */
}

static void usage (const char* self)
{
    fprintf (stderr, "usage: %s [--name NAME] [--channels 1..%d] [--ready-file PATH] [--music]\n",
             self, VELTRA_TS_MAX_CHANNELS);
}

static int touchFile (const char* path)
{
    int fd = open (path, O_WRONLY | O_CREAT | O_TRUNC | O_CLOEXEC, 0644);

    if (fd < 0)
        return -1;

    char text[32];
    int len = snprintf (text, sizeof text, "%ld\n", (long) getpid());
    ssize_t written = write (fd, text, (size_t) len);
    close (fd);
    return written == len ? 0 : -1;
}

int main (int argc, char** argv)
{
    const char* name = "VeltraTestSignal";
    const char* readyFile = NULL;

    for (int i = 1; i < argc; i += 2)
    {
        const char* arg = argv[i];
        const char* next = i + 1 < argc ? argv[i + 1] : NULL;

        if (strcmp (arg, "--help") == 0 || strcmp (arg, "-h") == 0)
        {
            usage (argv[0]);
            return 0;
        }

        if (strcmp (arg, "--overs") == 0)
        {
            oversMode = 1;
            --i;   /* takes no value */
            continue;
        }

        if (strcmp (arg, "--music") == 0)
        {
            musicMode = 1;
            --i;   /* takes no value */
            continue;
        }

        if (next == NULL)
        {
            usage (argv[0]);
            return 2;
        }

        if (strcmp (arg, "--name") == 0)
        {
            name = next;
        }
        else if (strcmp (arg, "--channels") == 0)
        {
            char* end = NULL;
            long n = strtol (next, &end, 10);

            if (end == next || *end != '\0' || n < 1 || n > VELTRA_TS_MAX_CHANNELS)
            {
                fprintf (stderr, "veltra-test-signal: bad channel count '%s'\n", next);
                return 2;
            }

            numChannels = (int) n;
        }
        else if (strcmp (arg, "--ready-file") == 0)
        {
            readyFile = next;
        }
        else
        {
            usage (argv[0]);
            return 2;
        }
    }

    /* Block the stop signals before libjack starts its threads, so that they
       inherit the mask and only sigwait() below sees them. */
    sigset_t stopSignals;
    sigemptyset (&stopSignals);
    sigaddset (&stopSignals, SIGTERM);
    sigaddset (&stopSignals, SIGINT);
    sigaddset (&stopSignals, SIGHUP);
    pthread_sigmask (SIG_BLOCK, &stopSignals, NULL);

    jack_status_t status = 0;
    jack_client_t* client = jack_client_open (name, JackNoStartServer | JackUseExactName, &status);

    if (client == NULL)
    {
        fprintf (stderr, "veltra-test-signal: cannot open JACK client '%s' (status 0x%x)\n",
                 name, (unsigned) status);
        return 1;
    }

    for (int ch = 0; ch < numChannels; ++ch)
    {
        char portName[32];
        snprintf (portName, sizeof portName, "out_%d", ch + 1);
        ports[ch] = jack_port_register (client, portName, JACK_DEFAULT_AUDIO_TYPE, JackPortIsOutput, 0);

        if (ports[ch] == NULL)
        {
            fprintf (stderr, "veltra-test-signal: cannot register port %s\n", portName);
            jack_client_close (client);
            return 1;
        }
    }

    musicRate = jack_get_sample_rate (client);
    musicDecay = 1.0f - 6.9f / (float) musicRate;   /* about exp (-ln 1000 / rate): -60 dB a second */

    for (int ch = 0; ch < numChannels; ++ch)
        musicNoise[ch] = 0x9e3779b9u * (uint32_t) (ch + 1);

    if (oversMode)
        oversEvery = jack_get_sample_rate (client);

    jack_set_process_callback (client, process, NULL);
    jack_on_shutdown (client, onShutdown, NULL);

    if (jack_activate (client) != 0)
    {
        fprintf (stderr, "veltra-test-signal: cannot activate client\n");
        jack_client_close (client);
        return 1;
    }

    if (readyFile != NULL && touchFile (readyFile) != 0)
    {
        fprintf (stderr, "veltra-test-signal: cannot write %s: %s\n", readyFile, strerror (errno));
        jack_deactivate (client);
        jack_client_close (client);
        return 1;
    }

    fprintf (stderr, "veltra-test-signal: '%s' running with %d channels at %u Hz\n",
             jack_get_client_name (client), numChannels, (unsigned) jack_get_sample_rate (client));

    int sig = 0;

    while (sigwait (&stopSignals, &sig) != 0)
        ;

    if (serverGone)
    {
        fprintf (stderr, "veltra-test-signal: JACK server went away\n");
        jack_client_close (client);
        return 1;
    }

    jack_deactivate (client);
    jack_client_close (client);
    return 0;
}
