#include "RecorderRemote.h"

#include "RemotePanel.h"

RecorderRemote::RecorderRemote (RecorderCore& c)
    : controller (*this), core (c)
{
    // By default the page may choose the recording folder inside the default
    // one and on removable media, where desktops mount them.
    controller.setSecretFile (core.getSettingsFile().getSiblingFile ("PageSecret"));
    controller.setDefaultFolderPlaces ({ RecorderCore::defaultRecordingFolder().getFullPathName(), "/media", "/run/media" });
    core.addSettingsPart ({ [this] (const RecorderCore::Pairs& pairs) { controller.loadSettings (pairs); },
                            [this] (RecorderCore::Pairs& pairs) { controller.addSettings (pairs); } });
    core.addListener (this);
}

RecorderRemote::~RecorderRemote()
{
    core.removeListener (this);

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

void RecorderRemote::recorderStatusChanged (const RecorderStatus& s)
{
    peaksSinceSent.resize (s.inputs.size(), 0.0f);

    for (size_t i = 0; i < s.inputs.size(); ++i)
        peaksSinceSent[i] = juce::jmax (peaksSinceSent[i], s.inputs[i].peak);

    // What OSC and the take files' routes read: the take's state, time,
    // dropouts and folders.
    auto take = std::make_tuple (s.take, s.samplesRecorded, s.dropouts, s.folderPath, s.takeFolder.getFullPathName());
    const bool takeChanged = take != toldTake;
    toldTake = std::move (take);
    controller.statusChanged (takeChanged);
}

juce::uint64 RecorderRemote::statusVersion()
{
    core.refreshStatus();
    return core.status().number;
}

PageStatus RecorderRemote::currentStatus()
{
    PageStatus page;
    page.recorder = core.statusSnapshot();
    page.devices = core.getDeviceList();
    page.oscOn = controller.isOscOn();
    page.oscPort = controller.getOscPort();
    peaksSinceSent.resize (page.recorder->inputs.size(), 0.0f);
    page.peaks = peaksSinceSent;
    std::fill (peaksSinceSent.begin(), peaksSinceSent.end(), 0.0f);
    return page;
}

std::shared_ptr<const RecorderStatus> RecorderRemote::recorderStatus()
{
    return core.statusSnapshot();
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

RemoteHost::Answer RecorderRemote::setAllChannels (bool ticked)
{
    juce::Array<int> inputs;

    for (int ch = 0; ticked && ch < (int) core.status().inputs.size(); ++ch)
        inputs.add (ch);

    return answerOf (core.setTickedInputs (inputs));
}

RemoteHost::Answer RecorderRemote::openDevice (const juce::String& item)
{
    if (! core.getDeviceList().contains (item))
        return { false, "\"" + item + "\" is not in the device list: press Rescan.", {} };

    // The device open already: nothing to do, as in the window's list.
    if (item == core.status().device)
        return { true, {}, {} };

    return answerOf (core.openDevice (item));
}

RemoteHost::Answer RecorderRemote::checkCard()
{
    return answerOf (core.checkCard());
}

RemoteHost::Answer RecorderRemote::rescanDevices()
{
    return answerOf (core.rescanDevices());
}

RemoteHost::Answer RecorderRemote::setSampleRate (int rate)
{
    const auto& offered = core.status().sampleRates;

    if (core.status().deviceOpen && std::find (offered.begin(), offered.end(), (double) rate) == offered.end())
        return { false, "The audio device does not offer " + juce::String (rate) + " Hz.", {} };

    return answerOf (core.setSampleRate ((double) rate));
}

RemoteHost::Answer RecorderRemote::setBitsPerSample (int bits)
{
    return answerOf (core.setBitsPerSample (bits));
}

RemoteHost::Answer RecorderRemote::setPreRecordSeconds (int seconds)
{
    return answerOf (core.setPreRecordSeconds (seconds));
}

RemoteHost::Answer RecorderRemote::setUpGroup (const juce::String& action, const juce::String& value)
{
    if (action == "make")   return answerOf (core.makeGroup());
    if (action == "join")   return answerOf (core.joinGroup (value));
    if (action == "leave")  return answerOf (core.leaveGroup());
    if (action == "name")   return answerOf (core.setBoardName (value));
    if (action == "add")    return answerOf (core.addBoard (value));
    if (action == "remove") return answerOf (core.removeBoard (value));
    if (action == "fileNames" && (value == "0" || value == "1"))
        return answerOf (core.setBoardNameInFileNames (value == "1"));
    return { false, "No such action.", {} };
}

std::string RecorderRemote::groupTakesJson()
{
    auto* g = core.getGroup();
    return g != nullptr ? g->groupTakesJson() : std::string ("[]");
}

bool RecorderRemote::streamBoardFile (const juce::String& board, const std::string& take, const std::string& file,
                                      const std::function<bool (const char*, size_t)>& write, std::string& problem)
{
    auto* g = core.getGroup();

    if (g == nullptr)
    {
        problem = "This recorder is in no group.";
        return false;
    }

    return g->streamBoardFile (board, take, file, write, problem);
}

RemoteHost::Answer RecorderRemote::setKeepRecording (bool keep)
{
    core.setKeepRecording (keep);
    return { true, {}, {} };
}

RemoteHost::Answer RecorderRemote::setFolder (const juce::String& path)
{
    return answerOf (core.setFolder (path));
}

RemoteHost::Answer RecorderRemote::saveSettings()
{
    return answerOf (core.saveSettings());
}

RemoteHost::Answer RecorderRemote::addMarker (const juce::String& label)
{
    return answerOf (core.addMarker (label));
}

RemoteHost::Answer RecorderRemote::setInputName (int channel, const juce::String& name)
{
    return answerOf (core.setInputName (channel, name));
}

RemoteHost::Answer RecorderRemote::setNamesInFileNames (bool shouldUseNames)
{
    return answerOf (core.setNamesInFileNames (shouldUseNames));
}

// Through the controller, as the window's Remote panel does: the choice is
// kept with the other settings when they are saved.
RemoteHost::Answer RecorderRemote::setOsc (bool on, int port)
{
    if (! on && port == 0)
        port = controller.getOscPort();   // off, with the port as it is

    // A port out of range changes nothing: the window's words.
    if (port < 1 || port > 65535)
        return { false, controller.setOscPort (port), {} };

    const bool wasOn = controller.isOscOn();

    if (! on)
        controller.setOscEnabled (false);

    if (const auto problem = controller.setOscPort (port); problem.isNotEmpty())
        return { false, problem + (wasOn && ! controller.isOscOn() ? juce::String (" OSC is off.") : juce::String()), {} };

    if (on)
        if (const auto problem = controller.setOscEnabled (true); problem.isNotEmpty())
            return { false, problem + " OSC is off.", {} };

    const auto p = juce::String (controller.getOscPort());

    if (controller.isOscOn())
        return { true, "OSC on: port " + p + " (UDP, " + RemoteController::localAddress() + ":" + p + ").", {} };

    return { true, "OSC off (port " + p + " when it is on).", {} };
}
