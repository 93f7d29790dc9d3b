/*
 * Connects the recorder core with the remote controller: it is the host the controller sends
 * commands to, and a listener of the core. Commands go down to the core, the controller or the
 * group setup, some after a check of their own; status changes come up through
 * recorderStatusChanged, which gathers peaks and tells the controller, and currentStatus later
 * hands those peaks out. The peaks and the last told take have no lock, so the methods that touch
 * them belong on one thread. The group's take list and file streaming are called on the server's
 * threads.
 */
#include "remote/RecorderRemote.h"

#include "remote/RemotePanel.h"

RecorderRemote::RecorderRemote (RecorderCore& c)
    : controller (*this), core (c)
{
    // By default the page may choose the recording folder inside the default
    // one and on removable media, where desktops mount them.
    controller.setSecretFile (core.getSettingsFile().getSiblingFile ("PageSecret"));
    controller.setDefaultFolderPlaces ({ RecorderCore::defaultRecordingFolder().getFullPathName(), "/media", "/run/media" });
    // The remote settings travel with the recorder's own: one lambda loads them, the other adds
    // them when saving. Both hold this, so the core must not call them once this object is gone.
    core.addSettingsPart ({ [this] (const RecorderCore::Pairs& pairs) { controller.loadSettings (pairs); },
                            [this] (RecorderCore::Pairs& pairs) { controller.addSettings (pairs); } });
    core.addListener (this);
}

RecorderRemote::~RecorderRemote()
{
    // First, so that no status change arrives during destruction. The panel goes next, while the
    // controller it refers to still exists.
    core.removeListener (this);

    if (openPanel != nullptr)
        delete openPanel.getComponent();
}

void RecorderRemote::showPanel (juce::Component& besideThis)
{
    // One panel at a time. The call-out box deletes itself when dismissed, which clears openPanel,
    // so the next call can open a new one.
    if (openPanel != nullptr)
        return;

    auto& box = juce::CallOutBox::launchAsynchronously (std::make_unique<RemotePanel> (controller),
                                                        besideThis.getScreenBounds(), nullptr);
    openPanel = &box;
}

void RecorderRemote::recorderStatusChanged (const RecorderStatus& s)
{
    peaksSinceSent.resize (s.inputs.size(), 0.0f);

    // Keeps the highest peak since the last send: statuses with 0.2, 0.7 and 0.1 give the page
    // 0.7, so a short peak between two sends is not lost.
    for (size_t i = 0; i < s.inputs.size(); ++i)
        peaksSinceSent[i] = juce::jmax (peaksSinceSent[i], s.inputs[i].peak);

    // What OSC and the take files' routes read: the take's state, time,
    // dropouts and folders.
    auto take = std::make_tuple (s.take, s.samplesRecorded, s.dropouts, s.folderPath, s.takeFolder.getFullPathName());
    // Compared before toldTake is overwritten. The recorded samples are part of the tuple, so a
    // running take counts as changed whenever its length grows.
    const bool takeChanged = take != toldTake;
    toldTake = std::move (take);
    controller.statusChanged (takeChanged);
}

juce::uint64 RecorderRemote::statusVersion()
{
    // Refreshed first, so the number returned belongs to the state as it is now.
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
    // Sized to this snapshot's inputs, so peaks and inputs match one to one. Handing the peaks out
    // also resets them: a second call with no status in between returns zeros.
    peaksSinceSent.resize (page.recorder->inputs.size(), 0.0f);
    page.peaks = peaksSinceSent;
    std::fill (peaksSinceSent.begin(), peaksSinceSent.end(), 0.0f);
    return page;
}

std::shared_ptr<const RecorderStatus> RecorderRemote::recorderStatus()
{
    return core.statusSnapshot();
}

RemoteHost::Result RecorderRemote::record (WhenTaken whenTaken)
{
    return core.record (whenTaken);
}

RemoteHost::Result RecorderRemote::stop()
{
    return core.stop();
}

RemoteHost::Result RecorderRemote::setPrefix (const juce::String& prefix)
{
    return core.setPrefix (prefix);
}

RemoteHost::Result RecorderRemote::setChannel (int channel, bool ticked)
{
    return core.setTicked (channel, ticked);
}

RemoteHost::Result RecorderRemote::setAllChannels (bool ticked)
{
    juce::Array<int> inputs;

    // With ticked false the loop never runs, and the empty list means no input ticked. With 8
    // inputs and ticked true the list is 0 to 7.
    for (int ch = 0; ticked && ch < (int) core.status().inputs.size(); ++ch)
        inputs.add (ch);

    return core.setTickedInputs (inputs);
}

RemoteHost::Result RecorderRemote::openDevice (const juce::String& item)
{
    // Checked before the device already open, so even that one is refused once it has left the
    // list.
    if (! core.getDeviceList().contains (item))
        return Result::refused ("\"" + item + "\" is not in the device list: press Rescan.");

    // The device open already: nothing to do, as in the window's list.
    if (item == core.status().device)
        return Result::ok();

    return core.openDevice (item);
}

