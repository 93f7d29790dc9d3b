#pragma once

// What the remote control's tests share: the recorder started with the page
// and OSC on fixed ports, clients of the page (HTTP, the browser's driver, a
// connection of the test's own) and an OSC peer, and checks of the takes.
#include "RecorderFixture.h"
#include "remote/RemoteController.h"
#include "logic/SettingsFormat.h"
#include "engine/TakeLog.h"
#include "TestPaths.h"

#include <httplib.h>
#include <osc/OscOutboundPacketStream.h>
#include <osc/OscReceivedElements.h>

#include <atomic>
#include <climits>
#include <csignal>
#include <cstdlib>
#include <future>
#include <thread>

namespace remotecontrol
{
    using namespace e2e;

    constexpr int pagePort = 18471;
    constexpr int oscPort = 19471;

    // True once some process listens on the UDP port (any address).
    inline bool udpPortBound (int port)
    {
        const auto suffix = ":" + juce::String::toHexString (port).toUpperCase().paddedLeft ('0', 4);

        for (auto* table : { "/proc/net/udp", "/proc/net/udp6" })
            for (const auto& line : juce::StringArray::fromLines (juce::File (table).loadFileAsString()))
            {
                const auto local = juce::StringArray::fromTokens (line.trim(), " ", "")[1];

                if (local.endsWith (suffix))
                    return true;
            }

        return false;
    }
    const std::string secret = "0123456789abcdef0123456789abcdef";
    const juce::String prefix = "Take";

    inline juce::File pageDriver()   { return juce::File (testpaths::pageDriver); }

    // A settings file as "Save global settings" writes it: the JACK test
    // device (or another), the given ticks, the page and OSC on, and any
    // other keys.
    inline void writeSettings (const AppHome& home, const juce::String& ticked, bool page, bool osc,
                        const juce::String& device = jackTestDevice, const settings::Pairs& more = {})
    {
        const auto devices = listInputDevices (home);
        const int id = devices.indexOf (device) + 1;
        ASSERT_GT (id, 0) << device << " is not in the list: " << devices.joinIntoString (", ");

        settings::Pairs pairs {
            { "prefix", prefix },
            { "recordingFolder", home.recordingFolder().getFullPathName() },
            { "devicePosition", juce::String (id) },
            { "sampleRate", juce::String (jackSampleRate) },
            { "bitsPerSample", "16" },
            { "device", device },
            { "tickedInputs", ticked },
            { "remotePage", page ? "1" : "0" },
            { "remotePort", juce::String (pagePort) },
            { "remoteSecret", juce::String (secret) },
            { "oscEnabled", osc ? "1" : "0" },
            { "oscPort", juce::String (oscPort) } };

        pairs.insert (pairs.end(), more.begin(), more.end());
        ASSERT_TRUE (settings::writeFile (home.settingsFile(), pairs));
    }

    inline std::string pagePath (const std::string& rest = {})   { return "/r/" + secret + "/" + rest; }

    inline juce::File takeFile (const AppHome& home, const juce::String& folder, int ch)
    {
        // A later take's files are named after its folder: <prefix>-2_01.wav.
        const auto name = folder.fromLastOccurrenceOf ("/", false, false);
        const auto stem = name == prefix ? prefix : name + "_";
        return home.recordingFolder().getChildFile (folder)
                   .getChildFile (stem + juce::String (ch + 1).paddedLeft ('0', 2) + ".wav");
    }

    inline bool finalised (const juce::File& f)   { return f.existsAsFile() && inspectWav (f).finalised; }

    inline httplib::Client client()
    {
        httplib::Client c ("127.0.0.1", pagePort);
        c.set_connection_timeout (5);
        c.set_read_timeout (10);
        return c;
    }

    inline bool pageAnswers()
    {
        auto c = client();
        auto r = c.Get (pagePath ("status"));
        return r && r->status == 200;
    }

    // The page's status now, or a void var when it does not answer.
    inline juce::var pageStatus()
    {
        auto c = client();
        auto r = c.Get (pagePath ("status"));
        return r && r->status == 200 ? juce::JSON::parse (juce::String (r->body)) : juce::var();
    }

    // A command from the page as its script sends it; its answer, or a void
    // var when there is none.
    inline juce::var postCommand (const std::string& command, const httplib::Params& params = {})
    {
        auto c = client();
        auto res = c.Post (pagePath (command), params);
        return res ? juce::JSON::parse (juce::String (res->body)) : juce::var();
    }

    inline juce::var getJson (const std::string& what)
    {
        auto c = client();
        auto res = c.Get (pagePath (what));
        return res ? juce::JSON::parse (juce::String (res->body)) : juce::var();
    }

    // True once the page lists every take as done (none records, none closes its files).
    inline bool takesAreDone()
    {
        const auto takes = getJson ("takes")["takes"];

        for (int i = 0; i < takes.size(); ++i)
            if (takes[i]["state"].toString() != "done")
                return false;

        return takes.size() > 0;
    }

    inline juce::String settingOf (const juce::File& settingsFile, const juce::String& key)
    {
        for (auto& [k, value] : settings::readFile (settingsFile))
            if (k == key)
                return value;

        return "(not saved)";
    }

    inline juce::String realPathOf (const juce::File& f)
    {
        char resolved[PATH_MAX];
        return ::realpath (f.getFullPathName().toRawUTF8(), resolved) != nullptr ? juce::String (resolved) : juce::String();
    }

    //==============================================================================
    // A connection of the test's own to the page, for requests as a client
    // writes them byte by byte.
    struct PageConnection
    {
        juce::StreamingSocket socket;

