/*
 * Registers this board as a network service through Avahi and keeps a list of the other boards
 * that do the same. An announcement goes from setWanted through the pipe to announceWanted, which
 * compares it with what is registered and then does nothing, updates the text record or registers
 * anew. The other way, the browser opens a resolver for each sighting, the answers fill the
 * instances, and publish condenses these into the list that getPublished copies out. The client's
 * state drives both: running starts them, and losing the daemon clears everything, so the next run
 * starts from nothing.
 */
#include "group/BoardDiscovery.h"

#include <avahi-client/client.h>
#include <avahi-client/lookup.h>
#include <avahi-client/publish.h>
#include <avahi-common/alternative.h>
#include <avahi-common/error.h>
#include <avahi-common/malloc.h>
#include <avahi-common/strlst.h>
#include <avahi-common/thread-watch.h>
#include <avahi-common/timeval.h>
#include <avahi-common/domain.h>

#include <fcntl.h>
#include <unistd.h>

#include <algorithm>
#include <mutex>

namespace group
{
    namespace
    {
        // A service name is at most 63 bytes of UTF-8; a name that does not
        // fit is cut at a character.
        juce::String serviceNameFor (const juce::String& name)
        {
            auto s = name.trim();

            // Dropping whole characters never splits a UTF-8 sequence: 40 letters of two bytes
            // each (80 bytes) are cut to 31 letters (62 bytes), since 32 would take 64.
            while (s.getNumBytesAsUTF8() > 63)
                s = s.dropLastCharacters (1);

            // A name of nothing but blanks is empty after the trim and so not valid: it gets the
            // fixed name.
            return avahi_is_valid_service_name (s.toRawUTF8()) ? s : juce::String ("Veltra Recorder");
        }

        // Reads one key of a text record. A missing key and a key without a value both give an
        // empty string, so callers can't tell them from an empty value.
        juce::String txtValue (AvahiStringList* txt, const char* key)
        {
            juce::String value;

            if (auto* item = avahi_string_list_find (txt, key))
            {
                char* k = nullptr;
                char* v = nullptr;

                if (avahi_string_list_get_pair (item, &k, &v, nullptr) == 0 && v != nullptr)
                    value = juce::String::fromUTF8 (v);

                // Avahi allocates both strings for the caller, and value has its own copy by now.
                // They are still null when the pair could not be read, which avahi_free accepts.
                avahi_free (k);
                avahi_free (v);
            }

            return value;
        }

        // The wait before another client is made. It is used only when no client could be created
        // or the client failed; a client that waits for its daemon needs no timer.
        constexpr int retryMs = 2000;
    }

    //==============================================================================
    // Everything here but the constructor, the destructor and the two public
    // calls runs on Avahi's poll thread, which owns every Avahi object. The
    // other thread hands over what to announce through `wanted` and a pipe
    // the poll thread watches, and takes what was found from `published`.
    struct BoardDiscovery::Avahi
    {
        // The watch and the first client are set up before the thread starts, so nothing here
        // races with a callback. Without a poll object nothing is announced or found, but the
        // public calls still work on the values under the mutex.
        Avahi()
        {
            // Both ends are non-blocking: the reader drains until nothing is left, and the writer
            // must not hang on a full pipe. Without a pipe a new announcement is picked up only
            // when the client next reports that it runs.
            if (::pipe2 (wake, O_NONBLOCK | O_CLOEXEC) != 0)
                wake[0] = wake[1] = -1;

            poll = avahi_threaded_poll_new();

            if (poll == nullptr)
                return;

            api = avahi_threaded_poll_get (poll);

            if (wake[0] >= 0)
                api->watch_new (api, wake[0], AVAHI_WATCH_IN, wakeCallback, this);

            connect();
            avahi_threaded_poll_start (poll);
        }

