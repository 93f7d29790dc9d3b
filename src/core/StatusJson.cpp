/*
 * Turns a recorder status into JSON text and keeps no state between calls. For the page, one root
 * object is filled part by part: take, disk and input fields lie side by side in it, while the
 * setup and the boards become objects of their own. For another board, the status first becomes a
 * row and the answer is written from that row, so a board describes itself in one way wherever it
 * is shown. Small helpers hold the rates, roundings and texts that both paths share.
 */
#include "core/StatusJson.h"

#include "logic/DiskBuffer.h"
#include "logic/PreRecord.h"
#include "logic/StatusText.h"

#include <cmath>

namespace statusjson
{
    namespace
    {
        using Object = juce::DynamicObject;

        // A meter's position 0..1, as the meters show it.
        float meterOf (float level)
        {
            // Levels, peaks and this board's own row share this one range, so their positions can
            // be compared.
            return status::meterLevel (level, -42.0f, 0.0f);
        }

        // Goes to the nearest 1/steps: 0.12345 becomes 0.123 with 1000 steps and 0.12 with 100.
        float rounded (float value, float steps)
        {
            return std::round (value * steps) / steps;
        }

        // Takes a range whose items convert to juce::var, such as a StringArray or a vector of
        // floats. An empty range gives an empty JSON array, not null, so a client can loop over it
        // without asking first.
        template <typename Items>
        juce::var arrayOf (const Items& items)
        {
            juce::Array<juce::var> a;

            for (auto& item : items)
                a.add (item);

            return a;
        }

        // The rate that gap lengths in samples are read against. The take's own rate wins where it
        // is known: with a take at 48000 and a device now at 96000 this gives 48000. A take rate
        // of 0 falls back to the current one.
        double gapsRate (const RecorderStatus& s)
        {
            return s.takeSampleRate > 0.0 ? s.takeSampleRate : s.sampleRate;
        }

        // Counts the ticked inputs, not all of them. The time remaining and the warning that it is
        // short both rest on this figure, so they move together when a tick changes.
        float bytesPerSecond (const RecorderStatus& s)
        {
            return status::bytesPerSecond (s.bitsPerSample, (float) s.sampleRate, s.tickedCount());
        }

        juce::String timeRemaining (const RecorderStatus& s)
        {
            return status::timeRemainingText ((float) s.freeBytes, bytesPerSecond (s));
        }

        // Empty until there has been a take. An idle recorder that had one still gets a text,
        // about that last take, and a take that is recording or finalising gets one whatever
        // hadTake says.
        juce::String takeWhere (const RecorderStatus& s)
        {
            if (! s.hadTake && s.take == TakeState::idle)
                return {};

            return status::takeWhereText (s.take == TakeState::recording, s.takeFolder.getFileName(), s.takeFiles.size(),
                                          s.elapsedText(), s.takeFilesRemoved);
        }

        // These keys go straight into the root, as those of addDisk() and addInputs() do. Setting
        // a name twice replaces the first value, so a new key must differ from those of all three.
        void addTake (Object& o, const RecorderStatus& s)
        {
            const bool recording = s.take == TakeState::recording;
            o.setProperty ("takeRunning", recording);
            o.setProperty ("canRecord", s.canRecord());
            o.setProperty ("finalising", s.take == TakeState::finalising);
            o.setProperty ("device", s.device);
            // As text without decimals: 44100.0 becomes "44100", and a rate not known yet (0)
            // becomes an empty string rather than "0". The setup part sends the same rate as a
            // number.
            o.setProperty ("sampleRate", s.sampleRate > 0 ? juce::String ((int) s.sampleRate) : juce::String());
            o.setProperty ("bits", juce::String (s.bitsPerSample) + " bit");
            o.setProperty ("prefix", s.prefix);
            o.setProperty ("elapsed", s.elapsedText());
            o.setProperty ("takeWhere", takeWhere (s));
            o.setProperty ("takeProblem", s.takeProblem);
            o.setProperty ("diskSpace", status::diskSpaceText ((float) s.freeBytes));
            o.setProperty ("timeRemaining", timeRemaining (s));
            o.setProperty ("spaceOccupied", status::spaceOccupiedText ((float) s.bytesRecorded));
            o.setProperty ("samplesRecorded", s.samplesRecorded);
            o.setProperty ("dropouts", s.dropouts);
            o.setProperty ("suspectedDropouts", s.suspectedDropouts);
            o.setProperty ("markers", s.markers);
            o.setProperty ("lastMarker", s.lastMarker);
        }

