#pragma once

#include <juce_core/juce_core.h>

#include <atomic>
#include <functional>
#include <memory>
#include <string>
#include <thread>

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
    enum class Command { record, stop };

    // Both are called on the OSC thread.
    OscServer (std::function<void (Command)> onCommand, std::function<OscStatus()> status);
    ~OscServer();

    // False when the port cannot be bound.
    bool start (int port);
    void stop();
    bool isRunning() const      { return thread.joinable(); }

private:
    void run();
    void handlePacket (const char* data, size_t size, const juce::String& senderIP, int senderPort);

    const std::function<void (Command)> onCommand;
    const std::function<OscStatus()> status;

    std::unique_ptr<juce::DatagramSocket> socket;
    std::atomic<bool> stopping { false };
    std::thread thread;
};

} // namespace remote