        // Once the thread has stopped no callback can run, so this thread may free Avahi's
        // objects. The order matters: resolvers, browser and entry group go before the client,
        // which would otherwise free them itself, and the client goes before the poll that holds
        // its watches. The pipe closes last, when nothing watches it any more.
        ~Avahi()
        {
            if (poll != nullptr)
            {
                avahi_threaded_poll_stop (poll);
                dropEverything();

                if (client != nullptr)
                    avahi_client_free (client);

                avahi_threaded_poll_free (poll);
            }

            for (int fd : wake)
                if (fd >= 0)
                    ::close (fd);
        }

        //==============================================================================
        // The other thread's side.
        void setWanted (const Announcement& what)
        {
            {
                const std::lock_guard<std::mutex> lock (mutex);

                // An unchanged announcement costs only a comparison, so it may be passed again and
                // again without waking the poll thread.
                if (wanted == what)
                    return;

                wanted = what;
            }

            // The value is stored before the byte is written, so the wake-up finds it. Several
            // changes in quick succession may be handled as one, with the last value.
            if (wake[1] >= 0)
            {
                const char b = 1;
                [[maybe_unused]] auto n = ::write (wake[1], &b, 1);   // a full pipe has a wake-up in it already
            }
        }

        Found getPublished() const
        {
            // Returns a copy, so the caller can go through the boards while the poll thread
            // publishes the next list.
            const std::lock_guard<std::mutex> lock (mutex);
            return published;
        }

        //==============================================================================
        // The poll thread's side.
        void connect()
        {
            int error = 0;
            // With NO_FAIL the client waits for a daemon that is not there
            // yet, and for one that went and comes back.
            client = avahi_client_new (api, AVAHI_CLIENT_NO_FAIL, clientCallback, this, &error);

            if (client == nullptr)
                retryLater();   // no system bus at all: try again
        }

        // Arms a one-shot timer that fires in 2000 ms; retryCallback frees it.
        void retryLater()
        {
            timeval tv;
            avahi_elapse_time (&tv, retryMs, 0);
            api->timeout_new (api, &tv, retryCallback, this);
        }

        static void retryCallback (AvahiTimeout* t, void* self)
        {
            auto& a = *static_cast<Avahi*> (self);
            a.api->timeout_free (t);

            // A failed client stays until this point. What hangs on it has to go first, and the
            // pointer must be null in case connect gets no new client.
            if (a.client != nullptr)
            {
                a.dropEverything();
                avahi_client_free (a.client);
                a.client = nullptr;
            }

            a.connect();
        }

        static void wakeCallback (AvahiWatch*, int fd, AvahiWatchEvent, void* self)
        {
            char buffer[64];

            // Reads until the pipe is empty; a byte left behind would make the watch fire again at
            // once. The loop ends because the read end is non-blocking. The bytes mean nothing in
            // themselves, as announceWanted takes the newest value.
            while (::read (fd, buffer, sizeof (buffer)) > 0)
            {
            }

            static_cast<Avahi*> (self)->announceWanted();
        }

        // May run inside avahi_client_new, on the constructing thread the first time, so whatever
        // it calls must not rely on connect having finished.
        static void clientCallback (AvahiClient* c, AvahiClientState state, void* self)
        {
            auto& a = *static_cast<Avahi*> (self);
            a.client = c;   // also while avahi_client_new has not returned yet

            switch (state)
            {
                // This state can come more than once for one client, for instance after the host
                // name was registered again. Both calls allow for that: browse keeps an existing
                // browser, and announceWanted skips what is registered already.
                case AVAHI_CLIENT_S_RUNNING:
                    a.setDaemonRunning (true);
                    a.browse();
                    a.announceWanted();
                    break;

                case AVAHI_CLIENT_S_COLLISION:
                case AVAHI_CLIENT_S_REGISTERING:
                    // The daemon is there, and registers the host's name (at
                    // its start, or again): the service follows once the
                    // client runs.
                    a.setDaemonRunning (true);

                    if (a.entryGroup != nullptr)
                        avahi_entry_group_reset (a.entryGroup);

                    // Forgetting what was announced makes the next running state register the
                    // service again, under the wanted name rather than a numbered one from an
                    // earlier collision.
                    a.announced = {};
                    break;

                // The same client goes on waiting here, so no retry is armed, unlike after a
                // failure.
                case AVAHI_CLIENT_CONNECTING:
                    a.dropEverything();
                    a.setDaemonRunning (false);
                    break;

                case AVAHI_CLIENT_FAILURE:
                default:
                    a.dropEverything();
                    a.setDaemonRunning (false);
                    a.retryLater();
                    break;
            }
        }

