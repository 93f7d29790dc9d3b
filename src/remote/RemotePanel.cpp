/*
 * Shows the remote control's settings and the board's group in one panel, and draws the page's
 * address as a QR code. The panel keeps no settings of its own: a click or a typed port goes to
 * the controller, and refresh() then writes back what the controller reports, so the widgets show
 * what took effect and not what was asked for. The group's column works alike through
 * groupCommand() and refreshGroup(), which also reads the recorder's status again on a timer.
 * inGroup and awaitingBoards carry what one reading found over to the next click or tick.
 */
#include "remote/RemotePanel.h"
#include "remote/RemoteController.h"

#include <qrencode.h>

//==============================================================================
std::vector<bool> QrCodeView::encode (const juce::String& text, int& sizeOut)
{
    std::vector<bool> result;
    sizeOut = 0;

    if (text.isEmpty())
        return result;

    // Version 0 lets libqrencode pick the smallest code that holds the text, and the last argument
    // keeps upper and lower case apart. Null means the text could not be encoded; the result is
    // then empty and the size 0, as for an empty text.
    QRcode* code = QRcode_encodeString (text.toRawUTF8(), 0, QR_ECLEVEL_M, QR_MODE_8, 1);

    if (code == nullptr)
        return result;

    sizeOut = code->width;
    result.resize ((size_t) (sizeOut * sizeOut));

    // The lowest bit of each byte says dark or light; libqrencode uses the other bits for the kind
    // of module, so they are masked off.
    for (int i = 0; i < sizeOut * sizeOut; ++i)
        result[(size_t) i] = (code->data[i] & 1) != 0;

    QRcode_free (code);
    return result;
}

void QrCodeView::setText (const juce::String& text)
{
    // encode() sets size through its reference, so both members change together: paint() indexes
    // modules by size and relies on there being size x size of them.
    modules = encode (text, size);
    repaint();
}

void QrCodeView::paint (juce::Graphics& g)
{
    g.fillAll (juce::Colours::white);

    if (size == 0)
        return;

    // Four modules of quiet zone on each side, whole pixels per module.
    const int side = juce::jmin (getWidth(), getHeight());
    // The 8 is the quiet zone of both sides together. In a view of 210 pixels, a code of 33
    // modules gets 210 / 41 = 5 pixels per module, takes 165 and starts at (210 - 165) / 2 = 22.
    const int cell = juce::jmax (1, side / (size + 8));
    const int origin = (side - cell * size) / 2;

    g.setColour (juce::Colours::black);

    for (int y = 0; y < size; ++y)
        for (int x = 0; x < size; ++x)
            if (modules[(size_t) (y * size + x)])
                g.fillRect (origin + x * cell, origin + y * cell, cell, cell);
}

//==============================================================================
RemotePanel::RemotePanel (RemoteController& c)
    : controller (c)
{
    for (auto* b : { &pageToggle, &oscToggle })
    {
        b->setColour (juce::ToggleButton::textColourId, juce::Colours::white);
        addAndMakeVisible (b);
    }

    for (auto* l : { &pagePortLabel, &oscPortLabel })
        addAndMakeVisible (l);

    for (auto* e : { &pagePortEditor, &oscPortEditor })
    {
        e->setInputRestrictions (5, "0123456789");
        addAndMakeVisible (e);
    }

    // The whole address shows (on two lines where it must), and can be
    // selected or copied with the button.
    addressEditor.setReadOnly (true);
    addressEditor.setCaretVisible (false);
    addressEditor.setMultiLine (true, true);
    addressEditor.setFont (juce::Font (13.0f));
    addressEditor.setJustification (juce::Justification::centredLeft);
    addAndMakeVisible (addressEditor);

    problemLabel.setColour (juce::Label::textColourId, juce::Colours::orange);
    addAndMakeVisible (problemLabel);
    addAndMakeVisible (renewButton);
    addAndMakeVisible (copyButton);
    copyButton.onClick = [this]
    {
        juce::SystemClipboard::copyTextToClipboard (controller.pageAddress());
        problemLabel.setText ("The address is copied.", juce::dontSendNotification);
    };
    addAndMakeVisible (qrCode);

    // A toggle button has already flipped when onClick runs, so its state is the wanted one.
    pageToggle.onClick = [this] { showProblem (controller.setPageEnabled (pageToggle.getToggleState())); };
    oscToggle.onClick = [this] { showProblem (controller.setOscEnabled (oscToggle.getToggleState())); };
    renewButton.onClick = [this] { controller.renewSecret(); };

    auto portChanged = [this] (juce::TextEditor& e, bool osc)
    {
        // An empty field reads as port 0 and is passed on like any other number.
        const int port = e.getText().getIntValue();
        showProblem (osc ? controller.setOscPort (port) : controller.setPagePort (port));
    };

    // portChanged is a local, so the callbacks hold copies of it. Leaving the field applies the
    // port just as Return does, which close() has to allow for.
    pagePortEditor.onReturnKey = [this, portChanged] { portChanged (pagePortEditor, false); };
    pagePortEditor.onFocusLost = pagePortEditor.onReturnKey;
    oscPortEditor.onReturnKey = [this, portChanged] { portChanged (oscPortEditor, true); };
    oscPortEditor.onFocusLost = oscPortEditor.onReturnKey;

    for (auto* e : { &pagePortEditor, &oscPortEditor, &addressEditor })
        e->onEscapeKey = [this] { close(); };

    groupTitle.setFont (juce::Font (16.0f, juce::Font::bold));
    joinCodeLabel.setFont (juce::Font (16.0f, juce::Font::bold));
    boardsLabel.setJustificationType (juce::Justification::topLeft);
    groupProblem.setColour (juce::Label::textColourId, juce::Colours::orange);
    groupProblem.setJustificationType (juce::Justification::topLeft);

    for (auto* l : { &groupTitle, &groupState, &joinCodeLabel, &boardsLabel, &groupProblem })
        addAndMakeVisible (l);

    joinCodeEditor.setTextToShowWhenEmpty ("Join code of another board's group", juce::Colours::grey);
    joinCodeEditor.setInputRestrictions (40);
    joinCodeEditor.onReturnKey = [this] { joinButton.triggerClick(); };
    joinCodeEditor.onEscapeKey = [this] { close(); };
    addAndMakeVisible (joinCodeEditor);
    addAndMakeVisible (makeOrLeaveButton);
    addAndMakeVisible (joinButton);
    // inGroup is what the button's text was last set from, so the command matches the text shown.
    makeOrLeaveButton.onClick = [this] { groupCommand (inGroup ? "leave" : "make", {}); };
    joinButton.onClick = [this] { groupCommand ("join", joinCodeEditor.getText()); };

    controller.onChange = [this] { refresh(); };
    refresh();
    refreshGroup();
    setSize (660, 440);
    // The timer is for the group's column: the controller's onChange runs refresh(), which does
    // not touch it.
    startTimer (500);
}

