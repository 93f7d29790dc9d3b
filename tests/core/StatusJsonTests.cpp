// What the clients are sent of the recorder's status: the page's JSON and a
// board's answer to another of its group, byte for byte as they were written
// before the status was said in one place; and which changes of the status
// are news to publish.
#include "core/StatusJson.h"
#include "StatusSamples.h"

#include <gtest/gtest.h>

#include <functional>

namespace
{
    // The page's text with no take running. The raw strings need the json delimiter because values
    // such as "Disk buffer: 20 s (3.7 MB)" hold a bracket followed by a quote, which would end a
    // plain raw string. The compiler joins the pieces without adding anything, so the space before
    // a piece's closing bracket belongs to the expected bytes. A number such as 0.5239999890327454
    // is the float 0.524 written out as a double; shortening it here would break the comparison.
    const char* const idlePage =
        R"json({"takeRunning": false, "canRecord": true, "finalising": false, "device": "JACK - system", )json"
        R"json("sampleRate": "48000", "bits": "24 bit", "prefix": "Track", "elapsed": "00:00:00.0", )json"
        R"json("takeWhere": "", "takeProblem": "", "diskSpace": "Disk space: 11773.76 Mb", )json"
        R"json("timeRemaining": "Time remaining (rec): 23.81 Hours", "spaceOccupied": "Space occupied: 0.00 Mb", )json"
        R"json("samplesRecorded": 0, "dropouts": 0, "suspectedDropouts": 0, "markers": 0, "lastMarker": "", )json"
        R"json("timeShort": false, "buffer": "Disk buffer: 20 s (3.7 MB)", "bufferWarning": false, "gaps": "", )json"
        R"json("gapList": [], "waitingForDevice": "", "ticked": [true, false], "meters": [0.0, 0.0], "names": ["", )json"
        R"json(""], "peaks": [0.5239999890327454, 0.0], "overs": [false, false], )json"
        R"json("setup": {"devices": ["JACK - system", "ALSA - USB Audio: 4 inputs", "PipeWire - default"], )json"
        R"json("deviceListNote": "", "rates": [44100, 48000, 96000], "rate": 48000, "bits": 24, )json"
        R"json("preRecordChoices": [0, 2, 5, 10], "preRecord": 0, "preRecordCost": "Pre-record is off.", )json"
        R"json("preRecordFits": true, "keepRecording": false, "keepRecordingForRun": false, )json"
        R"json("bufferSize": "Disk buffer: 20 s (3.7 MB)", "cardCheckRunning": false, "cardCheck": "", )json"
        R"json("cardKeepsUp": false, "folder": "/home/player/Recordings", "folderProblem": "", )json"
        R"json("namesInFileNames": false, "oscOn": false, "oscPort": 0}, "boards": {"name": "stage-left", )json"
        R"json("problem": "", "groupId": "", "joinCode": "", "boardNameInFileNames": false, )json"
        R"json("list": [{"id": "this board", "name": "stage-left", "address": "", "port": 0, "state": "idle", )json"
        R"json("inputs": 1, "self": true, "inGroup": false, "otherGroup": false, "answering": true, )json"
        R"json("lastSeen": "", "device": "JACK - system", "elapsed": "", "timeLeft": "Time remaining: 11:58:41", )json"
        R"json("gaps": "", "take": "", "dropouts": 0, "clock": "", "clockCheck": "", "clockWarning": false, )json"
        R"json("problem": "", "startNote": "", "meters": [0.0]}], "summary": "", "stopNote": ""}})json";