        // Frees what belongs to the current client, but not the client itself. May be called twice
        // in a row, as each pointer is nulled and the list emptied. The publish at the end empties
        // the other thread's list as well, so no board from before the loss stays in it.
        void dropEverything()
        {
            for (auto& i : instances)
                if (i.resolver != nullptr)
                    avahi_service_resolver_free (i.resolver);

            instances.clear();

            if (browser != nullptr)
                avahi_service_browser_free (browser);

            browser = nullptr;

            if (entryGroup != nullptr)
                avahi_entry_group_free (entryGroup);

            entryGroup = nullptr;
            announced = {};
            serviceName.clear();
            publish();
        }

        void setDaemonRunning (bool running)
        {
            const std::lock_guard<std::mutex> lock (mutex);
            published.daemonRunning = running;
        }

        //==============================================================================
        void announceWanted()
        {
            if (client == nullptr || avahi_client_get_state (client) != AVAHI_CLIENT_S_RUNNING)
                return;

            Announcement what;

            {
                // Copied out, so that the mutex is not held during calls to the daemon and
                // setWanted never waits for them.
                const std::lock_guard<std::mutex> lock (mutex);
                what = wanted;
            }

            if (what == announced && entryGroup != nullptr)
                return;

            // Neither port is open: the service is withdrawn, but the group and the service name
            // are kept for the next time.
            if (! what.reachable())
            {
                if (entryGroup != nullptr)
                    avahi_entry_group_reset (entryGroup);

                announced = what;
                return;
            }

            if (entryGroup == nullptr)
                entryGroup = avahi_entry_group_new (client, entryGroupCallback, this);

            // What was announced stays unchanged here, so the next call tries again.
            if (entryGroup == nullptr)
                return;

            // The keys are the ones resolverCallback reads on the other boards, so both places
            // must change together. The list copies its strings, which lets the temporaries end
            // with this statement; the null pointer ends the arguments.
            auto* txt = avahi_string_list_new ("v=1",
                                               ("name=" + what.name).toRawUTF8(),
                                               ("state=" + what.state).toRawUTF8(),
                                               ("inputs=" + juce::String (what.inputs)).toRawUTF8(),
                                               ("page=" + juce::String (what.port)).toRawUTF8(),
                                               ("group=" + what.group).toRawUTF8(),
                                               ("gport=" + juce::String (what.groupPort)).toRawUTF8(),
                                               ("id=" + what.id).toRawUTF8(),
                                               nullptr);

            // A service that keeps its name and port only gets a new text record, so going from
            // "idle" to "recording" does not make it vanish for the others. If the page closes and
            // leaves group port 9000, the service port changes and it has to be registered anew.
            // An emptied group has nothing to update.
            const bool sameService = ! avahi_entry_group_is_empty (entryGroup)
                                       && what.name == announced.name && what.servicePort() == announced.servicePort();

            if (sameService)
            {
                avahi_entry_group_update_service_txt_strlst (entryGroup, AVAHI_IF_UNSPEC, AVAHI_PROTO_UNSPEC, (AvahiPublishFlags) 0,
                                                             serviceName.toRawUTF8(), serviceType, nullptr, txt);
            }
            else
            {
                // Only a changed name starts from the wanted name again. With a new port alone, or
                // after a collision, the number already gained stays.
                if (what.name != announced.name || serviceName.isEmpty())
                    serviceName = serviceNameFor (what.name);

                avahi_entry_group_reset (entryGroup);
                addService (txt, what.servicePort());
            }

            avahi_string_list_free (txt);
            announced = what;
        }

