#pragma once

#include "remote/RemoteHost.h"

#include <juce_events/juce_events.h>

#include <functional>
#include <memory>
#include <string>
#include <utility>
#include <vector>

namespace remote
{
    class PageServer;
    class OscServer;
    struct SharedState;
}

// The remote control of the recorder: the page for a phone (an HTTP server on
// threads of its own) and OSC (a thread of its own). Lives on the message
// thread, which publishes a status snapshot as the recorder's changes (the
// page's whole status on a timer only while a page looks); the server threads
// read it under a lock that only they and the message thread take, and post
// commands to the message thread, where they run the same code as the
// window's buttons. Status streams are capped, so a command always finds a
// thread to answer it; a datagram costs the message thread nothing but the
// command it carries, and at most one command of each kind waits there.
class RemoteController  : private juce::Timer
{
public:
    explicit RemoteController (RemoteHost& host);

    // The recorder the page and OSC command, for the panel's group controls.
    RemoteHost& getHost() noexcept          { return host; }
    ~RemoteController() override;

    static constexpr int defaultPagePort = 8080;
    static constexpr int defaultOscPort = 9000;
    static constexpr int statusIntervalMs = 80;
    // With no change, a status still goes out this often: a page that hears
    // nothing for a second knows it is not live.
    static constexpr juce::uint32 heartbeatMs = 400;

    // Status streams open at once; one more is answered 503.
    static constexpr int maxStatusStreams = 8;

    // Downloads of take files at once; one more is answered 503.
    static constexpr int maxDownloads = 4;

    // OSC markers on their way to the message thread at once; more are dropped.
    static constexpr int maxWaitingMarkers = 16;

    // Where the page may choose the recording folder: these folders and the
    // folders inside them. The settings may name others (remoteFolderPlaces).
    void setDefaultFolderPlaces (const juce::StringArray& places);

    // The page. Each returns an empty string, or why it could not be done.
    // Turning the page or OSC on or off is the user's choice, and saved as
    // such; a state nobody chose is never written into the settings.
    juce::String setPageEnabled (bool shouldBeOn);
    juce::String setPagePort (int port);
    bool isPageOn() const                   { return server != nullptr; }

    // Someone looks at the page: a status stream is open, or the status was
    // asked for within the last pageWatchedMs.
    bool isPageWatched() const;
    static constexpr juce::uint32 pageWatchedMs = 3000;
    int getPagePort() const                 { return pagePort; }
    void renewSecret();

    // The file that keeps the page's secret across starts (in the settings
    // folder, readable by its user only). A secret is made once, stored
    // there at once, and changed only by renewSecret().
    void setSecretFile (const juce::File& file);

    // Why the secret could not be stored (it then lasts until the program
    // ends), or empty.
    juce::String secretProblem() const      { return secretStoreProblem; }

    // The page's address on the local network (with the secret), or empty while off.
    juce::String pageAddress() const;

    // OSC: /veltra/record, /veltra/stop, /veltra/marker [label],
    // /veltra/status (answered to the sender).
    juce::String setOscEnabled (bool shouldBeOn);
    juce::String setOscPort (int port);
    bool isOscOn() const                    { return oscOn; }
    int getOscPort() const                  { return oscPort; }

    // The settings file's keys. An older settings file's secret is taken
    // over into the secret file when that has none.
    using Pairs = std::vector<std::pair<juce::String, juce::String>>;
    void loadSettings (const Pairs& pairs);   // starts what was saved as on
    void addSettings (Pairs& pairs);

    // With no window, a board is reached through its page: it is on,
    // whatever the window's choice, unless the user turned it off for a
    // board with no screen (the setting headlessPage=0, which only the user
    // writes, or offForRun: --no-page). OSC stays as the user chose it.
    // Returns why the page could not start, or empty.
    juce::String startWithoutWindow (bool offForRun);
    bool isPageOffWithoutWindow() const     { return pageOffWithoutWindow; }

    // The host calls this on the message thread whenever its status
    // changed, saying whether the take's state, time, dropouts or folders
    // did: OSC and the page's file routes take those at once; the rest
    // goes to a page when one looks.
    void statusChanged (bool takeChanged);

    // Called on the message thread when a page begins to look (asks for the
    // status after a time when none looked).
    std::function<void()> onPageLooks;

    // Called on the message thread after anything above changed.
    std::function<void()> onChange;

    // The first non-loopback IPv4 address of this machine, or 127.0.0.1.
    static juce::String localAddress();

private:
    void timerCallback() override;
    void publishStatus();
    void pageLooks();
    void updateTimer();
    void stopServer();
    juce::String startServer();
    void ensureSecret();
    void useSecret (const std::string& newSecret, bool store);
    void changed();
    void setFolderPlaces (const juce::StringArray& places);
    juce::String switchPage (bool shouldBeOn);
    juce::String switchOsc (bool shouldBeOn);

    RemoteHost& host;
    std::shared_ptr<remote::SharedState> shared;
    std::unique_ptr<remote::PageServer> server;
    int pagePort = defaultPagePort;
    std::string secret;
    juce::File secretFile;
    juce::String secretStoreProblem;
    juce::StringArray folderPlaces;
    bool folderPlacesStored = false;     // from the settings, not the defaults
    bool pageChosen = false, oscChosen = false;   // in the settings, or with a control
    bool pageOffWithoutWindow = false;            // headlessPage=0: kept as the user wrote it

    std::unique_ptr<remote::OscServer> osc;
    bool oscOn = false;
    int oscPort = defaultOscPort;

    JUCE_DECLARE_NON_COPYABLE_WITH_LEAK_DETECTOR (RemoteController)
};
