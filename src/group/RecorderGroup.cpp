#include "group/RecorderGroup.h"

#include "group/BoardRows.h"
#include "logic/ClockHealth.h"
#include "logic/GroupRejoin.h"
#include "logic/PrivateFile.h"
#include "logic/SettingsFormat.h"
#include "core/StatusJson.h"
#include "logic/TakeFolder.h"

#include <cmath>

namespace
{
    const char* const boardNameKey = "boardName";
    const char* const groupPortKey = "groupPort";
    const char* const groupBoardsKey = "groupBoards";
    const char* const nameInFileNamesKey = "boardNameInFileNames";

    juce::var parse (const std::string& json)
    {
        return juce::JSON::parse (juce::String::fromUTF8 (json.c_str()));
    }

    std::string toJson (juce::DynamicObject* o)
    {
        return juce::JSON::toString (juce::var (o), true).toStdString();
    }

    std::string resultJson (const RecorderCore::Result& r)
    {
        auto* o = new juce::DynamicObject();

        if (r.accepted)
            o->setProperty ("accepted", true);
        else
            o->setProperty ("refused", r.reason);

        return toJson (o);
    }

    std::string makeBoardId()
    {
        return groupauth::makeNonce().substr (0, 16);
    }

    // A command done, with what it did in a sentence for the client to show.
    RecorderCore::Result done (const juce::String& what)
    {
        auto r = RecorderCore::Result::ok();
        r.reason = what;
        return r;
    }
}

//==============================================================================
RecorderGroup::RecorderGroup (RecorderCore& c, std::function<int()> port, std::function<bool()> isWatched, const juce::File& file)
    : core (c), pagePort (std::move (port)), watched (std::move (isWatched)), keyFile (file),
      choicesFile (file.getSiblingFile ("GroupSettings.xml"))
{
    // What the user set in the group is kept in the group's own file as it
    // is set; the settings file's (where Save settings puts them too, as
    // earlier versions did only there) count until that file is there.
    core.addSettingsPart ({ [this] (const RecorderCore::Pairs& pairs)
                            {
                                const auto kept = keptChoices();

                                for (auto& [k, value] : pairs)
                                {
                                    if (k == groupPortKey && value.getIntValue() > 0 && value.getIntValue() < 65536)
                                        groupPort = value.getIntValue();
                                    else if (kept.empty())
                                        takeChoice (k, value);
                                }

                                for (auto& [k, value] : kept)
                                    takeChoice (k, value);

                                if (peers != nullptr && peers->getPort() != groupPort)
                                    startPeers();

                                followBoards();   // announced and shown with its name from the start
                            },
                            [this] (RecorderCore::Pairs& pairs)
                            {
                                if (chosenName.isNotEmpty())
                                    pairs.emplace_back (boardNameKey, chosenName);

                                if (groupPort != defaultGroupPort)
                                    pairs.emplace_back (groupPortKey, juce::String (groupPort));

                                if (! addedBoards.isEmpty())
                                    pairs.emplace_back (groupBoardsKey, addedBoards.joinIntoString (","));

                                if (nameInFileNames)
                                    pairs.emplace_back (nameInFileNamesKey, "1");
                            } });

    for (auto& [k, value] : keptChoices())
        takeChoice (k, value);

    // The group this board was in: its key, and this board's id in it.
    juce::StringArray lines;
    lines.addLines (juce::String (privatefile::read (keyFile.getFullPathName().toStdString(), 256)));

    if (const auto k = groupauth::keyFromText (lines[0].trim().toStdString()); ! k.empty() && lines[1].trim().length() == 16)
    {
        key = k;
        boardId = lines[1].trim().toStdString();
        mayJoin = true;
        joinFromMillis = juce::Time::getMillisecondCounter();
        startPeers();
    }

    core.setGroup (this);
    followBoards();
    startTimer (followIntervalMs);
}

RecorderGroup::~RecorderGroup()
{
    stopTimer();
    core.setGroup (nullptr);
    setPeers (nullptr);
    core.setGroupView ({});
}

juce::String RecorderGroup::getBoardName() const
{
    return chosenName.isNotEmpty() ? chosenName : juce::SystemStats::getComputerName();
}

