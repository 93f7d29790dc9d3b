#pragma once

#include <juce_gui_basics/juce_gui_basics.h>

class RemoteController;

// The modules of a QR code of a text (libqrencode), drawn as filled squares.
class QrCodeView  : public juce::Component
{
public:
    void setText (const juce::String& text);
    void paint (juce::Graphics&) override;

    // The dark modules, row by row; size x size.
    static std::vector<bool> encode (const juce::String& text, int& size);

private:
    std::vector<bool> modules;
    int size = 0;
};

// The remote control's panel: the page on/off, its port, its address and QR
// code, a new secret; OSC on/off and its port.
class RemotePanel  : public juce::Component,
                     private juce::Timer
{
public:
    explicit RemotePanel (RemoteController& controller);
    ~RemotePanel() override;

    void resized() override;
    void paint (juce::Graphics&) override;
    bool keyPressed (const juce::KeyPress&) override;
    void refresh();

private:
    void showProblem (const juce::String& problem);
    void timerCallback() override       { refreshGroup(); }
    void refreshGroup();
    void groupCommand (const juce::String& action, const juce::String& value);

    // Escape, also in a text field: the call-out box the panel is shown in
    // goes, and a port typed but not applied with Return is dropped.
    void close();

    RemoteController& controller;
    juce::ToggleButton pageToggle { "Page for phones on" }, oscToggle { "OSC on" };
    juce::Label pagePortLabel { {}, "Port" }, oscPortLabel { {}, "OSC port" }, problemLabel;
    juce::TextEditor pagePortEditor, oscPortEditor, addressEditor;
    juce::TextButton renewButton { "New secret" }, copyButton { "Copy address" };
    QrCodeView qrCode;

    // The board's group, beside the page's controls: its id and join code,
    // made or left here, joined with another board's code; its boards.
    juce::Label groupTitle { {}, "Group" }, groupState, joinCodeLabel, boardsLabel, groupProblem;
    juce::TextButton makeOrLeaveButton { "Make a group" }, joinButton { "Join" };
    juce::TextEditor joinCodeEditor;
    bool inGroup = false;
    bool awaitingBoards = false;    // joined a group none of whose boards was known: told when one answers

    JUCE_DECLARE_NON_COPYABLE_WITH_LEAK_DETECTOR (RemotePanel)
};