        // Tries up to 20 names. A collision reported here comes at once from the daemon; one with
        // another board shows only after the commit and arrives in entryGroupCallback. Nothing is
        // published before the commit, and errors other than a collision end the attempt.
        void addService (AvahiStringList* txt, int port)
        {
            for (int attempt = 0; attempt < 20; ++attempt)
            {
                const int r = avahi_entry_group_add_service_strlst (entryGroup, AVAHI_IF_UNSPEC, AVAHI_PROTO_UNSPEC, (AvahiPublishFlags) 0,
                                                                    serviceName.toRawUTF8(), serviceType, nullptr, nullptr,
                                                                    (uint16_t) port, txt);
                if (r != AVAHI_ERR_COLLISION)
                {
                    if (r == AVAHI_OK)
                        avahi_entry_group_commit (entryGroup);

                    return;
                }

                nextServiceName();
            }
        }

        // Avahi counts up: "Desk" becomes "Desk #2", then "Desk #3". The string it returns is the
        // caller's to free.
        void nextServiceName()
        {
            char* next = avahi_alternative_service_name (serviceName.toRawUTF8());
            serviceName = juce::String::fromUTF8 (next);
            avahi_free (next);
        }

        static void entryGroupCallback (AvahiEntryGroup* g, AvahiEntryGroupState state, void* self)
        {
            auto& a = *static_cast<Avahi*> (self);

            if (state == AVAHI_ENTRY_GROUP_COLLISION)
            {
                // Another board has this name: announce under the next one.
                a.entryGroup = g;
                a.nextServiceName();
                // A reachable announcement has a positive service port, so -1 also rules out a
                // mere text update. The announced name is left alone, or announceWanted would go
                // back to the name that collided.
                a.announced.port = a.announced.groupPort = -1;   // differs from what is wanted: announced again
                a.announceWanted();
            }
        }

        //==============================================================================
        void browse()
        {
            if (browser == nullptr)
                browser = avahi_service_browser_new (client, AVAHI_IF_UNSPEC, AVAHI_PROTO_UNSPEC, serviceType, nullptr,
                                                     (AvahiLookupFlags) 0, browserCallback, this);
        }

        // One sighting of a service on one interface and protocol; a board reached by cable and
        // Wi-Fi, over IPv4 and IPv6, can have four. The resolver is owned but has no destructor to
        // free it: whoever erases an instance must free it first.
        struct Instance
        {
            AvahiIfIndex interface = AVAHI_IF_UNSPEC;
            AvahiProtocol protocol = AVAHI_PROTO_UNSPEC;
            juce::String service;
            AvahiServiceResolver* resolver = nullptr;
            // False until the first address arrives; publish skips the instance until then.
            bool resolved = false;
            FoundBoard board;
        };

        static void browserCallback (AvahiServiceBrowser*, AvahiIfIndex interface, AvahiProtocol protocol, AvahiBrowserEvent event,
                                     const char* name, const char* type, const char* domain, AvahiLookupResultFlags flags, void* self)
        {
            auto& a = *static_cast<Avahi*> (self);
            const auto service = juce::String::fromUTF8 (name != nullptr ? name : "");

            if (event == AVAHI_BROWSER_NEW)
            {
                // Skips this client's own service, so the board does not list itself.
                if ((flags & AVAHI_LOOKUP_RESULT_OUR_OWN) != 0)
                    return;

                Instance i;
                i.interface = interface;
                i.protocol = protocol;
                i.service = service;
                // The resolver stays: it follows the service's changes (its
                // state in the text record) until the service goes.
                i.resolver = avahi_service_resolver_new (a.client, interface, protocol, name, type, domain,
                                                         AVAHI_PROTO_UNSPEC, (AvahiLookupFlags) 0, resolverCallback, &a);
                a.instances.push_back (i);
            }
            else if (event == AVAHI_BROWSER_REMOVE)
            {
                for (auto it = a.instances.begin(); it != a.instances.end();)
                {
                    // All three must match: a service that goes on one interface may still be
                    // there on another, and the board stays listed through that one.
                    if (it->interface == interface && it->protocol == protocol && it->service == service)
                    {
                        if (it->resolver != nullptr)
                            avahi_service_resolver_free (it->resolver);

                        it = a.instances.erase (it);
                    }
                    else
                    {
                        ++it;
                    }
                }

                a.publish();
            }
        }