juce::String RecorderGroup::boardText (const juce::String& from) const
{
    return getBoardName() + ", of group " + juce::String (groupauth::groupId (key)) + ", started from " + from;
}

void RecorderGroup::startPeers()
{
    setPeers (nullptr);
    auto fresh = std::make_shared<group::GroupPeers> (key, boardId, [this] (const std::string& c, const std::string& b) { return runCommand (c, b); });
    peersProblem = juce::String (fresh->listen (groupPort));
    setPeers (fresh);

    if (peersProblem.isNotEmpty())
        peersProblem = "The group's port: " + peersProblem + " The other boards cannot reach this one.";

    peers->setOwnStatus (ownStatus (true));
}

RecorderCore::Result RecorderGroup::keepKey()
{
    if (const auto why = privatefile::write (keyFile.getFullPathName().toStdString(), groupauth::keyText (key) + "\n" + boardId + "\n");
        ! why.empty())
        return RecorderCore::Result::refused ("The group's key could not be kept: " + juce::String (why));

    return RecorderCore::Result::ok();
}

void RecorderGroup::takeChoice (const juce::String& k, const juce::String& value)
{
    if (k == boardNameKey)
        chosenName = value.trim();
    else if (k == groupBoardsKey)
    {
        addedBoards = juce::StringArray::fromTokens (value, ",", {});
        addedBoards.removeEmptyStrings();
        addedBoards.removeDuplicates (false);
    }
    else if (k == nameInFileNamesKey)
        nameInFileNames = value == "1";
}

// The group's own file of choices: empty where there is none (or it cannot
// be read); when there is one, every choice of it from scratch.
RecorderCore::Pairs RecorderGroup::keptChoices() const
{
    auto pairs = settings::parseText (juce::String::fromUTF8 (privatefile::read (choicesFile.getFullPathName().toStdString(), 1 << 16).c_str()));

    if (! pairs.empty())
        pairs.insert (pairs.begin(), { { boardNameKey, {} }, { nameInFileNamesKey, "0" }, { groupBoardsKey, {} } });

    return pairs;
}

RecorderCore::Result RecorderGroup::keepChoices()
{
    const RecorderCore::Pairs pairs { { boardNameKey, chosenName },
                                      { nameInFileNamesKey, nameInFileNames ? "1" : "0" },
                                      { groupBoardsKey, addedBoards.joinIntoString (",") } };

    if (const auto why = privatefile::write (choicesFile.getFullPathName().toStdString(), settings::toXml (pairs)->toString().toStdString());
        ! why.empty())
        return RecorderCore::Result::refused ("It could not be kept: " + juce::String (why));

    return RecorderCore::Result::ok();
}

//==============================================================================
// The group's setup: each command kept at once, and said what it did (in
// the logs too, but for the boards added and the name in file names).
RecorderCore::Result RecorderGroup::told (const juce::String& what)
{
    core.groupNews (what);
    return done (what);
}

RecorderCore::Result RecorderGroup::makeGroup()
{
    if (core.status().take != TakeState::idle)
        return RecorderCore::Result::refused ("Not while a take records.");

    auto fresh = groupauth::makeKey();

    if (fresh.empty())
        return RecorderCore::Result::refused ("No random key could be made for the group.");

    if (auto entered = enterGroup (fresh); ! entered)
        return entered;

    return told ("Made a group: join the other boards with its code " + juce::String (groupauth::joinCode (key)) + ".");
}

RecorderCore::Result RecorderGroup::joinGroup (const juce::String& code)
{
    if (core.status().take != TakeState::idle)
        return RecorderCore::Result::refused ("Not while a take records.");

    const auto typed = groupauth::readJoinCode (code.toStdString());

    if (typed.key.empty())
        return RecorderCore::Result::refused (juce::String (typed.problem));

    if (typed.key == key)
        return told ("This board is in group " + juce::String (groupauth::groupId (key)) + " already.");

    if (auto entered = enterGroup (typed.key); ! entered)
        return entered;

    return told (joinedText());
}

RecorderCore::Result RecorderGroup::enterGroup (const groupauth::Key& newKey)
{
    const auto oldKey = key;
    const auto oldId = boardId;
    key = newKey;
    boardId = makeBoardId();

    if (auto kept = keepKey(); ! kept)
    {
        key = oldKey;
        boardId = oldId;
        return kept;
    }

    keptRows.clear();
    removedIds.clear();
    selfTargets.clear();
    startPeers();
    core.groupChanged();
    followBoards();
    return RecorderCore::Result::ok();
}

