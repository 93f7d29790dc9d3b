#include "remote/RemoteOsc.h"

#include <cstring>

#include <osc/OscOutboundPacketStream.h>
#include <osc/OscReceivedElements.h>

namespace remote
{

namespace
{
    // Bundles inside bundles: deeper than this is ignored.
    constexpr int maxBundleDepth = 4;

    // Datagrams read in one go before the thread looks whether it must stop.
    constexpr int datagramsPerWake = 256;
}

OscServer::OscServer (std::function<void (Command, const Sender&, const juce::String&)> c, std::function<OscStatus()> s)
    : onCommand (std::move (c)), status (std::move (s))
{
}

OscServer::~OscServer()
{
    stop();
}

bool OscServer::start (int port)
{
    stop();

    auto s = std::make_unique<juce::DatagramSocket> (false);

    if (! s->bindToPort (port))
        return false;

    socket = std::move (s);
    stopping = false;
    thread = std::thread ([this] { run(); });
    return true;
}

void OscServer::stop()
{
    if (! thread.joinable())
        return;

    stopping = true;
    socket->shutdown();     // ends a wait for the next datagram at once
    thread.join();
    socket.reset();
}

void OscServer::run()
{
    // The largest datagram; oscpack reads it in place (heap memory is aligned for it).
    std::vector<char> buffer (65536);

    while (! stopping)
    {
        const int ready = socket->waitUntilReady (true, 200);

        if (ready < 0)
            break;

        for (int i = 0; ready > 0 && i < datagramsPerWake && ! stopping; ++i)
        {
            juce::String senderIP;
            int senderPort = 0;
            const int n = socket->read (buffer.data(), (int) buffer.size(), false, senderIP, senderPort);

            if (n <= 0)
                break;

            handlePacket (buffer.data(), (size_t) n, senderIP, senderPort);
        }
    }
}

void OscServer::handlePacket (const char* data, size_t size, const juce::String& senderIP, int senderPort)
{
    bool statusAsked = false;
    const Sender sender { senderIP, senderPort };

    std::function<void (const osc::ReceivedMessage&)> message = [&] (const osc::ReceivedMessage& m)
    {
        const std::string address = m.AddressPattern();

        if (address == "/veltra/record")
            onCommand (Command::record, sender, {});
        else if (address == "/veltra/stop")
            onCommand (Command::stop, sender, {});
        else if (address == "/veltra/marker")
        {
            // An optional label: the first argument, when it is a string.
            juce::String label;
            auto arg = m.ArgumentsBegin();

            if (arg != m.ArgumentsEnd() && arg->IsString())
            {
                const char* text = arg->AsStringUnchecked();
                const auto length = strnlen (text, 1000);

                if (juce::CharPointer_UTF8::isValidString (text, (int) length))
                    label = juce::String::fromUTF8 (text, (int) length);
            }

            onCommand (Command::marker, sender, label);
        }
        else if (address == "/veltra/status")
            statusAsked = true;     // any arguments are ignored
    };

    std::function<void (const osc::ReceivedBundle&, int)> bundle = [&] (const osc::ReceivedBundle& b, int depth)
    {
        for (auto e = b.ElementsBegin(); e != b.ElementsEnd(); ++e)
        {
            if (! e->IsBundle())
                message (osc::ReceivedMessage (*e));
            else if (depth < maxBundleDepth)
                bundle (osc::ReceivedBundle (*e), depth + 1);
        }
    };

    try
    {
        const osc::ReceivedPacket packet (data, size);

        if (packet.IsBundle())
            bundle (osc::ReceivedBundle (packet), 1);
        else
            message (osc::ReceivedMessage (packet));
    }
    catch (const osc::Exception&)
    {
        // Not OSC, or cut short: what was understood before still counts.
    }

    // The answer goes to the address and port the datagram came from, from
    // our own port; the address is numeric, so sending it resolves no name.
    if (statusAsked && senderPort > 0)
    {
        const auto st = status();
        char out[512];
        osc::OutboundPacketStream p (out, sizeof (out));

        try
        {
            p << osc::BeginMessage ("/veltra/status") << st.state.c_str() << st.elapsed.c_str()
              << (osc::int32) st.dropouts << osc::EndMessage;
        }
        catch (const osc::Exception&)
        {
            return;
        }

        write (sender, p.Data(), (int) p.Size());
    }
}

void OscServer::send (const Sender& to, const char* address, const std::vector<juce::String>& arguments)
{
    if (to.port <= 0 || ! thread.joinable())
        return;

    char out[2048];
    osc::OutboundPacketStream p (out, sizeof (out));

    try
    {
        p << osc::BeginMessage (address);

        for (auto& a : arguments)
            p << a.substring (0, 400).toRawUTF8();

        p << osc::EndMessage;
    }
    catch (const osc::Exception&)
    {
        return;
    }

    write (to, p.Data(), (int) p.Size());
}

void OscServer::write (const Sender& to, const void* data, int size)
{
    const std::lock_guard<std::mutex> lock (writeMutex);
    socket->write (to.ip, to.port, data, size);
}

} // namespace remote