        void addDisk (Object& o, const RecorderStatus& s)
        {
            const bool recording = s.take == TakeState::recording;
            o.setProperty ("timeShort", diskbuffer::isTimeShort (s.freeBytes, bytesPerSecond (s)));
            // One key with two meanings: how full the buffer is while a take records, and the
            // buffer's size at other times.
            o.setProperty ("buffer", recording ? diskbuffer::fillText (s.bufferFill) : s.bufferSize);
            // A fill left in the status after a take raises no warning, because recording is asked
            // first. A fill equal to the threshold already warns.
            o.setProperty ("bufferWarning", recording && s.bufferFill >= diskbuffer::warningFill);
            o.setProperty ("gaps", diskbuffer::gapsText (s.gaps, s.gapSamples, gapsRate (s)));

            juce::StringArray gapList;
            // The text holds one gap a line. It is split here and blank lines are dropped, so a
            // status without gap lines sends an empty list and not one empty entry.
            gapList.addLines (diskbuffer::gapListText (s.lastGaps, gapsRate (s)));
            gapList.removeEmptyStrings();
            o.setProperty ("gapList", arrayOf (gapList));
        }

        // Fills five arrays that run in parallel: the same index means the same input in each, so
        // one pass must add to all of them.
        void addInputs (Object& o, const RecorderStatus& s, const std::vector<float>& peaksSinceSent)
        {
            juce::Array<juce::var> ticks, meters, names, peaks, overs;

            for (size_t i = 0; i < s.inputs.size(); ++i)
            {
                const auto& in = s.inputs[i];
                // The larger of the two peaks, so that a short one between two statuses is not
                // lost: 0.7 since the last status and 0.2 now gives 0.7. An input past the end of
                // peaksSinceSent counts as 0 there and keeps its own peak.
                const auto peak = juce::jmax (i < peaksSinceSent.size() ? peaksSinceSent[i] : 0.0f, in.peak);
                ticks.add (in.ticked);
                meters.add (rounded (meterOf (in.level), 1000.0f));
                names.add (s.labelOf ((int) i));
                peaks.add (rounded (meterOf (peak), 1000.0f));
                // Judged on the peak as it came, before the meter's scale and the rounding, which
                // would blur the limit.
                overs.add (InputsStatus::isOver (peak));
            }

            o.setProperty ("waitingForDevice", s.waitingForDevice);
            o.setProperty ("ticked", ticks);
            o.setProperty ("meters", meters);
            o.setProperty ("names", names);
            o.setProperty ("peaks", peaks);
            o.setProperty ("overs", overs);
        }

        juce::var setupOf (const RecorderStatus& s, const PageExtras& extras)
        {
            // Whole numbers, as "rate" below is, so the page can find the current rate in the list
            // by comparing them.
            std::vector<int> rates;

            for (auto rate : s.sampleRates)
                rates.push_back ((int) rate);

            // Reference counted: the juce::var made at the end takes it over and frees it with its
            // last copy. Nothing may return between here and there.
            auto* setup = new Object();
            setup->setProperty ("devices", arrayOf (extras.devices));
            setup->setProperty ("deviceListNote", s.deviceListNote);
            setup->setProperty ("rates", arrayOf (rates));
            setup->setProperty ("rate", (int) s.sampleRate);
            setup->setProperty ("bits", s.bitsPerSample);
            setup->setProperty ("preRecordChoices", arrayOf (prerecord::choices));
            setup->setProperty ("preRecord", s.preRecordSeconds);
            setup->setProperty ("preRecordCost", s.preRecordCost);
            setup->setProperty ("preRecordFits", s.preRecordFits);
            setup->setProperty ("keepRecording", s.keepRecording);
            setup->setProperty ("keepRecordingForRun", s.keepRecordingForRun);
            setup->setProperty ("bufferSize", s.bufferSize);
            setup->setProperty ("cardCheckRunning", s.cardCheckRunning);
            setup->setProperty ("cardCheck", s.cardCheck);
            setup->setProperty ("cardKeepsUp", s.cardKeepsUp);
            setup->setProperty ("folder", s.folderPath);
            setup->setProperty ("folderProblem", s.folderProblem);
            setup->setProperty ("namesInFileNames", s.namesInFileNames);
            setup->setProperty ("oscOn", extras.oscOn);
            setup->setProperty ("oscPort", extras.oscPort);
            return juce::var (setup);
        }

        // One board as the page's list shows it. Unlike boardAnswer(), it also carries what this
        // side knows of the board, such as its address and whether it answers.
        juce::var rowOf (const RecorderStatus::Board& b)
        {
            auto* row = new Object();
            row->setProperty ("id", b.id);
            row->setProperty ("name", b.name);
            row->setProperty ("address", b.address);
            row->setProperty ("port", b.port);
            row->setProperty ("state", b.state);
            row->setProperty ("inputs", b.inputs);
            row->setProperty ("self", b.self);
            row->setProperty ("inGroup", b.inGroup);
            row->setProperty ("otherGroup", b.otherGroup);
            row->setProperty ("answering", b.answering);
            row->setProperty ("lastSeen", b.lastSeen);
            row->setProperty ("device", b.device);
            row->setProperty ("elapsed", b.elapsed);
            row->setProperty ("timeLeft", b.timeLeft);
            row->setProperty ("gaps", b.gaps);
            row->setProperty ("take", b.take);
            row->setProperty ("dropouts", b.dropouts);
            row->setProperty ("clock", b.clock);
            row->setProperty ("clockCheck", b.clockCheck);
            row->setProperty ("clockWarning", b.clockWarning);
            row->setProperty ("problem", b.problem);
            row->setProperty ("startNote", b.startNote);
            // Sent as the row holds them; ownRow() has already rounded this board's own.
            row->setProperty ("meters", arrayOf (b.meters));
            return juce::var (row);
        }