// What a join says: the group's other boards as far as their announcements
// are known at this moment; where none is known yet, that the list shows
// them as they answer.
juce::String RecorderGroup::joinedText() const
{
    const auto gid = juce::String (groupauth::groupId (key));
    juce::StringArray names;

    for (auto& b : discovery.found().boards)
        if (b.announced.group == gid && b.announced.groupPort > 0)
            names.add (b.announced.name);

    if (names.isEmpty())
        return "Joined the group " + gid + ": its boards show below as they answer.";

    names.sort (true);
    auto text = "Joined " + names[0] + "'s group: " + juce::String (names.size()) + (names.size() == 1 ? " other board" : " other boards");

    if (names.size() > 1)
        text << ", " << names.joinIntoString (", ", 0, names.size() - 1) << " and " << names[names.size() - 1];

    return text + ".";
}

RecorderCore::Result RecorderGroup::leaveGroup()
{
    if (core.status().take != TakeState::idle)
        return RecorderCore::Result::refused ("Not while a take records.");

    if (peers == nullptr)
        return RecorderCore::Result::refused ("This board is in no group.");

    if (keyFile.existsAsFile() && ! keyFile.deleteFile())
        return RecorderCore::Result::refused ("The group's key could not be removed from " + keyFile.getFullPathName() + ".");

    const auto gid = juce::String (groupauth::groupId (key));
    setPeers (nullptr);
    key.clear();
    boardId.clear();
    keptRows.clear();
    removedIds.clear();
    selfTargets.clear();
    core.groupChanged();
    followBoards();
    return told ("Left the group " + gid + ": this board records on its own.");
}

RecorderCore::Result RecorderGroup::setBoardName (const juce::String& name)
{
    const auto n = name.trim();

    if (n.length() > 40 || n.containsAnyOf ("\r\n\t"))
        return RecorderCore::Result::refused ("A board's name is one line of at most 40 characters.");

    const auto before = chosenName;
    chosenName = n;

    if (auto kept = keepChoices(); ! kept)
    {
        chosenName = before;
        return RecorderCore::Result::refused ("The name was not set. " + kept.reason);
    }

    followBoards();
    return told (n.isEmpty() ? "This board goes by its host name again: " + getBoardName() + "."
                             : "This board is called " + n + " now.");
}

RecorderCore::Result RecorderGroup::setBoardNameInFileNames (bool on)
{
    if (core.status().take != TakeState::idle)
        return RecorderCore::Result::refused ("Not while a take records: its files are named already.");

    const auto before = nameInFileNames;
    nameInFileNames = on;

    if (auto kept = keepChoices(); ! kept)
    {
        nameInFileNames = before;
        return RecorderCore::Result::refused ("The file names stay as they were. " + kept.reason);
    }

    followBoards();
    return done (on ? "The files of group takes on this board carry its name, " + getBoardName() + ", from the next take on."
                    : "The files of group takes on this board carry no board name from the next take on.");
}

RecorderCore::Result RecorderGroup::addBoard (const juce::String& address)
{
    juce::String host;
    int port = 0;

    if (! boardtargets::splitAddress (address, host, port, defaultGroupPort))
        return RecorderCore::Result::refused ("This is not a board's address: give its host name or IP address, and :port if its group port is not "
                                              + juce::String (defaultGroupPort) + ".");

    const auto before = addedBoards;
    addedBoards.addIfNotAlreadyThere (address.trim());

    if (auto kept = keepChoices(); ! kept)
    {
        addedBoards = before;
        return RecorderCore::Result::refused ("The board was not added. " + kept.reason);
    }

    followBoards();
    return done (peers != nullptr ? "Added " + address.trim() + ": it shows below once it answers."
                                  : "Added " + address.trim() + ": it is asked once this board is in a group.");
}

