#pragma once

#include "group/BoardDiscovery.h"
#include "group/BoardRows.h"
#include "group/BoardTargets.h"
#include "core/GroupSetup.h"
#include "logic/GroupAuth.h"
#include "group/GroupPeers.h"
#include "logic/GroupRejoin.h"
#include "core/RecorderCore.h"

#include <juce_events/juce_events.h>

#include <functional>
#include <map>
#include <set>

// The recorder's client for the other boards: it announces this board on the
// network while its page is on or it is in a group (its name, page and
// group ports, state, ticked inputs and group id; nothing secret), finds the others, and keeps this board's group. Boards join a
// group with its join code; from then on Record, Stop and Marker, from any
// client of any board of it, act on every board of it: each begins its take
// with the frame its device took in at one instant of the wall clock, so
// that their files carry the same time reference. What it sees of the
// boards goes into the core's status, for every client to show. Knows
// nothing of the window, the page or the command line.
class RecorderGroup  : private juce::Timer,
                       public RecorderCore::Group,
                       public GroupSetup
{
public:
    // pagePort says where this board's page answers now (0 while it is
    // off), watched whether someone looks at it (the boards are then asked
    // their status often); keyFile keeps the group's key, readable by its
    // user only, and GroupSettings.xml beside it what the user set in the
    // group (this board's name, the name in file names, boards added by
    // address), written as each is set.
    RecorderGroup (RecorderCore& core, std::function<int()> pagePort, std::function<bool()> watched, const juce::File& keyFile);
    ~RecorderGroup() override;

    // A page of this board begins to look: the boards are followed often
    // from now on, and asked their status at once.
    void pageLooks();

    // The name this board announces: the user's, else the host's.
    juce::String getBoardName() const;

    // RecorderCore::Group
    bool isActive() const override                 { return peers != nullptr; }
    RecorderCore::Result record() override;
    RecorderCore::Result stop (const juce::String& ending) override;
    RecorderCore::Result addMarker (const juce::String& label) override;

    // GroupSetup
    RecorderCore::Result makeGroup() override;
    RecorderCore::Result joinGroup (const juce::String& code) override;
    RecorderCore::Result leaveGroup() override;
    RecorderCore::Result setBoardName (const juce::String& name) override;
    RecorderCore::Result addBoard (const juce::String& address) override;
    RecorderCore::Result setBoardNameInFileNames (bool inFileNames) override;
    RecorderCore::Result removeBoard (const juce::String& boardId) override;
    std::string groupTakesJson() override;
    bool streamBoardFile (const juce::String& board, const std::string& take, const std::string& file,
                          const std::function<bool (const char*, size_t)>& write, std::string& problem) override;

    // The boards are followed (announced, asked, listed) every
    // followIntervalMs while someone looks or a take runs, else every
    // quietFollowIntervalMs.
    static constexpr int followIntervalMs = 250;
    static constexpr int quietFollowIntervalMs = 1000;
    static constexpr int defaultGroupPort = 8081;

    // A command that does not reach a board now goes again at its next
    // polls: Record and Marker for a few seconds, Stop until it is back.
    static constexpr int recordTries = 4;
    static constexpr int stopTries = 600;

    static constexpr const char* noDaemonText =
        "avahi-daemon is not running: other boards are not found by themselves. Add one by its address.";

private:
    void timerCallback() override;
    // The boards followed: this board announced, the others found, asked
    // and listed, one row each, this board's own first.
    void followBoards();
    group::Announcement announce (const RecorderStatus&, const juce::String& groupId);
    RecorderStatus::Board ownRow (const RecorderStatus&, const group::Announcement&);
    boardtargets::ThisBoard thisBoard (const juce::String& groupId);
    void talkTo (const std::vector<group::GroupPeers::Target>&, const RecorderStatus&, bool looked);
    void takeAnswers (boardtargets::Found&, bool looked);
    void startPeers();
    std::string runCommand (const std::string& command, const std::string& body);
    RecorderCore::Result keepKey();
    RecorderCore::Result enterGroup (const groupauth::Key& newKey);
    juce::String joinedText() const;
    RecorderCore::Result told (const juce::String& what);

    // The user's choices in the group, kept in a file of the group's own.
    void takeChoice (const juce::String& settingKey, const juce::String& value);
    RecorderCore::Pairs keptChoices() const;
    RecorderCore::Result keepChoices();
    juce::String boardText (const juce::String& from) const;

    RecorderCore& core;
    std::function<int()> pagePort;
    std::function<bool()> watched;
    juce::File keyFile, choicesFile;

    // What this board answers of itself, made again only as often as it can change.
    std::string ownStatus (bool now);
    std::string answered;
    juce::uint32 answeredMillis = 0;
    juce::uint64 answeredVersion = 0;
    juce::String clockText;
    bool clockSynchronised = false;
    int nextTake = 1;
    std::map<std::string, std::pair<std::string, juce::var>> parsed;   // each board's last status, and it read
    std::map<std::string, std::pair<double, double>> shownOffsets;     // each board's clock offset and round trip as shown
    group::BoardDiscovery discovery;

    juce::String chosenName;
    bool nameInFileNames = false;
    int groupPort = defaultGroupPort;
    juce::StringArray addedBoards;         // "host" or "host:port", added by hand

    groupauth::Key key;                    // empty: in no group
    std::string boardId;
    std::shared_ptr<group::GroupPeers> peers;   // replaced on the message thread only; read by the page's threads
    void setPeers (std::shared_ptr<group::GroupPeers>);
    juce::String peersProblem;

    std::map<std::string, std::string> toldAnswers;   // each board's last refusal told in the logs

    // A board that starts in a group records on in the group's take that
    // runs then, with "Keep recording" on (the setting, or --record) as a
    // take a lost device ended goes on (see grouprejoin::decide for when it
    // does not; with it off it says so, and joins once it is ticked), decided once
    // it first hears from the group's boards (a board whose network comes
    // later joins then). Only at the start: a board that joins a group, or
    // one that stays idle through a group's Record it refused, is not started
    // by this. Tried at each tick until it records, the take ended, or it
    // was decided not to.
    // A refusal is told (in the log, and in this board's status for every
    // board) once it has lasted joinQuietMs: a device opens, and its timing
    // settles (DeviceClock::settledSpanSeconds), in that time.
    void followGroupTake();
    std::vector<grouprejoin::Board> groupTakesSaid();
    void joinGroupTake (const grouprejoin::Take&, const juce::String& folderName);
    static constexpr const char* notKeptText = "its \"Keep recording\" is off: tick it to record on in the group's take.";
    bool mayJoin = false;
    juce::String joinProblem, pendingJoinProblem, toldJoinProblem;
    juce::uint32 pendingJoinSinceMillis = 0;
    juce::int64 endingReadFor = 0;
    juce::String ownEnding;                // this board's last part of that take: how it ended
    static constexpr juce::uint32 joinQuietMs = 6000;
    juce::uint32 joinFromMillis = 0;       // when it started: the boards that have not answered are waited for
    static constexpr juce::uint32 waitForBoardsMs = 10000;   // that long

    // The group's boards once seen, by their ids, for the line of one that
    // went (until it is removed, or boardrows::dropAfterMicros passed); the
    // ids the user removed, hidden until that board answers again; where
    // this board itself answered (its own address, as another name of it).
    std::map<juce::String, boardrows::Candidate> keptRows;
    std::set<juce::String> removedIds;
    std::set<std::string> selfTargets;
    juce::StringArray ownAddresses;
    juce::uint32 ownAddressesMillis = 0;
    bool stopSent = false;                 // a group Stop went out since the last Record
    RecorderCore::Result forget (const juce::String& boardId);

    JUCE_DECLARE_NON_COPYABLE (RecorderGroup)
};