RemoteHost::Result RecorderRemote::checkCard()
{
    return core.checkCard();
}

RemoteHost::Result RecorderRemote::rescanDevices()
{
    return core.rescanDevices();
}

RemoteHost::Result RecorderRemote::setSampleRate (int rate)
{
    const auto& offered = core.status().sampleRates;

    // The rates are doubles, but a whole number such as 48000 converts exactly, so comparing for
    // equality works. With no device open the list is not consulted and the core gets the rate as
    // it is.
    if (core.status().deviceOpen && std::find (offered.begin(), offered.end(), (double) rate) == offered.end())
        return Result::refused ("The audio device does not offer " + juce::String (rate) + " Hz.");

    return core.setSampleRate ((double) rate);
}

RemoteHost::Result RecorderRemote::setBitsPerSample (int bits)
{
    return core.setBitsPerSample (bits);
}

RemoteHost::Result RecorderRemote::setPreRecordSeconds (int seconds)
{
    return core.setPreRecordSeconds (seconds);
}

void RecorderRemote::setGroupSetup (GroupSetup* setup)
{
    // Not owned; null means no groups. The server's threads read this pointer without a lock, so
    // set it while no group request can be running.
    groupSetup = setup;
}

RemoteHost::Result RecorderRemote::setUpGroup (const juce::String& action, const juce::String& value)
{
    const juce::StringArray actions { "make", "join", "leave", "name", "add", "remove", "fileNames" };

    // A new action needs an entry in this list, a branch below and a place in addGroup's check;
    // without the branch it would fall through to the file names' setting.
    if (! actions.contains (action) || (action == "fileNames" && value != "0" && value != "1"))
        return Result::refused ("No such action.");

    if (groupSetup == nullptr)
        return Result::refused ("This recorder makes no groups.");

    auto& g = *groupSetup;

    if (action == "make")   return g.makeGroup();
    if (action == "join")   return g.joinGroup (value);
    if (action == "leave")  return g.leaveGroup();
    if (action == "name")   return g.setBoardName (value);
    if (action == "add")    return g.addBoard (value);
    if (action == "remove") return g.removeBoard (value);
    return g.setBoardNameInFileNames (value == "1");
}

std::string RecorderRemote::groupTakesJson()
{
    return groupSetup != nullptr ? groupSetup->groupTakesJson() : std::string ("[]");
}

bool RecorderRemote::streamBoardFile (const juce::String& board, const std::string& take, const std::string& file,
                                      const std::function<bool (const char*, size_t)>& write, std::string& problem)
{
    if (groupSetup == nullptr)
    {
        // False tells the route that the file did not come whole, so it leaves the download
        // unfinished.
        problem = "This recorder is in no group.";
        return false;
    }

    return groupSetup->streamBoardFile (board, take, file, write, problem);
}

RemoteHost::Result RecorderRemote::setKeepRecording (bool keep)
{
    core.setKeepRecording (keep);
    return Result::ok();
}

RemoteHost::Result RecorderRemote::setFolder (const juce::String& path)
{
    return core.setFolder (path);
}

RemoteHost::Result RecorderRemote::saveSettings()
{
    return core.saveSettings();
}

RemoteHost::Result RecorderRemote::addMarker (const juce::String& label)
{
    return core.addMarker (label);
}

RemoteHost::Result RecorderRemote::setInputName (int channel, const juce::String& name)
{
    return core.setInputName (channel, name);
}

RemoteHost::Result RecorderRemote::setNamesInFileNames (bool shouldUseNames)
{
    return core.setNamesInFileNames (shouldUseNames);
}

// Through the controller, as the window's Remote panel does: the choice is
// kept with the other settings when they are saved.
RemoteHost::Result RecorderRemote::setOsc (bool on, int port)
{
    // Only when switching off; on with port 0 goes on to the range check and is refused.
    if (! on && port == 0)
        port = controller.getOscPort();   // off, with the port as it is

    // A port out of range changes nothing: the window's words.
    if (port < 1 || port > 65535)
        return Result::refused (controller.setOscPort (port));

    // Read before anything changes, to tell below whether setting the port has switched OSC off.
    const bool wasOn = controller.isOscOn();

    // Off comes before the port is set and on comes after it, so going from off on 8000 to on with
    // 9000 starts on 9000 directly.
    if (! on)
        controller.setOscEnabled (false);

    if (const auto problem = controller.setOscPort (port); problem.isNotEmpty())
        return Result::refused (problem + (wasOn && ! controller.isOscOn() ? juce::String (" OSC is off.") : juce::String()));

    if (on)
        if (const auto problem = controller.setOscEnabled (true); problem.isNotEmpty())
            return Result::refused (problem + " OSC is off.");

    // Port and state are read back from the controller, so the message tells what holds now, not
    // what was asked.
    const auto p = juce::String (controller.getOscPort());

    if (controller.isOscOn())
        return { true, "OSC on: port " + p + " (UDP, " + RemoteController::localAddress() + ":" + p + ").", {} };

    return { true, "OSC off (port " + p + " when it is on).", {} };
}