        // Runs for the first answer and again when the service changes. Other events, such as a
        // failed lookup, leave the last known board in place until the browser removes it.
        static void resolverCallback (AvahiServiceResolver* r, AvahiIfIndex, AvahiProtocol, AvahiResolverEvent event,
                                      const char* name, const char*, const char*, const char*, const AvahiAddress* address,
                                      uint16_t port, AvahiStringList* txt, AvahiLookupResultFlags, void* self)
        {
            auto& a = *static_cast<Avahi*> (self);

            for (auto& i : a.instances)
            {
                if (i.resolver != r)
                    continue;

                if (event == AVAHI_RESOLVER_FOUND && address != nullptr)
                {
                    char text[AVAHI_ADDRESS_STR_MAX] = {};
                    avahi_address_snprint (text, sizeof (text), address);

                    FoundBoard b;
                    b.service = juce::String::fromUTF8 (name != nullptr ? name : "");
                    b.address = juce::String::fromUTF8 (text);
                    // The service's port is the page's, or the group's while the page is off.
                    const auto page = txtValue (txt, "page");
                    // With the page off the record says page=0 and the service port is the
                    // group's, say 9000: the text "0" is not empty, so the port becomes 0 and not
                    // 9000. The service port counts only where the key is missing.
                    b.announced.port = page.isNotEmpty() ? page.getIntValue() : (int) port;
                    b.announced.name = txtValue (txt, "name");
                    b.announced.state = txtValue (txt, "state");
                    b.announced.inputs = txtValue (txt, "inputs").getIntValue();
                    b.announced.group = txtValue (txt, "group");
                    b.announced.groupPort = txtValue (txt, "gport").getIntValue();
                    b.announced.id = txtValue (txt, "id");

                    if (b.announced.name.isEmpty())
                        b.announced.name = b.service;

                    i.board = b;
                    i.resolved = true;
                    a.publish();
                }

                return;
            }
        }

        // One board per service name, at its IPv4 address where it has one.
        void publish()
        {
            std::vector<FoundBoard> boards;

            for (auto& i : instances)
            {
                if (! i.resolved)
                    continue;

                // The first sighting of a service makes the entry and a later IPv4 one replaces
                // it, so IPv6 then IPv4 gives the IPv4 address, as does the reverse order. Of two
                // IPv4 sightings the later wins.
                auto same = std::find_if (boards.begin(), boards.end(), [&] (auto& b) { return b.service == i.board.service; });

                if (same == boards.end())
                    boards.push_back (i.board);
                else if (i.protocol == AVAHI_PROTO_INET)
                    *same = i.board;
            }

            // Sorted, so the order does not depend on which board was found first.
            std::sort (boards.begin(), boards.end(), [] (auto& x, auto& y) { return x.service < y.service; });

            const std::lock_guard<std::mutex> lock (mutex);
            published.boards = std::move (boards);
        }

        //==============================================================================
        AvahiThreadedPoll* poll = nullptr;
        // Belongs to the poll object and is not freed by itself.
        const AvahiPoll* api = nullptr;
        AvahiClient* client = nullptr;
        AvahiEntryGroup* entryGroup = nullptr;
        AvahiServiceBrowser* browser = nullptr;
        std::vector<Instance> instances;
        Announcement announced;           // what the entry group holds
        // The name registered with Avahi; it can differ from the announced name by a cut or a
        // number.
        juce::String serviceName;
        // Read end, then write end; -1 where there is no pipe.
        int wake[2] = { -1, -1 };

        mutable std::mutex mutex;         // guards wanted and published
        Announcement wanted;
        Found published;
    };

    //==============================================================================
    BoardDiscovery::BoardDiscovery()  : avahi (std::make_unique<Avahi>()) {}
    // Defined here because the unique_ptr can only delete Avahi where that type is complete.
    BoardDiscovery::~BoardDiscovery() = default;

    void BoardDiscovery::announce (const Announcement& what)   { avahi->setWanted (what); }
    BoardDiscovery::Found BoardDiscovery::found() const         { return avahi->getPublished(); }
}