RemotePanel::~RemotePanel()
{
    stopTimer();
    // The callback captures this panel, so it must not stay in the controller once the panel is
    // gone.
    controller.onChange = nullptr;
}

void RemotePanel::groupCommand (const juce::String& action, const juce::String& value)
{
    // What it did, or why not, under the join field; a join that knew none
    // of the group's boards yet is told again once one answers.
    const auto answer = controller.getHost().setUpGroup (action, value);
    groupProblem.setColour (juce::Label::textColourId, answer.accepted ? juce::Colours::lightgreen : juce::Colours::orange);
    groupProblem.setText (answer.reason, juce::dontSendNotification);
    // This hangs on the last words of the host's answer: if they are reworded there, they must be
    // changed here too. Any other command, or a refused join, ends the waiting.
    awaitingBoards = answer.accepted && action == "join" && answer.reason.endsWith ("as they answer.");

    // A refused code stays in the field, to be corrected.
    if (answer.accepted && action == "join")
        joinCodeEditor.clear();

    // Done at once, not at the next tick. If a board of the group answers already, this replaces
    // the text set above.
    refreshGroup();
}

void RemotePanel::refreshGroup()
{
    const auto status = controller.getHost().recorderStatus();
    const auto& s = *status;
    inGroup = s.joinCode.isNotEmpty();
    const auto board = s.boardName.isNotEmpty() ? "This board (" + s.boardName + ")" : juce::String ("This board");
    groupState.setText (inGroup ? board + " is in group " + s.groupId + ". Another board joins it with:"
                                : board + " is in no group.",
                        juce::dontSendNotification);
    joinCodeLabel.setText (s.joinCode, juce::dontSendNotification);
    joinCodeLabel.setVisible (inGroup);
    makeOrLeaveButton.setButtonText (inGroup ? "Leave the group" : "Make a group");

    juce::StringArray lines, answering;
    int others = 0;

    for (auto& b : s.boards)
    {
        // The list holds this board too; it is not counted among the others and adds at most its
        // clock.
        if (b.self)
        {
            if (b.clock.isNotEmpty())
                lines.add ("This board's clock: " + b.clock);

            continue;
        }

        ++others;

        // A silent board of the group goes in as an empty string, which is taken out again before
        // the names are counted.
        if (b.inGroup)
            answering.add (b.answering ? b.name : juce::String());

        // The first match wins: a board of the group that was recording when it fell silent reads
        // "not seen since", not "REC".
        lines.add (b.name + ": " + (b.otherGroup ? juce::String ("not in this group")
                                    : b.inGroup && ! b.answering ? "not seen since " + b.lastSeen
                                    : b.state == "recording" ? juce::String ("REC") : b.state));
    }

    if (others == 0)
        lines.add (s.boardsProblem.isNotEmpty() ? s.boardsProblem : juce::String ("No other board found."));

    answering.removeEmptyStrings();

    // Told once per join. With "beta" and "Alpha" answering, the sort ignores case and the text is
    // "Joined Alpha's group: 2 other boards answer so far."
    if (awaitingBoards && inGroup && ! answering.isEmpty())
    {
        answering.sort (true);
        groupProblem.setText ("Joined " + answering[0] + "'s group: " + juce::String (answering.size())
                                  + (answering.size() == 1 ? " other board answers so far." : " other boards answer so far."),
                              juce::dontSendNotification);
        awaitingBoards = false;
    }

    boardsLabel.setText (lines.joinIntoString ("\n"), juce::dontSendNotification);
}