// A board of the group that does not answer, off the list on every board
// of the group (and off the boards added by address, where it was one).
RecorderCore::Result RecorderGroup::removeBoard (const juce::String& id)
{
    const auto& rows = core.status().boards;
    const auto row = std::find_if (rows.begin(), rows.end(), [&] (auto& b) { return b.id == id && id.isNotEmpty(); });

    if (row == rows.end())
        return RecorderCore::Result::refused ("No such board is listed.");

    if (row->self)
        return RecorderCore::Result::refused ("This board stays on its own list.");

    if (row->answering || ! row->inGroup)
        return RecorderCore::Result::refused (row->name + " answers: only a board of the group that does not answer can be removed.");

    const auto name = row->name;

    if (auto forgotten = forget (id); ! forgotten)
        return forgotten;

    if (peers != nullptr)
    {
        auto* body = new juce::DynamicObject();
        body->setProperty ("board", id);
        peers->send ("forget", toJson (body), recordTries);
    }

    return told ("Removed " + name + " from the list of boards: it shows again if it answers.");
}

RecorderCore::Result RecorderGroup::forget (const juce::String& id)
{
    juce::String addedAs;

    for (auto& b : core.status().boards)
        if (b.id == id && ! b.answering)
            addedAs = b.addedAs;

    if (const auto k = keptRows.find (id); k != keptRows.end() && addedAs.isEmpty())
        addedAs = k->second.row.addedAs;

    if (addedAs.isNotEmpty())
    {
        const auto before = addedBoards;
        addedBoards.removeString (addedAs);

        if (auto keptNow = keepChoices(); ! keptNow)
        {
            addedBoards = before;
            return RecorderCore::Result::refused ("The board stays listed. " + keptNow.reason);
        }
    }

    keptRows.erase (id);
    removedIds.insert (id);
    followBoards();
    return RecorderCore::Result::ok();
}

//==============================================================================
// Record, Stop and Marker for the whole group: this board's part at once,
// the others' through their links, which never keep the message thread.
RecorderCore::Result RecorderGroup::record()
{
    const auto& s = core.status();
    const auto prefix = takefolder::prefixOf (s.prefix);

    // The take's first sample on every board: now, or earlier by this
    // board's pre-record choice (out of each board's ring).
    const auto instant = RecorderCore::wallClockMicros() - (juce::int64) s.preRecordSeconds * 1000000;

    // One number for every board: the first that is free here and on every
    // board that records under the same prefix.
    int number = takefolder::nextTakeNumber (juce::File (s.folderPath), prefix);

    for (auto& p : peers->peers())
        if (const auto st = parse (p.status); p.answering && st["prefix"].toString() == prefix)
            number = juce::jmax (number, (int) st["nextTake"]);

    auto* body = new juce::DynamicObject();
    body->setProperty ("instant", (juce::int64) instant);
    body->setProperty ("prefix", prefix);
    body->setProperty ("take", number);
    body->setProperty ("from", getBoardName());
    const auto json = toJson (body);

    const auto here = core.recordAt ({ prefix, number, instant, boardText (getBoardName()), nameInFileNames ? getBoardName() : juce::String() });
    peers->send ("record", json, recordTries);
    stopSent = false;
    return here;
}

// One instant for the group's Stop, as for its Record: every board ends its
// take with the frame its device took in then, wherever the Stop reaches it
// sooner or later.
RecorderCore::Result RecorderGroup::stop (const juce::String& ending)
{
    const auto instant = RecorderCore::wallClockMicros();
    auto* body = new juce::DynamicObject();
    body->setProperty ("ending", ending + " on " + getBoardName());
    body->setProperty ("instant", (juce::int64) instant);
    peers->send ("stop", toJson (body), stopTries);
    stopSent = true;
    return core.stopAt (ending, instant);
}

RecorderCore::Result RecorderGroup::addMarker (const juce::String& label)
{
    const auto instant = RecorderCore::wallClockMicros();
    auto* body = new juce::DynamicObject();
    body->setProperty ("instant", (juce::int64) instant);
    body->setProperty ("label", label);
    peers->send ("marker", toJson (body), recordTries);
    return core.markerAt (label, instant);
}

