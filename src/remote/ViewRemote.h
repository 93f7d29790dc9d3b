#pragma once

#include "RemoteController.h"
#include "RemoteStatus.h"

#include <juce_gui_basics/juce_gui_basics.h>

class MainComponent;

// The remote control of the main view: the page's and OSC's commands run
// here, on the message thread, through the same code as the window's buttons.
// Part of the view library (it knows the view); the controller does not.
class ViewRemote  : public RemoteHost
{
public:
    explicit ViewRemote (MainComponent& view);
    ~ViewRemote() override;

    RemoteController controller;

    // Opens the remote control's panel beside the given button.
    void showPanel (juce::Component& besideThis);

    // The settings file's keys: the remote control's and the ticked channels.
    using Pairs = RemoteController::Pairs;
    void loadSettings (const Pairs& pairs);
    void addSettings (Pairs& pairs);

    // RemoteHost
    RemoteStatus currentStatus() override;
    juce::StringArray filesThatWouldBeReplaced() override;
    bool record (bool overwrite) override;
    bool stop() override;
    bool setPrefix (const juce::String& prefix) override;
    bool setChannel (int channel, bool ticked) override;

private:
    MainComponent& view;
    juce::Component::SafePointer<juce::CallOutBox> openPanel;
};
