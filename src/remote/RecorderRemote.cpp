#include "RecorderRemote.h"

#include "RemotePanel.h"
#include "StatusText.h"

RecorderRemote::RecorderRemote (RecorderCore& c)
    : controller (*this), core (c)
{
    core.addSettingsPart ({ [this] (const RecorderCore::Pairs& pairs) { controller.loadSettings (pairs); },
                            [this] (RecorderCore::Pairs& pairs) { controller.addSettings (pairs); } });
}

RecorderRemote::~RecorderRemote()
{
    if (openPanel != nullptr)
        delete openPanel.getComponent();
}

void RecorderRemote::showPanel (juce::Component& besideThis)
{
    if (openPanel != nullptr)
        return;

    auto& box = juce::CallOutBox::launchAsynchronously (std::make_unique<RemotePanel> (controller),
                                                        besideThis.getScreenBounds(), nullptr);
    openPanel = &box;
}

juce::uint64 RecorderRemote::statusVersion()
{
    core.refreshStatus();
    return core.status().number;
}

RemoteStatus RecorderRemote::currentStatus()
{
    const auto snapshot = core.statusSnapshot();
    const auto& s = *snapshot;

    RemoteStatus r;
    r.takeRunning = s.take == TakeState::recording;
    r.canRecord = s.canRecord();
    r.finalising = s.take == TakeState::finalising;
    r.device = s.device;
    r.sampleRate = s.sampleRate > 0 ? juce::String ((int) s.sampleRate) : juce::String();
    r.bits = juce::String (s.bitsPerSample) + " bit";
    r.prefix = s.prefix;
    r.elapsed = s.elapsedText();

    const auto freeBytes = (float) s.freeBytes;
    r.diskSpace = status::diskSpaceText (freeBytes);
    r.timeRemaining = status::timeRemainingText (freeBytes, status::bytesPerSecond (s.bitsPerSample, (float) s.sampleRate, s.tickedCount()));
    r.spaceOccupied = status::spaceOccupiedText ((float) s.bytesRecorded);
    r.samplesRecorded = s.samplesRecorded;
    r.dropouts = s.dropouts;

    for (auto& in : s.inputs)
    {
        RemoteStatus::Channel c;
        c.ticked = in.ticked;
        c.meter = status::meterLevel (in.level, -42.0f, 0.0f);
        r.channels.push_back (c);
    }

    return r;
}

namespace
{
    RemoteHost::Answer answerOf (const RecorderCore::Result& r)
    {
        return { r.accepted, r.reason, r.existingFiles };
    }
}

RemoteHost::Answer RecorderRemote::record (WhenFilesExist whenFilesExist)
{
    // Never the question on the desktop: nobody may be there to answer it.
    return answerOf (core.record (whenFilesExist == WhenFilesExist::overwrite ? RecorderCore::WhenTaken::overwrite
                                : whenFilesExist == WhenFilesExist::newTake   ? RecorderCore::WhenTaken::newTake
                                                                              : RecorderCore::WhenTaken::refuse));
}

RemoteHost::Answer RecorderRemote::stop()
{
    return answerOf (core.stop());
}

RemoteHost::Answer RecorderRemote::setPrefix (const juce::String& prefix)
{
    return answerOf (core.setPrefix (prefix));
}

RemoteHost::Answer RecorderRemote::setChannel (int channel, bool ticked)
{
    return answerOf (core.setTicked (channel, ticked));
}