        bool open()                          { return socket.connect ("127.0.0.1", pagePort, 5000); }
        bool send (const std::string& s)     { return socket.write (s.data(), (int) s.size()) == (int) s.size(); }

        // What arrives until `marker` does, the server closes, or timeoutMs pass.
        std::string readUntil (const std::string& marker, int timeoutMs)
        {
            std::string got;
            const auto end = juce::Time::getMillisecondCounter() + (juce::uint32) timeoutMs;
            char buffer[4096];

            while ((marker.empty() || got.find (marker) == std::string::npos) && juce::Time::getMillisecondCounter() < end)
            {
                const int ready = socket.waitUntilReady (true, 100);

                if (ready < 0)
                    break;

                if (ready == 0)
                    continue;

                const int n = socket.read (buffer, (int) sizeof (buffer), false);

                if (n <= 0)
                    break;      // closed

                got.append (buffer, (size_t) n);
            }

            return got;
        }

        // The status code of the answer (0: none within timeoutMs).
        int status (int timeoutMs)
        {
            const auto head = readUntil ("\r\n", timeoutMs);
            return head.rfind ("HTTP/1.1 ", 0) == 0 ? std::atoi (head.c_str() + 9) : 0;
        }
    };

    //==============================================================================
    // A UDP socket of the test's own that speaks OSC (oscpack builds and reads the packets).
    struct OscPeer
    {
        struct Message
        {
            std::string address;
            juce::StringArray arguments;
            juce::String senderIP;
            int senderPort = 0;
        };

        juce::DatagramSocket socket;

        OscPeer()               { EXPECT_TRUE (socket.bindToPort (0, "127.0.0.1")); }
        int port() const        { return socket.getBoundPort(); }

        bool sendRaw (const void* data, size_t size)
        {
            return socket.write ("127.0.0.1", oscPort, data, (int) size) == (int) size;
        }

        bool send (const char* address, const std::function<void (osc::OutboundPacketStream&)>& arguments = {})
        {
            char buffer[1024];
            osc::OutboundPacketStream p (buffer, sizeof (buffer));
            p << osc::BeginMessage (address);

            if (arguments)
                arguments (p);

            p << osc::EndMessage;
            return sendRaw (p.Data(), p.Size());
        }

        // The next OSC message that arrives within timeoutMs.
        std::optional<Message> receive (int timeoutMs)
        {
            if (socket.waitUntilReady (true, timeoutMs) != 1)
                return std::nullopt;

            alignas (8) char buffer[4096];
            Message m;
            const int n = socket.read (buffer, (int) sizeof (buffer), false, m.senderIP, m.senderPort);

            try
            {
                const osc::ReceivedMessage message (osc::ReceivedPacket (buffer, (size_t) std::max (n, 0)));
                m.address = message.AddressPattern();

                for (auto a = message.ArgumentsBegin(); a != message.ArgumentsEnd(); ++a)
                    m.arguments.add (a->IsString() ? juce::String (a->AsString())
                                                   : a->IsInt32() ? juce::String (a->AsInt32()) : juce::String ("?"));
            }
            catch (const osc::Exception& e)
            {
                ADD_FAILURE() << "not an OSC message: " << e.what();
                return std::nullopt;
            }

            return m;
        }
    };

    class RemoteControlTest  : public RecorderTest
    {
    protected:
        // The recorder with its window, or as a board with no screen runs it
        // (--headless, with a log of its own, returned to the test).
        std::unique_ptr<App> startWithOrWithoutWindow (AppHome& home, bool headless)
        {
            if (! headless)
            {
                EXPECT_TRUE (startRecorder (home).hasWindow());
                return nullptr;
            }

            const auto env = home.bareEnvironment();
            return std::make_unique<App> (home, resultsFolder().getChildFile (currentTestName() + "-headless.log"),
                                          appExecutable(), juce::StringArray { "--headless" }, &env);
        }

        // Every sample of each ticked channel's file is the test signal of that
        // channel, but for as many periods damaged by the JACK server's xruns as
        // it logged during the test and the machine's load explains.
        void expectSignal (const AppHome& home, const juce::String& folder, std::initializer_list<int> channels,
                           double minSeconds) const
        {
            for (int ch : channels)
            {
                const auto f = takeFile (home, folder, ch);
                ASSERT_TRUE (waitUntil ([&] { return finalised (f); }, 15000, 50)) << f.getFullPathName() << " not finalised";
                const auto check = checkRecordedSignal (f, ch, xruns.explainedByLoad());
                EXPECT_TRUE (check.problem.isEmpty()) << f.getFullPathName() << ": " << check.problem;
                EXPECT_GE ((double) check.frames, minSeconds * jackSampleRate) << f.getFullPathName();
            }
        }

        // The xruns the JACK test server logs while the test runs.
        const JackXruns xruns;

        Recorder& startWith (const juce::String& ticked, bool page, bool osc)
        {
            auto& home = newHome();
            writeSettings (home, ticked, page, osc);
            auto& r = startRecorder (home);

            if (page)
            {
                EXPECT_TRUE (waitUntil (pageAnswers, 10000, 100)) << "the page does not answer on port " << pagePort;
            }

            return r;
        }

        CommandResult runPage (const juce::String& scenario, const juce::String& ticked, const juce::StringArray& more = {})
        {
            const auto url = "http://127.0.0.1:" + juce::String (pagePort) + juce::String (pagePath());
            juce::StringArray args { "/usr/bin/python3", pageDriver().getFullPathName(), url,
                                     resultsFolder().getFullPathName(), scenario, ticked };
            args.addArray (more);
            return runCommand (args, 120000);
        }
    };
}
