/*
 * veltra-click: a JACK client for the group's tests, on two output ports:
 *   out_1  a ramp that climbs by 1/1000 each frame and falls back every
 *          1000 frames (so a lost or doubled frame shows in a file);
 *   out_2  silence, and a full-scale click (+1.0) at the frame where the
 *          wall clock (CLOCK_REALTIME) crosses each whole second.
 *
 *   veltra-click [--name NAME] [--ready-file PATH] [--xrun-file PATH]
 *
 * A frame's time comes from JACK's cycle times (jack_get_cycle_times), which
 * jackd counts on its own clock; the wall clock's offset to it is read
 * against jack_get_time() in each cycle. Every xrun the server reports
 * bumps the number in the xrun file (it moves JACK's times: a test retries
 * a run that had one). SIGTERM or SIGINT: deactivate, close, exit 0.
 */
#define _POSIX_C_SOURCE 200809L

#include <jack/jack.h>

#include <signal.h>
#include <stdint.h>
#include <stdio.h>
#include <stdlib.h>
#include <string.h>
#include <time.h>

static jack_client_t* client;
static jack_port_t* ramp;
static jack_port_t* clicks;
static uint64_t frames = 0;              /* the process thread's */
static volatile sig_atomic_t stopRequested = 0;
static volatile int xruns = 0;
static const char* xrunFile = NULL;

static int64_t wallMicros (void)
{
    struct timespec t;
    clock_gettime (CLOCK_REALTIME, &t);
    return (int64_t) t.tv_sec * 1000000 + t.tv_nsec / 1000;
}

static int process (jack_nframes_t n, void* arg)
{
    (void) arg;
    jack_default_audio_sample_t* r = jack_port_get_buffer (ramp, n);
    jack_default_audio_sample_t* c = jack_port_get_buffer (clicks, n);
    jack_nframes_t currentFrames;
    jack_time_t currentUsecs, nextUsecs;
    float periodUsecs;

    for (jack_nframes_t i = 0; i < n; ++i)
    {
        r[i] = (float) ((int) ((frames + i) % 1000) - 500) / 1000.0f;
        c[i] = 0.0f;
    }

    frames += n;

    if (jack_get_cycle_times (client, &currentFrames, &currentUsecs, &nextUsecs, &periodUsecs) != 0)
        return 0;

    const int64_t offset = wallMicros () - (int64_t) jack_get_time ();
    const double step = (double) (nextUsecs - currentUsecs) / (double) n;
    const int64_t first = (int64_t) currentUsecs + offset;

    /* The first whole second at or after this cycle's first frame. */
    int64_t second = (first + 999999) / 1000000 * 1000000;
    double at = (double) (second - first) / step;

    if (at >= 0.0 && at < (double) n)
    {
        jack_nframes_t i = (jack_nframes_t) (at + 0.999999);   /* the first frame at or after it */

        if (i < n)
            c[i] = 1.0f;
    }

    return 0;
}

static int onXrun (void* arg)
{
    (void) arg;
    ++xruns;

    if (xrunFile != NULL)
    {
        FILE* f = fopen (xrunFile, "w");

        if (f != NULL)
        {
            fprintf (f, "%d\n", xruns);
            fclose (f);
        }
    }

    return 0;
}

static void onSignal (int s)
{
    (void) s;
    stopRequested = 1;
}

int main (int argc, char** argv)
{
    const char* name = "VeltraClick";
    const char* readyFile = NULL;

    for (int i = 1; i + 1 < argc; i += 2)
    {
        if (strcmp (argv[i], "--name") == 0)
            name = argv[i + 1];
        else if (strcmp (argv[i], "--ready-file") == 0)
            readyFile = argv[i + 1];
        else if (strcmp (argv[i], "--xrun-file") == 0)
            xrunFile = argv[i + 1];
    }

    client = jack_client_open (name, JackNoStartServer, NULL);

    if (client == NULL)
    {
        fprintf (stderr, "veltra-click: no JACK server\n");
        return 1;
    }

    ramp = jack_port_register (client, "out_1", JACK_DEFAULT_AUDIO_TYPE, JackPortIsOutput, 0);
    clicks = jack_port_register (client, "out_2", JACK_DEFAULT_AUDIO_TYPE, JackPortIsOutput, 0);
    jack_set_process_callback (client, process, NULL);
    jack_set_xrun_callback (client, onXrun, NULL);

    if (ramp == NULL || clicks == NULL || jack_activate (client) != 0)
    {
        fprintf (stderr, "veltra-click: cannot register its ports\n");
        return 1;
    }

    if (xrunFile != NULL)
    {
        FILE* f = fopen (xrunFile, "w");

        if (f != NULL)
        {
            fprintf (f, "0\n");
            fclose (f);
        }
    }

    if (readyFile != NULL)
    {
        FILE* f = fopen (readyFile, "w");

        if (f != NULL)
            fclose (f);
    }

    signal (SIGTERM, onSignal);
    signal (SIGINT, onSignal);

    const struct timespec tenth = { 0, 100000000 };

    while (! stopRequested)
        nanosleep (&tenth, NULL);

    jack_deactivate (client);
    jack_client_close (client);
    return 0;
}