void RemotePanel::showProblem (const juce::String& problem)
{
    // Must come first: refresh() overwrites problemLabel with the controller's secretProblem(),
    // which stays when there is no other problem to show.
    refresh();

    if (problem.isNotEmpty())
        problemLabel.setText (problem, juce::dontSendNotification);
}

void RemotePanel::refresh()
{
    // Without notification, so that showing the controller's state does not run onClick and send
    // it back as a command.
    pageToggle.setToggleState (controller.isPageOn(), juce::dontSendNotification);
    oscToggle.setToggleState (controller.isOscOn(), juce::dontSendNotification);
    pagePortEditor.setText (juce::String (controller.getPagePort()), false);
    oscPortEditor.setText (juce::String (controller.getOscPort()), false);

    const auto address = controller.pageAddress();
    addressEditor.setText (address.isEmpty() ? juce::String ("(off)") : address, false);
    renewButton.setEnabled (controller.isPageOn());
    copyButton.setEnabled (controller.isPageOn());
    // The code gets the bare address, not the "(off)" of the text field; an empty one gives no
    // modules and is hidden.
    qrCode.setText (address);
    qrCode.setVisible (address.isNotEmpty());
    problemLabel.setText (controller.secretProblem(), juce::dontSendNotification);
}

bool RemotePanel::keyPressed (const juce::KeyPress& key)
{
    // A text field with the focus handles Escape itself, through onEscapeKey; this is for the rest
    // of the panel.
    if (key != juce::KeyPress (juce::KeyPress::escapeKey))
        return false;

    close();
    return true;
}

void RemotePanel::close()
{
    // Before the box goes: a port field that loses the focus applies its text, and by then that
    // must be the controller's own port again, not the one half typed.
    refresh();

    if (auto* box = findParentComponentOfClass<juce::CallOutBox>())
        box->dismiss();
}

void RemotePanel::paint (juce::Graphics& g)
{
    g.fillAll (juce::Colour (0xff182947));
}

void RemotePanel::resized()
{
    // At 660 x 440 the area inside the margins is 640 x 420. The rows and gaps of this column add
    // up to 400, which leaves 20 pixels for changes.
    auto area = getLocalBounds().reduced (10).withWidth (320);

    auto row = area.removeFromTop (24);
    pageToggle.setBounds (row.removeFromLeft (180));
    pagePortLabel.setBounds (row.removeFromLeft (40));
    pagePortEditor.setBounds (row.removeFromLeft (70));

    area.removeFromTop (6);
    addressEditor.setBounds (area.removeFromTop (40));
    area.removeFromTop (6);
    qrCode.setBounds (area.removeFromTop (210).withSizeKeepingCentre (210, 210));
    area.removeFromTop (6);
    row = area.removeFromTop (24);
    renewButton.setBounds (row.removeFromLeft (row.getWidth() / 2).reduced (4, 0));
    copyButton.setBounds (row.reduced (4, 0));

    area.removeFromTop (14);
    row = area.removeFromTop (24);
    oscToggle.setBounds (row.removeFromLeft (180));
    oscPortLabel.setBounds (row.removeFromLeft (60));
    oscPortEditor.setBounds (row.removeFromLeft (70));

    area.removeFromTop (6);
    problemLabel.setBounds (area.removeFromTop (40));

    // The group, in a column of its own beside: the panel fits a small screen's height.
    auto group = getLocalBounds().reduced (10).withTrimmedLeft (330);
    groupTitle.setBounds (group.removeFromTop (24));
    groupState.setBounds (group.removeFromTop (40));
    joinCodeLabel.setBounds (group.removeFromTop (28));
    group.removeFromTop (6);
    makeOrLeaveButton.setBounds (group.removeFromTop (26).removeFromLeft (160));
    group.removeFromTop (10);
    row = group.removeFromTop (26);
    // The button and the gap are cut off first, so the field takes what is left: 310 - 60 - 6 =
    // 244 pixels.
    joinButton.setBounds (row.removeFromRight (60));
    row.removeFromRight (6);
    joinCodeEditor.setBounds (row);
    group.removeFromTop (6);
    groupProblem.setBounds (group.removeFromTop (56));
    // The list of boards gets the rest of the column, 420 - 222 = 198 pixels.
    boardsLabel.setBounds (group);
}