// Another board's command, signed with the group's key (GroupPeers checked it).
std::string RecorderGroup::runCommand (const std::string& command, const std::string& json)
{
    const auto body = parse (json);

    if (command == "record")
    {
        const auto instant = (juce::int64) body["instant"];

        if (instant <= 0 || (int) body["take"] < 1)
            return resultJson (RecorderCore::Result::refused ("The command names no instant and take."));

        const auto from = body["from"].toString().substring (0, 40);
        const auto r = core.recordAt ({ body["prefix"].toString().substring (0, takefolder::maxPrefixLength), (int) body["take"], instant,
                                        boardText (from), nameInFileNames ? getBoardName() : juce::String() });
        auto answer = parse (resultJson (r));

        if (r.accepted)
            answer.getDynamicObject()->setProperty ("take", core.status().takeFolder.getFileName());

        // Asked again right after its answer: with the take it records.
        if (peers != nullptr)
            peers->setOwnStatus (ownStatus (true));

        return juce::JSON::toString (answer, true).toStdString();
    }

    if (command == "stop")
    {
        if (core.status().take != TakeState::recording)
            return resultJson (RecorderCore::Result::ok());   // a Stop that came again, or for a take that had ended

        const auto ending = body["ending"].toString().substring (0, 80);
        const auto instant = (juce::int64) body["instant"];
        stopSent = true;
        return resultJson (instant > 0 ? core.stopAt (ending, instant) : core.stopHere (ending));
    }

    if (command == "marker")
        return resultJson (core.markerAt (body["label"].toString(), (juce::int64) body["instant"]));

    // Another board's user removed a board that does not answer: off this list too.
    if (command == "forget")
    {
        const auto id = body["board"].toString().substring (0, 80);

        if (id.isNotEmpty() && id != juce::String (boardId))
            forget (id);

        return resultJson (RecorderCore::Result::ok());
    }

    return resultJson (RecorderCore::Result::refused ("No such command."));
}

//==============================================================================
// What this board answers when another asks its status: made again when
// the status changed, the clock and the next free take looked at once a
// second (a disk and a kernel call).
std::string RecorderGroup::ownStatus (bool now)
{
    const auto& s = core.status();
    const auto millis = juce::Time::getMillisecondCounter();
    const bool second = now || millis - answeredMillis >= 1000;

    if (! second && s.number == answeredVersion)
        return answered;

    const auto prefix = takefolder::prefixOf (s.prefix);

    if (second)
    {
        const auto clock = clockhealth::now();
        clockText = clock.text();
        clockSynchronised = clock.synchronised;
        if (peers != nullptr)
            nextTake = takefolder::nextTakeNumber (juce::File (s.folderPath), prefix);

        answeredMillis = millis;
    }

    answeredVersion = s.number;
    statusjson::BoardAnswer answer;
    answer.name = getBoardName();
    answer.id = juce::String (boardId);
    answer.clock = clockText;
    answer.synchronised = clockSynchronised;
    answer.prefix = prefix;
    answer.nextTake = nextTake;

    if (const auto* g = core.getRunningGroupTake())
        answer.groupTake = { true, takefolder::prefixOf (g->prefix), g->takeNumber, g->instantMicros };

    answer.joinProblem = joinProblem;
    answered = statusjson::boardAnswer (s, answer);
    return answered;
}

// Every followIntervalMs while a page looks at this board or at another
// board of the group, or a take runs or closes here; otherwise (nothing
// shown moves then but what the other boards answer, seldom) every
// quietFollowIntervalMs.
void RecorderGroup::timerCallback()
{
    const bool lookedHere = watched != nullptr && watched();
    const bool lookedFromAnotherBoard = peers != nullptr && peers->isLookedAtFromAnotherBoard();

    // Another board's page shows this board's levels: they are followed for it.
    if (lookedFromAnotherBoard && ! lookedHere)
        core.refreshStatus();

    followGroupTake();   // before this board's own row: it shows the take it joined
    followBoards();

    // A board that may still join its group's take is never quiet: it joins
    // as soon as the group's boards have answered.
    const bool quiet = ! lookedHere && ! lookedFromAnotherBoard && core.status().take == TakeState::idle && ! mayJoin;

    if (const int interval = quiet ? quietFollowIntervalMs : followIntervalMs; getTimerInterval() != interval)
        startTimer (interval);
}

void RecorderGroup::pageLooks()
{
    if (getTimerInterval() != followIntervalMs)
        timerCallback();
}

