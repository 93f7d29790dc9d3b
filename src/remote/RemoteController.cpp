#include "remote/RemoteController.h"
#include "remote/PageRoutes.h"
#include "remote/RemoteSecurity.h"

//==============================================================================
RemoteController::RemoteController (RemoteHost& h)
    : host (h), shared (std::make_shared<remote::SharedState>())
{
    shared->host = &host;
    shared->readerCame = [this] { pageLooks(); };
}

RemoteController::~RemoteController()
{
    stopTimer();
    shared->pageFollowed = false;
    shared->oscServer = nullptr;
    osc.reset();
    stopServer();
    shared->host = nullptr;
    shared->readerCame = nullptr;
}

juce::String RemoteController::localAddress()
{
    juce::Array<juce::IPAddress> addresses;
    juce::IPAddress::findAllAddresses (addresses, false);

    for (auto& a : addresses)
        if (a.isIPv6 == false && a != juce::IPAddress::local() && ! a.isNull())
            return a.toString();

    return "127.0.0.1";
}

void RemoteController::setSecretFile (const juce::File& file)
{
    secretFile = file;

    if (const auto kept = remote::readSecretFile (file.getFullPathName().toStdString()); ! kept.empty())
        useSecret (kept, false);
}

// The secret from now on; stored at once when it is new.
void RemoteController::useSecret (const std::string& newSecret, bool store)
{
    secret = newSecret;
    {
        const std::lock_guard<std::mutex> lock (shared->mutex);
        shared->secret = secret;
    }

    if (store && secretFile != juce::File() && remote::isWellFormedSecret (secret))
        secretStoreProblem = juce::String (remote::writeSecretFile (secretFile.getFullPathName().toStdString(), secret));
}

void RemoteController::ensureSecret()
{
    if (! remote::isWellFormedSecret (secret))
        useSecret (remote::makeSecret(), true);
}

void RemoteController::renewSecret()
{
    useSecret (remote::makeSecret(), true);

    // Pages opened with the old secret lose their status stream.
    if (shared->streams != nullptr)
        shared->streams->endAll();

    changed();
}

juce::String RemoteController::pageAddress() const
{
    if (! isPageOn())
        return {};

    return "http://" + localAddress() + ":" + juce::String (pagePort) + "/r/" + juce::String (secret) + "/";
}

void RemoteController::setDefaultFolderPlaces (const juce::StringArray& places)
{
    if (! folderPlacesStored)
        setFolderPlaces (places);
}

void RemoteController::setFolderPlaces (const juce::StringArray& places)
{
    folderPlaces = places;
    std::vector<std::string> copy;

    for (auto& p : places)
        copy.push_back (p.toStdString());

    const std::lock_guard<std::mutex> lock (shared->mutex);
    shared->folderPlaces = std::move (copy);
}

void RemoteController::changed()
{
    if (onChange)
        onChange();
}

//==============================================================================
juce::String RemoteController::setPageEnabled (bool shouldBeOn)
{
    pageChosen = true;
    return switchPage (shouldBeOn);
}

juce::String RemoteController::startWithoutWindow (bool offForRun)
{
    if (offForRun || pageOffWithoutWindow)
        return switchPage (false);

    return switchPage (true);
}

juce::String RemoteController::switchPage (bool shouldBeOn)
{
    juce::String problem;

    if (shouldBeOn && ! isPageOn())
        problem = startServer();
    else if (! shouldBeOn && isPageOn())
        stopServer();

    changed();
    return problem;
}

juce::String RemoteController::setPagePort (int port)
{
    if (port < 1 || port > 65535)
        return "The port must be a number from 1 to 65535.";

    if (port == pagePort)
        return {};

    pagePort = port;

    juce::String problem;

    if (isPageOn())
    {
        stopServer();
        problem = startServer();
    }

    changed();
    return problem;
}

