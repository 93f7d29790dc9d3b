#pragma once

#include <juce_core/juce_core.h>

#include <atomic>
#include <functional>
#include <memory>
#include <mutex>
#include <string>
#include <thread>
#include <vector>

namespace remote
{

// What /veltra/status answers, as the message thread last published it.
struct OscStatus
{
    std::string state = "stopped";      // "recording", "finalising" or "stopped"
    std::string elapsed = "00:00:00.0";
    int dropouts = -1;
};

// OSC over UDP on a thread of its own, which reads the socket (and so learns
// each datagram's sender), parses with oscpack, answers /veltra/status to the
// sender itself from that thread, and hands /veltra/record and /veltra/stop
// on. Nothing it receives reaches the message thread unless onCommand sends it.
class OscServer
{
public:
    enum class Command { record, stop, marker };

    // Where a datagram came from: a numeric address and a port.
    struct Sender
    {
        juce::String ip;
        int port = 0;
    };

    // Both are called on the OSC thread.
    OscServer (std::function<void (Command, const Sender&, const juce::String&)> onCommand, std::function<OscStatus()> status);
    ~OscServer();

    // False when the port cannot be bound.
    bool start (int port);
    void stop();
    bool isRunning() const      { return thread.joinable(); }

    // Sends a message of string arguments to a sender, from our own port.
    // Any thread; the address is numeric, so no name is resolved.
    void send (const Sender& to, const char* address, const std::vector<juce::String>& arguments);

private:
    void run();
    void handlePacket (const char* data, size_t size, const juce::String& senderIP, int senderPort);

    void write (const Sender& to, const void* data, int size);

    const std::function<void (Command, const Sender&, const juce::String&)> onCommand;
    const std::function<OscStatus()> status;

    std::unique_ptr<juce::DatagramSocket> socket;
    std::mutex writeMutex;      // DatagramSocket::write keeps the last address it sent to
    std::atomic<bool> stopping { false };
    std::thread thread;
};

} // namespace remote