void RecorderGroup::followBoards()
{
    const auto& s = core.status();
    const auto gid = key.empty() ? juce::String() : juce::String (groupauth::groupId (key));
    const auto a = announce (s, gid);
    const auto found = discovery.found();

    RecorderCore::GroupView view;
    view.boardName = a.name;
    view.groupId = gid;
    view.joinCode = key.empty() ? juce::String() : juce::String (groupauth::joinCode (key));
    view.boardNameInFileNames = nameInFileNames;
    view.boardsProblem = peersProblem.isNotEmpty() ? peersProblem : found.daemonRunning ? juce::String() : juce::String (noDaemonText);

    auto self = ownRow (s, a);
    const auto now = RecorderCore::wallClockMicros();
    const auto here = thisBoard (gid);
    auto boards = boardtargets::fromDiscovery (found.boards, here);

    if (peers != nullptr)
    {
        boardtargets::addByHand (boards, addedBoards, keptRows, here, defaultGroupPort);
        boardtargets::leaveOutThisBoard (boards.targets, selfTargets);
        const bool looked = watched != nullptr && watched();
        talkTo (boards.targets, s, looked);
        takeAnswers (boards, looked);

        for (auto& gone : boardrows::keepRows (keptRows, boards.candidates, now, s.take == TakeState::recording))
            core.groupNews (gone.row.name + " left the list of boards: it did not answer for "
                            + juce::String ((int) (boardrows::dropAfterMicros / 60000000)) + " minutes.");

        boardrows::hideRemoved (boards.candidates, removedIds);
    }

    self.id = boardId.empty() ? juce::String ("this board") : juce::String (boardId);
    view.boards = boardrows::merge (self, boards.candidates);
    view.groupSummary = boardrows::summary (view.boards);
    view.groupStopNote = stopSent && s.take != TakeState::recording ? boardrows::notYetStopped (view.boards) : juce::String();
    core.setGroupView (std::move (view));
}

// What this board announces of itself on the network.
group::Announcement RecorderGroup::announce (const RecorderStatus& s, const juce::String& gid)
{
    group::Announcement a;
    a.name = getBoardName();
    a.port = pagePort != nullptr ? pagePort() : 0;
    a.state = statusjson::stateName (s.take);
    a.inputs = s.tickedCount();
    a.group = gid;
    a.groupPort = peers != nullptr && peersProblem.isEmpty() ? groupPort : 0;
    a.id = peers != nullptr ? juce::String (boardId) : juce::String();
    discovery.announce (a);
    return a;
}

// This board's own row, first in the list.
RecorderStatus::Board RecorderGroup::ownRow (const RecorderStatus& s, const group::Announcement& a)
{
    auto self = statusjson::ownRow (s);
    self.name = a.name;
    self.inGroup = peers != nullptr;
    ownStatus (false);
    self.clock = clockText;
    self.clockWarning = peers != nullptr && ! clockSynchronised;
    self.problem = joinProblem;
    return self;
}

// Where this board itself is: its own addresses looked up again every few seconds.
boardtargets::ThisBoard RecorderGroup::thisBoard (const juce::String& gid)
{
    if (juce::Time::getMillisecondCounter() - ownAddressesMillis >= 5000 || ownAddresses.isEmpty())
    {
        ownAddresses.clear();

        for (auto& address : juce::IPAddress::getAllAddresses (false))
            ownAddresses.add (address.toString());

        ownAddressesMillis = juce::Time::getMillisecondCounter();
    }

    return { juce::String (boardId), gid, peers != nullptr, groupPort, ownAddresses };
}

// The group's boards are asked, and given this board's status and files.
void RecorderGroup::talkTo (const std::vector<group::GroupPeers::Target>& targets, const RecorderStatus& s, bool looked)
{
    peers->setTargets (targets);
    peers->setOwnStatus (answered);
    peers->setTakeFiles (s.folderPath.toStdString(), { s.take != TakeState::idle ? s.takeFolder.getFullPathName().toStdString() : std::string(),
                                                      s.take == TakeState::recording });
    peers->setPollInterval (looked ? group::GroupPeers::pollIntervalMs : group::GroupPeers::idlePollIntervalMs);

    // One pre-record for the group: every board keeps a ring as long as
    // the longest any board chose, so that a take pressed on that one
    // begins at its instant on every board.
    int longestPreRecord = 0;

    for (auto& p : peers->peers())
        if (const auto known = parsed.find (p.target.id); known != parsed.end() && p.lastSeenMicros > 0)
            longestPreRecord = juce::jmax (longestPreRecord, (int) known->second.second["preRecord"]);

    core.setGroupPreRecordSeconds (longestPreRecord);
}

