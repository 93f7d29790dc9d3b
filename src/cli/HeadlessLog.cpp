/*
 * Turns the core's status snapshots into log lines by comparing each with what was last written,
 * held in the shown fields, so an unchanged status writes nothing. Events are not compared with
 * earlier ones. Both go through line(), and the object listens to the core from construction to
 * destruction, so core and stream must outlive it.
 */
#include "cli/HeadlessLog.h"
#include "logic/DiskBuffer.h"

HeadlessLog::HeadlessLog (RecorderCore& c, std::ostream& o)
    : core (c), out (o)
{
    core.addListener (this);
}

HeadlessLog::~HeadlessLog()
{
    core.removeListener (this);
}

void HeadlessLog::line (const juce::String& text)
{
    // A message of several lines stays one line of the log.
    const auto oneLine = text.replace ("\n\n", " ").replace ("\n", " ").trim();
    // The flush in endl hands each line on at once, even when the stream is buffered.
    out << juce::Time::getCurrentTime().formatted ("%H:%M:%S").toStdString() << " " << oneLine.toStdString() << std::endl;
}

void HeadlessLog::recorderStatusChanged (const RecorderStatus& s)
{
    if (s.device != shownDevice || s.deviceOpen != shownOpen)
    {
        // shownOpen still holds the previous state here: a loss is said once, and a name that
        // changes while nothing is open is only remembered.
        if (s.deviceOpen && s.device.isNotEmpty())
            line ("Device open: " + s.device + ", " + juce::String ((int) s.sampleRate) + " Hz, "
                  + juce::String ((int) s.inputs.size()) + " inputs");
        else if (shownOpen)
            line ("No device open");

        shownDevice = s.device;
        shownOpen = s.deviceOpen;
    }

    juce::StringArray ticks;

    for (size_t i = 0; i < s.inputs.size(); ++i)
        if (s.inputs[i].ticked)
            ticks.add (juce::String ((int) i + 1));

    // Compared only while a device is open, so inputs that vanish with a closing device write
    // nothing, and the same ticks after reopening are not repeated.
    if (s.deviceOpen && ticks.joinIntoString (",") != shownTicks)
    {
        shownTicks = ticks.joinIntoString (",");
        line (ticks.isEmpty() ? juce::String ("No input ticked") : "Ticked inputs: " + ticks.joinIntoString (", "));
    }

    if (s.take == TakeState::recording && shownTake != TakeState::recording)
    {
        line ("Take started in " + s.takeFolder.getFullPathName() + ": " + juce::String (s.takeFiles.size()) + " files, "
              + juce::String (s.bitsPerSample) + " bit");
        shownDropouts = 0;
        // Without this reset, a take that follows one with 3 gaps would stay silent until its
        // fourth.
        shownGaps = 0;
        shownFallingBehind = false;
    }

    // The disk gauge, when it crosses half full either way, and each gap as it begins.
    if (s.take == TakeState::recording && (s.bufferFill >= diskbuffer::warningFill) != shownFallingBehind)
    {
        shownFallingBehind = ! shownFallingBehind;
        line (shownFallingBehind ? diskbuffer::fillText (s.bufferFill) : diskbuffer::fillText (s.bufferFill) + ": the disk caught up");
    }

    // Several gaps between two statuses share one line: going from 1 to 3 writes a single line
    // that says 3 in this take.
    if (s.take == TakeState::recording && (size_t) s.gaps > shownGaps)
    {
        shownGaps = (size_t) s.gaps;
        line ("Gap at " + s.elapsedText() + ": the disk fell behind; silence in every file until it catches up ("
              + juce::String (s.gaps) + " in this take)");
    }

    if (s.take == TakeState::finalising && shownTake == TakeState::recording)
        line ("Take ended after " + s.elapsedText() + ": " + s.takeEnding);

    if (s.take == TakeState::idle && shownTake != TakeState::idle)
    {
        juce::StringArray names;

        for (auto& f : s.takeFiles)
            names.add (juce::File (f).getFileName());

        // Only the files that are there; those removed during the take are counted.
        auto files = names.joinIntoString (", ");

        // With a.wav left and 1 removed this reads "a.wav; 1 removed"; with none left and 2
        // removed, "no file left, 2 removed".
        if (s.takeFilesRemoved > 0)
            files = (names.isEmpty() ? juce::String ("no file left, ") : files + "; ")
                    + juce::String (s.takeFilesRemoved) + " removed";

        line ("Take closed: " + s.takeFolder.getFullPathName() + ": " + files
              + "; " + juce::String (s.dropouts) + (s.dropouts == 1 ? " dropout" : " dropouts")
              + (s.suspectedDropouts > 0 ? " (" + juce::String (s.suspectedDropouts) + " suspected)" : juce::String())
              + (s.gaps > 0 ? "; " + diskbuffer::gapsText (s.gaps, s.gapSamples, s.takeSampleRate) : juce::String()));
    }

    // Set last, because the tests above need the previous state to see a change.
    shownTake = s.take;
}

void HeadlessLog::recorderEvent (const RecorderEvent& e)
{
    if (e.kind == RecorderEvent::Kind::markerAdded)
        line ("Marker: " + e.text);
    else if (e.title.isNotEmpty())
        line (e.title + ": " + e.text);
}