    // The same keys during a take, with figures that agree: 33273450 samples at 44100 Hz are 754.5
    // s, shown as 00:12:34.5, and 50.00 Mb shared by three ticked 16-bit inputs (264600 bytes a
    // second) last 198 s, shown as 3.30 Min. The name Vox "lead" has backslashes because a raw
    // string keeps JSON's own escapes as they are. The board's row still says idle on the JACK
    // device, since it comes from the status's list of boards and not from the take's figures.
    const char* const recordingPage =
        R"json({"takeRunning": true, "canRecord": false, "finalising": false, )json"
        R"json("device": "ALSA - USB Audio: 4 inputs", "sampleRate": "44100", "bits": "16 bit", "prefix": "Gig", )json"
        R"json("elapsed": "00:12:34.5", "takeWhere": "Recording to Gig-7/", "takeProblem": "The disk was full.", )json"
        R"json("diskSpace": "Disk space: 50.00 Mb", "timeRemaining": "Time remaining (rec): 3.30 Min", )json"
        R"json("spaceOccupied": "Space occupied: 190.85 Mb", "samplesRecorded": 33273450, "dropouts": 3, )json"
        R"json("suspectedDropouts": 1, "markers": 2, "lastMarker": "chorus", "timeShort": true, )json"
        R"json("buffer": "Disk buffer: 88% full. The disk is falling behind", "bufferWarning": true, )json"
        R"json("gaps": "Gaps: 2, 31.0 s in all", "gapList": ["at 00:01:00.0, 30.0 s", "at 00:11:40.0, 1.0 s"], )json"
        R"json("waitingForDevice": "JACK - system", "ticked": [true, true, false, true], )json"
        R"json("meters": [0.8569999933242798, 0.09000000357627869, 0.0, 0.7129999995231628], "names": ["Kick", "", )json"
        R"json("Vox \"lead\"", ""], "peaks": [0.9980000257492065, 0.3799999952316284, 0.8569999933242798, )json"
        R"json(0.7730000019073486], "overs": [true, false, false, false], "setup": {"devices": ["JACK - system", )json"
        R"json("ALSA - USB Audio: 4 inputs", "PipeWire - default"], )json"
        R"json("deviceListNote": "Left out: HDMI (no inputs).", "rates": [44100], "rate": 44100, "bits": 16, )json"
        R"json("preRecordChoices": [0, 2, 5, 10], "preRecord": 5, "preRecordCost": "Pre-record: 5 s, )json"
        R"json(1.3 MB of memory.", "preRecordFits": true, "keepRecording": true, "keepRecordingForRun": true, )json"
        R"json("bufferSize": "Disk buffer: 20 s (5.0 MB)", "cardCheckRunning": false, )json"
        R"json("cardCheck": "The card keeps up: 21.3 MB/s written, 4 inputs need 0.5 MB/s.", "cardKeepsUp": true, )json"
        R"json("folder": "/media/player/STICK/Recordings", "folderProblem": "", "namesInFileNames": true, )json"
        R"json("oscOn": true, "oscPort": 9000}, "boards": {"name": "stage-left", "problem": "", "groupId": "", )json"
        R"json("joinCode": "", "boardNameInFileNames": false, "list": [{"id": "this board", "name": "stage-left", )json"
        R"json("address": "", "port": 0, "state": "idle", "inputs": 1, "self": true, "inGroup": false, )json"
        R"json("otherGroup": false, "answering": true, "lastSeen": "", "device": "JACK - system", "elapsed": "", )json"
        R"json("timeLeft": "Time remaining: 11:58:41", "gaps": "", "take": "", "dropouts": 0, "clock": "", )json"
        R"json("clockCheck": "", "clockWarning": false, "problem": "", "startNote": "", "meters": [0.0]}], )json"
        R"json("summary": "", "stopNote": ""}})json";

    // The take has stopped but its files are still being closed, so takeRunning and canRecord are
    // both false. No peaks are passed for this page, and the third input's peak is 0.667 where
    // recordingPage has 0.857. The four rows are this board, one that records, one that does not
    // answer and one of another group. The summary counts the inGroup rows: "1 of 3" leaves out
    // printer-room although its state is recording.
    const char* const groupPage =
        R"json({"takeRunning": false, "canRecord": false, "finalising": true, )json"
        R"json("device": "ALSA - USB Audio: 4 inputs", "sampleRate": "44100", "bits": "16 bit", "prefix": "Gig", )json"
        R"json("elapsed": "00:12:34.5", "takeWhere": "Last take: Gig-7/ (3 files, 00:12:34.5)", )json"
        R"json("takeProblem": "The disk was full.", "diskSpace": "Disk space: 50.00 Mb", )json"
        R"json("timeRemaining": "Time remaining (rec): 3.30 Min", "spaceOccupied": "Space occupied: 190.85 Mb", )json"
        R"json("samplesRecorded": 33273450, "dropouts": 3, "suspectedDropouts": 1, "markers": 2, )json"
        R"json("lastMarker": "chorus", "timeShort": true, "buffer": "Disk buffer: 20 s (5.0 MB)", )json"
        R"json("bufferWarning": false, "gaps": "Gaps: 2, 31.0 s in all", "gapList": ["at 00:01:00.0, 30.0 s", )json"
        R"json("at 00:11:40.0, 1.0 s"], "waitingForDevice": "JACK - system", "ticked": [true, true, false, true], )json"
        R"json("meters": [0.8569999933242798, 0.09000000357627869, 0.0, 0.7129999995231628], "names": ["Kick", "", )json"
        R"json("Vox \"lead\"", ""], "peaks": [0.9980000257492065, 0.3799999952316284, 0.6669999957084656, )json"
        R"json(0.7730000019073486], "overs": [true, false, false, false], "setup": {"devices": [], )json"
        R"json("deviceListNote": "Left out: HDMI (no inputs).", "rates": [44100], "rate": 44100, "bits": 16, )json"
        R"json("preRecordChoices": [0, 2, 5, 10], "preRecord": 5, "preRecordCost": "Pre-record: 5 s, )json"
        R"json(1.3 MB of memory.", "preRecordFits": true, "keepRecording": true, "keepRecordingForRun": true, )json"
        R"json("bufferSize": "Disk buffer: 20 s (5.0 MB)", "cardCheckRunning": true, )json"
        R"json("cardCheck": "The card keeps up: 21.3 MB/s written, 4 inputs need 0.5 MB/s.", "cardKeepsUp": true, )json"
        R"json("folder": "/media/player/STICK/Recordings", "folderProblem": "", "namesInFileNames": true, )json"
        R"json("oscOn": false, "oscPort": 0}, "boards": {"name": "stage-left", "problem": "", "groupId": "a1b2c3", )json"
        R"json("joinCode": "KQ7P-22XM-ND4R", "boardNameInFileNames": true, "list": [{"id": "0123456789abcdef", )json"
        R"json("name": "stage-left", "address": "", "port": 0, "state": "finalising", "inputs": 3, "self": true, )json"
        R"json("inGroup": true, "otherGroup": false, "answering": true, "lastSeen": "", )json"
        R"json("device": "ALSA - USB Audio: 4 inputs", "elapsed": "", "timeLeft": "Time remaining: 00:03:57", )json"
        R"json("gaps": "Gaps: 2, 31.0 s in all", "take": "Gig-7", "dropouts": 3, "clock": "synchronised, )json"
        R"json(estimated error 0.25 ms", "clockCheck": "", "clockWarning": false, "problem": "", "startNote": "", )json"
        R"json("meters": [0.5, 0.009999999776482582, 0.25]}, {"id": "fedcba9876543210", "name": "stage-right", )json"
        R"json("address": "192.168.1.23", "port": 8080, "state": "recording", "inputs": 2, "self": false, )json"
        R"json("inGroup": true, "otherGroup": false, "answering": true, "lastSeen": "", "device": "JACK - system", )json"
        R"json("elapsed": "00:12:34.5", "timeLeft": "Time remaining: 02:00:00", "gaps": "", "take": "Gig-7", )json"
        R"json("dropouts": 1, "clock": "not synchronised", "clockCheck": "+1.52 ms", "clockWarning": true, )json"
        R"json("problem": "", "startNote": "Began 40 ms after the take's instant: the ring held less.", )json"
        R"json("meters": [0.75, 0.125]}, {"id": "1111222233334444", "name": "foyer", "address": "fe80::1", )json"
        R"json("port": 8080, "state": "idle", "inputs": 0, "self": false, "inGroup": true, "otherGroup": false, )json"
        R"json("answering": false, "lastSeen": "21:04:12", "device": "", "elapsed": "", "timeLeft": "", )json"
        R"json("gaps": "", "take": "", "dropouts": 0, "clock": "", "clockCheck": "", "clockWarning": false, )json"
        R"json("problem": "It does not answer.", "startNote": "", "meters": []}, {"id": "printer-room", )json"
        R"json("name": "printer-room", "address": "10.0.0.9", "port": 8090, "state": "recording", "inputs": 8, )json"
        R"json("self": false, "inGroup": false, "otherGroup": true, "answering": false, "lastSeen": "", )json"
        R"json("device": "", "elapsed": "", "timeLeft": "", "gaps": "", "take": "", "dropouts": 0, "clock": "", )json"
        R"json("clockCheck": "", "clockWarning": false, "problem": "", "startNote": "", "meters": []}], )json"
        R"json("summary": "1 of 3 recording: stage-right", "stopNote": "stage-right has not stopped yet."}})json";

    // A board's answer follows other rules than the page: elapsed is empty where idlePage has
    // 00:00:00.0, and meters holds one value for the single ticked input instead of one for each
    // of the two inputs. The groupPrefix, groupTake, groupInstant and joinProblem keys are absent
    // because no group's take is set in this answer.
    const char* const idleAnswer =
        R"json({"name": "stage-left", "state": "idle", "device": "JACK - system", "id": "0123456789abcdef", )json"
        R"json("elapsed": "", "startNote": "", "take": "", "dropouts": 0, "gaps": "", )json"
        R"json("timeLeft": "Time remaining (rec): 23.81 Hours", "clock": "not synchronised", )json"
        R"json("synchronised": false, "prefix": "Track", "nextTake": 1, "preRecord": 0, "meters": [0.0]})json";

    // With the ticks true, true, false, true, recordingPage's meters 0.857, 0.09, 0.0 and 0.713
    // become 0.86, 0.09 and 0.71 here: the unticked input is left out and the others have two
    // decimals. withGroupTake builds on this text, so it must keep its "meters" key.
    const char* const recordingAnswer =
        R"json({"name": "stage-left", "state": "recording", "device": "ALSA - USB Audio: 4 inputs", )json"
        R"json("id": "0123456789abcdef", "elapsed": "00:12:34.5", )json"
        R"json("startNote": "Began 12 ms after the take's instant: the ring held less.", "take": "Gig-7", )json"
        R"json("dropouts": 3, "gaps": "Gaps: 2, 31.0 s in all", "timeLeft": "Time remaining (rec): 3.30 Min", )json"
        R"json("clock": "synchronised, estimated error 0.25 ms", "synchronised": true, "prefix": "Gig", )json"
        R"json("nextTake": 8, "preRecord": 5, "meters": [0.8600000143051147, 0.09000000357627869, )json"
        R"json(0.7099999785423279]})json";

    // Differs from recordingAnswer in two values: state is finalising, and elapsed is empty
    // although groupPage still shows 00:12:34.5 for the same status. The take's name, its gaps and
    // startNote are still sent.
    const char* const groupAnswer =
        R"json({"name": "stage-left", "state": "finalising", "device": "ALSA - USB Audio: 4 inputs", )json"
        R"json("id": "0123456789abcdef", "elapsed": "", )json"
        R"json("startNote": "Began 12 ms after the take's instant: the ring held less.", "take": "Gig-7", )json"
        R"json("dropouts": 3, "gaps": "Gaps: 2, 31.0 s in all", "timeLeft": "Time remaining (rec): 3.30 Min", )json"
        R"json("clock": "synchronised, estimated error 0.25 ms", "synchronised": true, "prefix": "Gig", )json"
        R"json("nextTake": 8, "preRecord": 5, "meters": [0.8600000143051147, 0.09000000357627869, )json"
        R"json(0.7099999785423279]})json";
}

