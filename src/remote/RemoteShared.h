#pragma once

#include "remote/RemoteFiles.h"
#include "remote/RemoteOsc.h"
#include "remote/RemotePageServer.h"
#include "remote/RemoteHost.h"

#include <juce_events/juce_events.h>

#include <atomic>
#include <functional>
#include <memory>
#include <mutex>
#include <string>
#include <vector>

namespace remote
{
    // What the page's and OSC's threads share with the message thread. Handlers
    // and posted commands hold it by shared_ptr, so it outlives the controller if
    // need be.
    struct SharedState
    {
        std::mutex mutex;
        std::string secret;             // under mutex
        std::string statusJson;         // under mutex
        OscStatus oscStatus;            // under mutex
        std::string recordingFolder;    // under mutex: as the status last said
        BusyTake busyTake;              // under mutex: the take whose files are not served
        std::vector<std::string> folderPlaces;   // under mutex
        std::atomic<bool> stopping { false };
        std::atomic<int> downloads { 0 };
        std::atomic<juce::uint32> statusAskedMillis { 0 };   // the last status request (a page that has no stream)

        // An OSC command posted to the message thread and not yet run there.
        std::atomic<bool> oscRecordWaiting { false }, oscStopWaiting { false };
        std::atomic<int> oscMarkersWaiting { 0 };

        // Used on the message thread only.
        RemoteHost* host = nullptr;
        juce::uint64 publishedVersion = 0;
        juce::uint32 publishedMillis = 0;
        OscServer* oscServer = nullptr;                   // while OSC is on
        std::shared_ptr<StatusStreams> streams;           // while the page is on

        // Takes the recorder's status now and hands it to OSC and to the
        // routes that serve the take files; and, for readers (a page that
        // looks), builds the page's status for its streams and its status
        // requests. With no reader, the page's status is left as it was and
        // marked old: it is built again when one comes (readerCame). On the
        // message thread.
        void publish (bool forReaders)
        {
            if (host == nullptr)
                return;

            const auto st = host->currentStatus();
            const auto& s = *st.recorder;

            OscStatus osc;
            osc.state = s.take == TakeState::recording ? "recording" : (s.take == TakeState::finalising ? "finalising" : "stopped");
            osc.elapsed = s.elapsedText().toStdString();
            osc.dropouts = s.dropouts;

            std::string json;

            if (forReaders)
            {
                publishedVersion = s.number;
                publishedMillis = juce::Time::getMillisecondCounter();
                json = st.toJson().toStdString();

                if (streams != nullptr)
                    streams->publish ("data: " + json + "\n\n");
            }

            const std::lock_guard<std::mutex> lock (mutex);

            if (forReaders)
                statusJson = std::move (json);

            pageStatusOld = ! forReaders;
            oscStatus = std::move (osc);
            recordingFolder = s.folderPath.toStdString();
            busyTake = { s.take != TakeState::idle ? s.takeFolder.getFullPathName().toStdString() : std::string(),
                         s.take == TakeState::recording };
        }

        // The page's status is older than the recorder's (nobody looked
        // since it changed); set on the message thread, read anywhere.
        std::atomic<bool> pageStatusOld { false };

        // The message thread keeps the page's status up to date (a page
        // looks); set on the message thread, read anywhere.
        std::atomic<bool> pageFollowed { false };

        // A page asks for the status (a request, a stream that opens): on the
        // message thread, it is made now and kept up to date while the page
        // looks. Set by the controller; used on the message thread only.
        std::function<void()> readerCame;

        // Runs a command on the message thread, then publishes what it changed at once.
        void run (const std::function<void (RemoteHost&)>& command)
        {
            if (host != nullptr)
            {
                command (*host);
                publish (true);
            }
        }
    };
}
