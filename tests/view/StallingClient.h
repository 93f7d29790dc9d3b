#pragma once

#include <jack/jack.h>

#include <array>
#include <atomic>
#include <chrono>
#include <string>
#include <thread>

// A JACK client that, when asked, takes far longer than a period in its
// process callback: the server cannot deliver that cycle in time (an xrun).
//
// Given a test-signal client, it also listens to its first channels and
// keeps what they played at the first frame of each cycle it stalled: the
// place of that cycle in a recording of the same channels.
class StallingClient
{
public:
    static constexpr int maxChannels = 4;
    static constexpr int maxStalls = 16;

    explicit StallingClient (const std::string& signalClient = {}, int channels = 0)
        : numChannels (signalClient.empty() ? 0 : std::min (channels, maxChannels))
    {
        client = jack_client_open ("VeltraStall", JackNoStartServer, nullptr);

        if (client == nullptr)
            return;

        for (int ch = 0; ch < numChannels; ++ch)
            ports[(size_t) ch] = jack_port_register (client, ("in_" + std::to_string (ch + 1)).c_str(),
                                                     JACK_DEFAULT_AUDIO_TYPE, JackPortIsInput, 0);

        jack_set_process_callback (client, process, this);
        jack_activate (client);

        for (int ch = 0; ch < numChannels; ++ch)
            jack_connect (client, (signalClient + ":out_" + std::to_string (ch + 1)).c_str(), jack_port_name (ports[(size_t) ch]));
    }

    ~StallingClient()
    {
        if (client != nullptr)
            jack_client_close (client);
    }

    StallingClient (const StallingClient&) = delete;
    StallingClient& operator= (const StallingClient&) = delete;

    std::atomic<int> stallsLeft { 0 };
    jack_client_t* client = nullptr;

    // Per stalled cycle: the first sample of each channel listened to.
    std::array<std::array<float, maxChannels>, maxStalls> stalledAt {};
    std::atomic<int> stalled { 0 };

private:
    static int process (jack_nframes_t frames, void* arg)
    {
        auto* self = static_cast<StallingClient*> (arg);

        if (self->stallsLeft.load() > 0)
        {
            const int n = self->stalled.load();

            if (n < maxStalls && frames > 0)
            {
                for (int ch = 0; ch < self->numChannels; ++ch)
                    self->stalledAt[(size_t) n][(size_t) ch] = static_cast<const float*> (jack_port_get_buffer (self->ports[(size_t) ch], frames))[0];

                self->stalled.store (n + 1);
            }

            --self->stallsLeft;
            std::this_thread::sleep_for (std::chrono::milliseconds (80));
        }

        return 0;
    }

    int numChannels = 0;
    std::array<jack_port_t*, maxChannels> ports {};
};