// Compares the complete text, so a renamed key, a changed order or one extra space fails just as a
// wrong value does. A key added to the page has to be added to all three page constants.
TEST (StatusJson, PageIsSentWhatItWasSent)
{
    // Peaks handed in beside the status, by input. The third, 0.5, goes with the 0.857 in
    // recordingPage: peaks are sent on a scale of their own and not as raw sample values. The
    // first, 0.1, does not pull down that page's 0.998. idlePage has two peaks although four are
    // passed, so entries beyond the status's inputs are not sent.
    const std::vector<float> peaksSinceSent { 0.1f, 0.0f, 0.5f, 0.0f };
    const struct
    {
        const char* name;
        RecorderStatus status;
        juce::StringArray devices;
        // Empty in the last case, where the page must still show four peaks from the status alone.
        std::vector<float> peaks;
        bool oscOn;
        const char* json;
    } cases[] = {
        { "idle", statussamples::idle(), statussamples::devices(), peaksSinceSent, false, idlePage },
        { "recording with a row per input, OSC on", statussamples::recording(), statussamples::devices(), peaksSinceSent, true, recordingPage },
        { "a group of boards, the take closing", statussamples::groupFinalising(), {}, {}, false, groupPage },
    };

    // The port follows the switch: 9000 where OSC is on, 0 where it is off, as the pages expect.
    // EXPECT_EQ lets the loop go on after a mismatch, so c.name is needed to tell which page
    // differed.
    for (auto& c : cases)
        EXPECT_EQ (statusjson::pageStatus (c.status, { c.devices, c.peaks, c.oscOn, c.oscOn ? 9000 : 0 }).toStdString(),
                   std::string (c.json)) << c.name;
}