juce::String RemoteController::startServer()
{
    ensureSecret();

    if (secret.empty())
        return "No secret could be made: /dev/urandom cannot be read.";

    shared->stopping = false;

    // Threads for the streams and the downloads at their caps, and four more
    // for everything else.
    remote::PageServer::Limits limits;
    limits.workers = maxStatusStreams + maxDownloads + 4;

    auto svr = std::make_unique<remote::PageServer> (limits);
    auto hub = std::make_shared<remote::StatusStreams> ((size_t) maxStatusStreams);
    const auto command = remote::routes::commandsFor (shared);

    remote::routes::addGate (*svr, shared);
    remote::routes::addPageAndStatus (*svr, shared, hub);
    remote::routes::addTakeCommands (*svr, command);
    remote::routes::addSetup (*svr, command);
    remote::routes::addGroup (*svr, command);
    remote::routes::addFolders (*svr, shared, command);
    remote::routes::addTakeFiles (*svr, shared, maxDownloads);
    remote::routes::addGroupTakeFiles (*svr, shared, host, maxDownloads);

    // Requests are small: a form of a few fields, whose body must follow its
    // headers within the read timeout. An answer waits at most the write
    // timeout for the client to take it; idle connections close after the
    // keep-alive timeout.
    svr->set_payload_max_length (4096);
    svr->set_read_timeout (2);
    svr->set_write_timeout (3);
    svr->set_keep_alive_timeout (2);

    if (! svr->bind_to_port ("0.0.0.0", pagePort))
        return "Port " + juce::String (pagePort) + " cannot be used (another program may use it).";

    server = std::move (svr);
    shared->streams = std::move (hub);
    publishStatus();
    server->start();
    updateTimer();
    return {};
}

// Every wait of a server thread ends at once when it stops (none waits on a
// client then), so this returns promptly.
void RemoteController::stopServer()
{
    if (server == nullptr)
        return;

    shared->stopping = true;
    shared->streams->close();
    server->shutdown();
    server.reset();
    shared->streams.reset();
    updateTimer();
}

// The timer runs only while a page looks: it keeps the page's status up to
// date. Otherwise OSC and the take files' routes hear of each change of
// the recorder's status as it comes (statusChanged), and the page's status
// is made again when a page comes back.
void RemoteController::updateTimer()
{
    if (isPageWatched())
        startTimer (statusIntervalMs);
    else
        stopTimer();

    shared->pageFollowed = isTimerRunning();
}

// What changed goes out; with no change, the streams still hear from us
// once a second, so that a page knows the recorder is there.
void RemoteController::timerCallback()
{
    if (! isPageWatched())
    {
        updateTimer();
        return;
    }

    if (host.statusVersion() != shared->publishedVersion
        || juce::Time::getMillisecondCounter() - shared->publishedMillis >= heartbeatMs)
        publishStatus();
}

void RemoteController::statusChanged (bool takeChanged)
{
    if (isPageWatched())
    {
        if (! isTimerRunning())
            pageLooks();
    }
    else if (takeChanged && (isPageOn() || oscOn))
    {
        shared->publish (false);
    }
    else
    {
        shared->pageStatusOld = true;
    }
}

// A page asked for the status after a time when none looked: it gets the
// recorder's status as it is now, and from now on at the timer's rate.
void RemoteController::pageLooks()
{
    updateTimer();
    host.statusVersion();   // levels followed again, and the recorder's status brought up to date
    publishStatus();

    if (onPageLooks)
        onPageLooks();
}

void RemoteController::publishStatus()
{
    shared->publish (true);
}

//==============================================================================
juce::String RemoteController::setOscEnabled (bool shouldBeOn)
{
    oscChosen = true;
    return switchOsc (shouldBeOn);
}