// What each board of the group answered last, into its row.
void RecorderGroup::takeAnswers (boardtargets::Found& boards, bool looked)
{
    const auto own = juce::String (boardId);

    for (auto& p : peers->peers())
    {
        auto& cached = parsed[p.target.id];

        if (cached.first != p.status)
            cached = { p.status, parse (p.status) };

        const auto& st = cached.second;
        const auto said = st["id"].toString();
        const auto at = boards.byTarget.find (p.target.id);

        if (own.isNotEmpty() && said == own)
        {
            selfTargets.insert (p.target.host + ":" + std::to_string (p.target.port));

            if (at != boards.byTarget.end())
                boards.candidates[at->second].row.id = own;   // left out of the list with this board's own id

            continue;
        }

        if (at == boards.byTarget.end())
            continue;   // a target of the last tick, gone since

        auto& c = boards.candidates[at->second];

        // A refusal is told once in the logs, as it came.
        if (boardrows::takeAnswer (c, p, st, looked, shownOffsets))
            if (auto& told = toldAnswers[p.target.id]; told != p.lastAnswer)
            {
                told = p.lastAnswer;
                core.groupNews (c.row.name + ": " + c.row.problem);
            }

        if (p.answering)
            removedIds.erase (c.row.id);

        // Kept by its id: its row stays one row whatever it is called,
        // and stays (as it was last seen) when it goes from the network.
        if (said.isNotEmpty() && p.lastSeenMicros > 0)
            keptRows[said] = c;
    }
}

//==============================================================================
// How this board's own last part of a take ended, as the last of its logs
// in the take's folder says (empty where it has none there).
static juce::String lastEndingIn (const juce::File& folder)
{
    juce::File last;
    int lastPart = 0;

    for (const auto& entry : juce::RangedDirectoryIterator (folder, false, "TakeLog*.txt", juce::File::findFiles))
    {
        const auto name = entry.getFile().getFileName();
        const int part = name == TakeLog::fileName ? 1 : name.fromFirstOccurrenceOf ("-", false, false).getIntValue();

        if (TakeLog::isFileName (name) && part > lastPart)
            last = entry.getFile(), lastPart = part;
    }

    TakeLog log;
    return last.existsAsFile() && TakeLog::fromText (last.loadFileAsString(), folder, log) ? log.ending : juce::String();
}

// The group's takes the other boards said they record, in the statuses
// they answered last (read here: a board may have answered since the tick).
std::vector<grouprejoin::Board> RecorderGroup::groupTakesSaid()
{
    std::vector<grouprejoin::Board> said;

    for (auto& p : peers->peers())
    {
        if (p.lastSeenMicros <= 0)
        {
            said.push_back ({});   // not heard yet
            continue;
        }

        auto& cached = parsed[p.target.id];

        if (cached.first != p.status)
            cached = { p.status, parse (p.status) };

        const auto& st = cached.second;

        if (st["state"].toString().isNotEmpty() && st["id"].toString() != juce::String (boardId))   // never this board itself
            said.push_back ({ true, st["name"].toString(), st["state"].toString(), st["groupPrefix"].toString(),
                              (int) st["groupTake"], (juce::int64) st["groupInstant"] });
    }

    return said;
}