namespace
{
    // Fills in what the status does not supply. The group fields keep their defaults, which is why
    // idleAnswer, recordingAnswer and groupAnswer have no group keys. nextTake is given and not
    // derived: the 8 beside "Gig-7" comes from the caller.
    statusjson::BoardAnswer answerOf (const char* clock, bool synchronised, const char* prefix, int nextTake)
    {
        statusjson::BoardAnswer a;
        a.name = "stage-left";
        a.id = "0123456789abcdef";
        a.clock = clock;
        a.synchronised = synchronised;
        a.prefix = prefix;
        a.nextTake = nextTake;
        return a;
    }

    // A board that comes back during a group's take reads it here.
    statusjson::BoardAnswer inGroupTake (statusjson::BoardAnswer a)
    {
        // The prefix, the number and the instant come out as groupPrefix, groupTake and
        // groupInstant; the leading true has no key of its own. The instant does not fit in 32
        // bits and must be written with all its digits, so it also catches a narrowing or an
        // exponent in the output.
        a.groupTake = { true, "Gig", 7, 1767560000123456LL };
        a.joinProblem = "The take began 40 s ago: too long to join.";
        return a;
    }

    // Derives the expected text from an answer without a group's take, so the two differ in the
    // four added keys and nothing else. The string is taken by value, and the constant it came
    // from stays as it was.
    std::string withGroupTake (std::string json)
    {
        // These must match the values set in inGroupTake. The trailing comma and space are needed
        // because "meters" follows directly.
        const std::string keys = R"("groupPrefix": "Gig", "groupTake": 7, "groupInstant": 1767560000123456, )"
                                 R"("joinProblem": "The take began 40 s ago: too long to join.", )";
        // Turns "preRecord": 5, "meters": into "preRecord": 5, "groupPrefix": "Gig", and so on up
        // to "meters":, which pins the place of the new keys as well as their values. If "meters"
        // were not found, insert would throw std::out_of_range.
        return json.insert (json.find ("\"meters\""), keys);
    }
}

