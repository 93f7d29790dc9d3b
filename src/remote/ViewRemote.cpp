/*
 * Lets the remote control work the main view as a user would. Commands first check that the view
 * can take them now, then set the same controls or call the same functions as the window;
 * currentStatus goes the other way and gathers a snapshot from the labels, boxes and recorder. No
 * copy of the state is kept here, so the view remains the one source, and the calls belong on the
 * message thread because they touch its components.
 */
#include "ViewRemote.h"

#include "MainComponent.h"
#include "RemotePanel.h"
#include "RemoteSecurity.h"
#include "StatusText.h"

namespace
{
    // The dropout count, where the view has one.
    template <typename View>
    auto dropoutsOf (const View& v, int) -> decltype (v.getDropoutCount())   { return v.getDropoutCount(); }

    // Chosen only when the view has no getDropoutCount. A call with 0 prefers the int overload
    // above; where its return type cannot be formed, that one drops out and the 0 converts to
    // long.
    template <typename View>
    int dropoutsOf (const View&, long)                                        { return -1; }
}

// The controller is declared before view and so is built first: its constructor may keep this host
// but must not call it, as view is not bound yet.
ViewRemote::ViewRemote (MainComponent& v)
    : controller (*this), view (v)
{
}

ViewRemote::~ViewRemote()
{
    // The panel refers to the controller, so an open one has to go before the members do.
    if (openPanel != nullptr)
        delete openPanel.getComponent();
}

void ViewRemote::showPanel (juce::Component& besideThis)
{
    // One panel at a time. The SafePointer turns null when the box is deleted, so the panel can
    // then be opened again.
    if (openPanel != nullptr)
        return;

    auto& box = juce::CallOutBox::launchAsynchronously (std::make_unique<RemotePanel> (controller),
                                                        besideThis.getScreenBounds(), nullptr);
    openPanel = &box;
}

void ViewRemote::loadSettings (const Pairs& pairs)
{
    for (auto& [key, value] : pairs)
    {
        if (key != "tickedChannels")
            continue;

        // "0,3" ticks the first and fourth box. Text such as "x" would read as 0, hence the digits
        // check; a number without a box is skipped. Boxes not listed keep their state.
        for (auto& token : juce::StringArray::fromTokens (value, ",", ""))
            if (auto* box = view.channelCheckBoxes[token.getIntValue()]; box != nullptr && token.containsOnly ("0123456789"))
                box->setToggleState (true, juce::dontSendNotification);

        // The boxes were set without notification, so the view is called once, after the whole
        // list.
        view.CheckBoxState();
    }

    controller.loadSettings (pairs);
}

void ViewRemote::addSettings (Pairs& pairs)
{
    juce::StringArray ticked;

    for (int ch = 0; ch < view.channelCheckBoxes.size(); ++ch)
        if (view.channelCheckBoxes[ch]->getToggleState())
            ticked.add (juce::String (ch));

    pairs.emplace_back ("tickedChannels", ticked.joinIntoString (","));
    controller.addSettings (pairs);
}

RemoteStatus ViewRemote::currentStatus()
{
    RemoteStatus s;
    s.takeRunning = view.takeRunning;
    s.canRecord = ! view.takeRunning && view.recordButton.isEnabled();
    // After Stop the recorder may still hold files open; until they are closed the take counts as
    // finalising.
    s.finalising = ! view.takeRunning && view.recorder.hasOpenFiles();
    s.device = view.deviceAsioCombo.getText();
    s.sampleRate = view.SRcombo.getText();
    s.bits = view.bitsCombo.getText();
    s.prefix = view.prefixTB.getText();
    s.elapsed = view.elapsedText;
    s.diskSpace = view.infoPanel.diskSpaceLabel.getText();
    s.timeRemaining = view.infoPanel.timeRemainingLabel.getText();
    s.spaceOccupied = view.infoPanel.spaceOccupiedLabel.getText();
    s.samplesRecorded = (juce::int64) view.recorder.getSamplesRecorded();
    s.dropouts = dropoutsOf (view, 0);

    // A channel without a box or level still gets its entry, unticked and at 0, so that positions
    // keep matching the channel numbers.
    for (int ch = 0; ch < view.numInputChannels; ++ch)
    {
        RemoteStatus::Channel c;

        if (auto* box = view.channelCheckBoxes[ch])
            c.ticked = box->getToggleState();

        if (auto* level = view.channelLevels[ch])
            c.meter = status::meterLevel (level->load (std::memory_order_relaxed), -42.0f, 0.0f);

        s.channels.push_back (c);
    }

    return s;
}

juce::StringArray ViewRemote::filesThatWouldBeReplaced()
{
    juce::StringArray names;

    for (auto& f : view.filesThatWouldBeReplaced())
        names.add (f.getFullPathName());

    return names;
}

bool ViewRemote::record (bool overwrite)
{
    // Never the question on the desktop: nobody may be there to answer it.
    return view.startRecording (overwrite ? MainComponent::WhenFilesExist::overwrite
                                          : MainComponent::WhenFilesExist::newTake);
}

bool ViewRemote::stop()
{
    if (! view.takeRunning)
        return false;

    view.doStop (true);
    return true;
}

bool ViewRemote::setPrefix (const juce::String& prefix)
{
    if (view.takeRunning || ! remote::isValidPrefix (prefix.toStdString()))
        return false;

    // The true sends the editor's change message, so the new prefix takes the same way to the
    // recorder as a typed one.
    view.prefixTB.setText (prefix, true);
    return true;
}

bool ViewRemote::setChannel (int channel, bool ticked)
{
    auto* box = view.channelCheckBoxes[channel];

    // A box the view has disabled is refused here too; setToggleState alone would change it
    // regardless.
    if (view.takeRunning || box == nullptr || ! box->isEnabled())
        return false;

    box->setToggleState (ticked, juce::dontSendNotification);
    view.CheckBoxState();
    return true;
}