void RecorderGroup::followGroupTake()
{
    if (! mayJoin || peers == nullptr)
        return;

    const auto& s = core.status();

    if (s.take != TakeState::idle)
    {
        // It records a take, or closes one (the group's, or one a Record began): nothing to join.
        mayJoin = false;
        joinProblem = {};
        return;
    }

    const auto said = groupTakesSaid();
    const bool waitForUnheard = juce::Time::getMillisecondCounter() - joinFromMillis < waitForBoardsMs;
    auto decision = grouprejoin::decide (said, {}, waitForUnheard);
    const auto folderName = decision.take.takeNumber > 1 ? decision.take.prefix + "-" + juce::String (decision.take.takeNumber)
                                                         : decision.take.prefix;

    // Its own part of that take, stopped here on purpose, is not taken up again.
    if (decision.choice == grouprejoin::Choice::join)
    {
        if (endingReadFor != decision.take.instantMicros)
        {
            endingReadFor = decision.take.instantMicros;
            ownEnding = lastEndingIn (juce::File (s.folderPath).getChildFile (folderName));
        }

        decision = grouprejoin::decide (said, ownEnding, waitForUnheard);
    }

    if (decision.choice == grouprejoin::Choice::wait)
        return;

    if (decision.choice == grouprejoin::Choice::none)
    {
        mayJoin = false;

        if (decision.take.takeNumber > 0)
            core.groupNews ("This board does not join the group's take " + folderName + ": its part of it was stopped here ("
                            + ownEnding + ").");
        else if (joinProblem.isNotEmpty())
            core.groupNews ("The group's take ended before this board could join it.");

        joinProblem = {};
        ownStatus (true);
        return;
    }

    joinGroupTake (decision.take, folderName);
}

// Records on in the group's take that runs, as "Keep recording" does after a
// lost device; a refusal is told once it has lasted joinQuietMs.
void RecorderGroup::joinGroupTake (const grouprejoin::Take& take, const juce::String& folderName)
{
    const auto& s = core.status();
    const auto gid = juce::String (groupauth::groupId (key));
    const auto r = ! s.keepRecording && ! s.keepRecordingForRun
                       ? RecorderCore::Result::refused (notKeptText)
                       : core.joinAt ({ take.prefix, take.takeNumber, take.instantMicros,
                                        getBoardName() + ", of group " + gid + ", back in the take " + take.toldBy + " records",
                                        nameInFileNames ? getBoardName() : juce::String() });

    if (r)
    {
        mayJoin = false;
        joinProblem = {};
        core.groupNews ("This board joined the group's take " + folderName + " late, as " + take.toldBy
                        + " records it: its files are in " + core.status().takeFolder.getFullPathName() + ".");
        ownStatus (true);
        return;
    }

    const auto now = juce::Time::getMillisecondCounter();

    if (r.reason != pendingJoinProblem)
    {
        pendingJoinProblem = r.reason;
        pendingJoinSinceMillis = now;
    }

    if (now - pendingJoinSinceMillis >= joinQuietMs && toldJoinProblem != pendingJoinProblem)
    {
        toldJoinProblem = pendingJoinProblem;
        joinProblem = "It did not join the group's take " + folderName + ": " + pendingJoinProblem;
        core.groupNews ("This board did not join the group's take " + folderName + " that " + take.toldBy
                        + " records: " + pendingJoinProblem + " It joins as soon as it can.");
        ownStatus (true);
    }
}

//==============================================================================
// The other boards' takes, for the page: asked of each board of the group
// that answers, on the page server's thread.
void RecorderGroup::setPeers (std::shared_ptr<group::GroupPeers> p)
{
    std::atomic_store (&peers, std::move (p));
}

std::string RecorderGroup::groupTakesJson()
{
    juce::Array<juce::var> boards;

    if (const auto p = std::atomic_load (&peers))
    {
        for (auto& peer : p->peers())
        {
            if (! peer.answering)
                continue;

            auto* b = new juce::DynamicObject();
            b->setProperty ("board", parse (peer.status)["name"].toString());
            std::string problem;
            const auto takes = p->askTakes (peer.target, problem);
            b->setProperty ("takes", takes.empty() ? juce::var (juce::Array<juce::var>()) : parse (takes)["takes"]);

            if (! problem.empty())
                b->setProperty ("problem", "It " + juce::String (problem) + ".");

            boards.add (juce::var (b));
        }
    }

    return juce::JSON::toString (juce::var (boards), true).toStdString();
}

bool RecorderGroup::streamBoardFile (const juce::String& board, const std::string& take, const std::string& file,
                                     const std::function<bool (const char*, size_t)>& write, std::string& problem)
{
    if (const auto p = std::atomic_load (&peers))
        for (auto& peer : p->peers())
            if (peer.answering && parse (peer.status)["name"].toString() == board)
                return p->fetchFile (peer.target, take, file, write, problem);

    problem = "No board of the group called " + board.toStdString() + " answers.";
    return false;
}