juce::String RemoteController::switchOsc (bool shouldBeOn)
{
    juce::String problem;

    if (shouldBeOn && ! oscOn)
    {
        // On the OSC thread: a command goes to the message thread unless one
        // of its kind already waits there; status is answered from the snapshot.
        auto s = shared;
    
        // A refused command is answered to its sender: /veltra/refused
        // with the command and the reason, in the window's words.
        auto onCommand = [s] (remote::OscServer::Command c, const remote::OscServer::Sender& sender, const juce::String& label)
        {
            // Every marker counts, up to a few waiting at once.
            if (c == remote::OscServer::Command::marker)
            {
                if (s->oscMarkersWaiting.fetch_add (1) >= maxWaitingMarkers)
                {
                    --s->oscMarkersWaiting;
                    return;
                }

                juce::MessageManager::callAsync ([s, sender, label]
                {
                    --s->oscMarkersWaiting;

                    s->run ([s, sender, label] (RemoteHost& h)
                    {
                        const auto answer = h.addMarker (label);

                        if (! answer && s->oscServer != nullptr)
                            s->oscServer->send (sender, "/veltra/refused", { "marker", answer.reason });
                    });
                });

                return;
            }

            const bool isRecord = c == remote::OscServer::Command::record;
            auto& waiting = isRecord ? s->oscRecordWaiting : s->oscStopWaiting;

            if (waiting.exchange (true))
                return;

            juce::MessageManager::callAsync ([s, isRecord, sender]
            {
                (isRecord ? s->oscRecordWaiting : s->oscStopWaiting) = false;

                s->run ([s, isRecord, sender] (RemoteHost& h)
                {
                    // Record never overwrites: existing files mean a new sub-folder.
                    const auto answer = isRecord ? h.record (RemoteHost::WhenTaken::newTake) : h.stop();

                    if (! answer && s->oscServer != nullptr)
                        s->oscServer->send (sender, "/veltra/refused", { isRecord ? "record" : "stop", answer.reason });
                });
            });
        };

        auto status = [s]
        {
            const std::lock_guard<std::mutex> lock (s->mutex);
            return s->oscStatus;
        };

        publishStatus();
        auto o = std::make_unique<remote::OscServer> (onCommand, status);

        if (o->start (oscPort))
        {
            osc = std::move (o);
            shared->oscServer = osc.get();
            oscOn = true;
        }
        else
        {
            problem = "OSC port " + juce::String (oscPort) + " cannot be used (another program may use it).";
        }
    }
    else if (! shouldBeOn && oscOn)
    {
        shared->oscServer = nullptr;
        osc.reset();
        oscOn = false;
    }

    updateTimer();
    changed();
    return problem;
}

juce::String RemoteController::setOscPort (int port)
{
    if (port < 1 || port > 65535)
        return "The port must be a number from 1 to 65535.";

    if (port == oscPort)
        return {};

    const bool wasOn = oscOn;
    switchOsc (false);
    oscPort = port;
    return wasOn ? switchOsc (true) : (changed(), juce::String());
}

//==============================================================================
void RemoteController::loadSettings (const Pairs& pairs)
{
    bool pageWanted = false, oscWanted = false;

    for (auto& [key, value] : pairs)
    {
        if (key == "remotePage")
        {
            pageChosen = true;
            pageWanted = value.getIntValue() != 0;
        }
        else if (key == "headlessPage")
            pageOffWithoutWindow = value.getIntValue() == 0;
        else if (key == "remotePort" && value.getIntValue() > 0 && value.getIntValue() <= 65535)
            pagePort = value.getIntValue();
        else if (key == "remoteSecret" && remote::isWellFormedSecret (value.toStdString())
                 && remote::readSecretFile (secretFile.getFullPathName().toStdString()).empty())
            useSecret (value.toStdString(), true);   // kept in the secret file from now on
        else if (key == "oscEnabled")
        {
            oscChosen = true;
            oscWanted = value.getIntValue() != 0;
        }
        else if (key == "oscPort" && value.getIntValue() > 0 && value.getIntValue() <= 65535)
            oscPort = value.getIntValue();
        else if (key == "remoteFolderPlaces")
        {
            folderPlacesStored = true;
            setFolderPlaces (remote::placesFromSetting (value));
        }
    }

    if (pageWanted != isPageOn())
        switchPage (pageWanted);

    if (oscWanted != oscOn)
        switchOsc (oscWanted);

    changed();
}

void RemoteController::addSettings (Pairs& pairs)
{
    // Only what the user chose: a board started later with no window must
    // not find the page "off" because the window saved a default.
    if (pageChosen)
        pairs.emplace_back ("remotePage", isPageOn() ? "1" : "0");

    if (pageOffWithoutWindow)
        pairs.emplace_back ("headlessPage", "0");

    pairs.emplace_back ("remotePort", juce::String (pagePort));

    if (oscChosen)
        pairs.emplace_back ("oscEnabled", oscOn ? "1" : "0");

    pairs.emplace_back ("oscPort", juce::String (oscPort));

    // The places as the settings named them; without them, the defaults
    // stay the program's (they follow the user's documents folder).
    if (folderPlacesStored)
        pairs.emplace_back ("remoteFolderPlaces", remote::placesSetting (folderPlaces));
}

bool RemoteController::isPageWatched() const
{
    if (server == nullptr)
        return false;

    if (shared->streams != nullptr && shared->streams->size() > 0)
        return true;

    const auto asked = shared->statusAskedMillis.load();
    return asked != 0 && juce::Time::getMillisecondCounter() - asked < pageWatchedMs;
}
