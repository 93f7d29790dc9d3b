// Pre-record: the choice and what it costs.

#include "view/MainComponent.h"
#include "logic/PreRecord.h"

// Fills the pre-record menu, hands a choice to the core and shows what the core holds. Each item's
// id is its index in prerecord::choices plus one, since JUCE keeps id 0 for no selection, and all
// three methods rely on that mapping. A refused choice is undone by showing the core's status
// again. Status updates set the menu without notification, so they do not come back as a new
// choice.
void MainComponent::makePreRecordControls()
{
    preRecordLabel.setText ("Pre-record", juce::dontSendNotification);
    preRecordLabel.setColour (juce::Label::textColourId, juce::Colours::white);
    mainPanel.addAndMakeVisible (preRecordLabel);

    for (int i = 0; i < (int) std::size (prerecord::choices); ++i)
        preRecordMenu.addItem (prerecord::choiceName (prerecord::choices[i]), i + 1);

    preRecordMenu.setSelectedId (1, juce::dontSendNotification);
    preRecordMenu.setTooltip ("Keep the last seconds of the ticked channels while not recording: "
                               "each take begins with them, so a late press loses nothing");
    preRecordMenu.onChange = [this] { preRecordChosen(); };
    mainPanel.addAndMakeVisible (preRecordMenu);

    preRecordCostLabel.setFont (juce::Font (13.0f));
    preRecordCostLabel.setMinimumHorizontalScale (0.8f);
    mainPanel.addAndMakeVisible (preRecordCostLabel);
}

// A choice from the list: refused, and the list back at the last choice,
// when it would need more memory than pre-record may take.
void MainComponent::preRecordChosen()
{
    const int index = preRecordMenu.getSelectedId() - 1;

    // With nothing selected the id is 0 and the index -1, which must not reach the array.
    if (index < 0 || index >= (int) std::size (prerecord::choices))
        return;

    if (const auto result = core.setPreRecordSeconds (prerecord::choices[index]); ! result)
    {
        showPreRecord (core.status());   // the list back at the last choice
        tellUser ("Pre-record", result.reason);
    }
}

void MainComponent::showPreRecord (const RecorderStatus& s)
{
    // Seconds that match no choice leave the menu as it stands.
    for (int i = 0; i < (int) std::size (prerecord::choices); ++i)
        if (prerecord::choices[i] == s.preRecordSeconds)
            preRecordMenu.setSelectedId (i + 1, juce::dontSendNotification);

    preRecordCostLabel.setText (s.preRecordCost, juce::dontSendNotification);

    // The refusal text is built from the seconds, ticks and rate, so a change in any of them must
    // renew the tooltip.
    if (! preRecordFigures.changes (s.preRecordFits, s.preRecordSeconds, s.tickedCount(), s.sampleRate))
        return;

    preRecordCostLabel.setTooltip (s.preRecordFits ? juce::String()
                                                   : prerecord::refusalText (s.preRecordSeconds, s.tickedCount(), s.sampleRate));
    preRecordCostLabel.setColour (juce::Label::textColourId, s.preRecordFits ? juce::Colours::white : juce::Colour (0xffff8060));
}