// The two recording cases share one status, so the group keys can come only from the extra answer.
// State, device, take, gaps and meters come from the status.
TEST (StatusJson, BoardAnswersWhatItAnswered)
{
    const auto synchronised = "synchronised, estimated error 0.25 ms";
    const struct
    {
        const char* name;
        RecorderStatus status;
        statusjson::BoardAnswer extra;
        // A std::string and not a pointer, because withGroupTake builds one of these texts at run
        // time and the case has to own it.
        std::string json;
    } cases[] = {
        { "idle, clock not synchronised", statussamples::idle(), answerOf ("not synchronised", false, "Track", 1), idleAnswer },
        { "recording", statussamples::recording(), answerOf (synchronised, true, "Gig", 8), recordingAnswer },
        { "recording a group's take", statussamples::recording(), inGroupTake (answerOf (synchronised, true, "Gig", 8)),
          withGroupTake (recordingAnswer) },
        { "the take closing", statussamples::groupFinalising(), answerOf (synchronised, true, "Gig", 8), groupAnswer },
    };

    for (auto& c : cases)
        EXPECT_EQ (statusjson::boardAnswer (c.status, c.extra), c.json) << c.name;
}

// A figure of any part that a client shows is news; what no client can see
// (a level below the meters' step, a buffer's fill within its percent) is not.
TEST (RecorderStatus, ShowsTheSameUnlessAShownFigureChanged)
{
    // Pairs of cases mark where the line runs: a peak of 0.9 is no news but 1.0 is, and a buffer's
    // fill that moves by 0.001 is none while 0.01 is. A new shown figure needs a case here that
    // expects true.
    const struct
    {
        const char* name;
        // Edits a copy of the sample in place, so a change can build on the sample's own value, as
        // += 512 does.
        std::function<void (RecorderStatus&)> change;
        bool news;
    } cases[] = {
        { "nothing", [] (RecorderStatus&) {}, false },
        { "the count of snapshots", [] (RecorderStatus& s) { ++s.number; }, false },
        { "a level below the meters' step", [] (RecorderStatus& s) { s.inputs[0].level *= 1.0001f; }, false },
        { "a peak below an over", [] (RecorderStatus& s) { s.inputs[3].peak = 0.9f; }, false },
        { "the buffer's fill within its percent", [] (RecorderStatus& s) { s.bufferFill += 0.001f; }, false },
        { "a level a meter shows", [] (RecorderStatus& s) { s.inputs[0].level = 0.25f; }, true },
        { "an over", [] (RecorderStatus& s) { s.inputs[3].peak = 1.0f; }, true },
        { "an input's name", [] (RecorderStatus& s) { s.inputLabels.set (1, "Snare"); }, true },
        { "the device", [] (RecorderStatus& s) { s.waitingForDevice = {}; }, true },
        { "the folder", [] (RecorderStatus& s) { s.folderAway = true; }, true },
        { "the take", [] (RecorderStatus& s) { s.samplesRecorded += 512; }, true },
        { "a gap", [] (RecorderStatus& s) { s.lastGaps.back().second += 512; }, true },
        { "the buffer's fill by a percent", [] (RecorderStatus& s) { s.highestBufferFill += 0.01f; }, true },
        { "the free space", [] (RecorderStatus& s) { s.freeBytes -= 4096; }, true },
        { "whether the card keeps up", [] (RecorderStatus& s) { s.cardKeepsUp = false; }, true },
        { "a board's row", [] (RecorderStatus& s) { s.boards[1].meters[0] = 0.5f; }, true },
        { "the group's summary", [] (RecorderStatus& s) { s.groupSummary = {}; }, true },
    };

    // This sample is used because the changes need something to act on: a last gap for back(), a
    // second board with a meter, and a device name and a summary that are not empty yet. A change
    // that set a value the sample already had would not test anything.
    auto shown = statussamples::groupFinalising();
    // The sample's first input is over, and an over is news each time it occurs. Left in, it could
    // make even the "nothing" case count as news.
    shown.inputs[0].peak = 0.5f;   // no over in what is shown

    for (auto& c : cases)
    {
        // A fresh copy for each case keeps the changes from adding up, so a result belongs to its
        // one change.
        auto next = shown;
        c.change (next);
        // The newer status is asked about the one already shown. The negation turns "shows the
        // same" into "is news", to match the table.
        EXPECT_EQ (! next.showsTheSame (shown), c.news) << c.name;
    }
}