        // The rows keep the order of s.boards. With no boards the object is still sent, with an
        // empty list, so the name and the join code reach the page.
        juce::var groupOf (const RecorderStatus& s)
        {
            juce::Array<juce::var> rows;

            for (auto& b : s.boards)
                rows.add (rowOf (b));

            auto* group = new Object();
            group->setProperty ("name", s.boardName);
            group->setProperty ("problem", s.boardsProblem);
            group->setProperty ("groupId", s.groupId);
            group->setProperty ("joinCode", s.joinCode);
            group->setProperty ("boardNameInFileNames", s.boardNameInFileNames);
            group->setProperty ("list", rows);
            group->setProperty ("summary", s.groupSummary);
            group->setProperty ("stopNote", s.groupStopNote);
            return juce::var (group);
        }
    }

    // These words also go to other boards in boardAnswer(), so changing one changes what a board
    // tells its group.
    juce::String stateName (TakeState s)
    {
        // There is no default case, so a compiler can warn when a state is added without a word of
        // its own.
        switch (s)
        {
            case TakeState::recording:   return "recording";
            case TakeState::finalising:  return "finalising";
            case TakeState::idle:        break;
        }

        return "idle";
    }

    juce::String pageStatus (const RecorderStatus& s, const PageExtras& extras)
    {
        auto* o = new Object();
        // The var owns the object from here on, so o stays valid for as long as root does.
        juce::var root (o);
        addTake (*o, s);
        addDisk (*o, s);
        addInputs (*o, s, extras.peaks);
        o->setProperty ("setup", setupOf (s, extras));
        o->setProperty ("boards", groupOf (s));
        // The true asks for everything on one line.
        return juce::JSON::toString (root, true);
    }

    RecorderStatus::Board ownRow (const RecorderStatus& s)
    {
        RecorderStatus::Board self;
        self.state = stateName (s.take);
        self.inputs = s.tickedCount();
        self.self = true;
        self.answering = true;
        self.device = s.device;
        // The elapsed time is given only while recording, but the take's folder name stays through
        // finalising, so a row can still say which take is being closed.
        self.elapsed = s.take == TakeState::recording ? s.elapsedText() : juce::String();
        self.take = s.take != TakeState::idle ? s.takeFolder.getFileName() : juce::String();
        self.dropouts = s.dropouts;
        self.gaps = diskbuffer::gapsText (s.gaps, s.gapSamples, gapsRate (s));
        self.timeLeft = timeRemaining (s);
        self.startNote = s.groupStartNote;

        // Holds the ticked inputs only, so an index here is not an input number: with inputs 1 and
        // 3 of four ticked there are two meters. Hundredths do for a row; the page's own meters
        // get thousandths.
        for (auto& in : s.inputs)
            if (in.ticked)
                self.meters.push_back (rounded (meterOf (in.level), 100.0f));

        return self;
    }

    std::string boardAnswer (const RecorderStatus& s, const BoardAnswer& extra)
    {
        // Taking the values from the row keeps this answer in step with what the page shows of
        // this board.
        const auto row = ownRow (s);
        auto* o = new Object();
        juce::var root (o);
        o->setProperty ("name", extra.name);
        o->setProperty ("state", row.state);
        o->setProperty ("device", row.device);
        o->setProperty ("id", extra.id);
        o->setProperty ("elapsed", row.elapsed);
        o->setProperty ("startNote", row.startNote);
        o->setProperty ("take", row.take);
        o->setProperty ("dropouts", row.dropouts);
        o->setProperty ("gaps", row.gaps);
        o->setProperty ("timeLeft", row.timeLeft);
        o->setProperty ("clock", extra.clock);
        o->setProperty ("synchronised", extra.synchronised);
        o->setProperty ("prefix", extra.prefix);
        o->setProperty ("nextTake", extra.nextTake);
        o->setProperty ("preRecord", s.preRecordSeconds);

        // These three keys are left out when no group take runs, so their presence tells the
        // asking board that there is one to join.
        if (extra.groupTake.running)
        {
            o->setProperty ("groupPrefix", extra.groupTake.prefix);
            o->setProperty ("groupTake", extra.groupTake.number);
            o->setProperty ("groupInstant", extra.groupTake.instantMicros);
        }

        // Left out rather than sent empty when nothing went wrong.
        if (extra.joinProblem.isNotEmpty())
            o->setProperty ("joinProblem", extra.joinProblem);

        o->setProperty ("meters", arrayOf (row.meters));
        return juce::JSON::toString (root, true).toStdString();
    }
}
