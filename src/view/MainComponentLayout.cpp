// Geometry of the main view and its painting.

#include "MainComponent.h"

void MainComponent::paint (juce::Graphics& g)
{
    g.fillAll (juce::Colours::darkgrey);
}

void MainComponent::resized()
{
    if (haltOverlay != nullptr && haltOverlay->isVisible())
    {
        haltOverlay->setSize (getWidth(), getHeight());
        repaint();
    }

    // Below the height the panels need (the Raspberry Pi's 800 x 480 screen),
    // the main panel keeps that height and scrolls inside its viewport.
    const auto screen = getScreenBounds();
    const int viewW = screen.getWidth(), viewH = screen.getHeight();
    const bool scrolls = viewH < minimumContentHeight;
    const int W = viewW - (scrolls ? mainViewport.getScrollBarThickness() : 0);
    const int H = juce::jmax (viewH, minimumContentHeight);

    mainViewport.setBounds (0, 0, viewW, viewH);
    mainPanel.setBounds (0, 0, W, H);

    deviceLabel.setBounds (10, 20, 100, 20);
    deviceCombo.setBounds (10, 40, 200, 20);
    rescanButton.setBounds (deviceCombo.getRight() - 60, 18, 60, 20);
    SRcombo.setBounds (deviceCombo.getRight() + 10, 40, 100, 20);
    sampleRateLabel.setBounds (SRcombo.getX(), SRcombo.getY() - 20, 100, 20);
    bitsCombo.setBounds (SRcombo.getRight() + 10, SRcombo.getY(), 100, 20);
    resolutionLabel.setBounds (bitsCombo.getX(), bitsCombo.getY() - 20, 100, 20);
    saveSettingsButton.setBounds (bitsCombo.getRight() + 10, bitsCombo.getY(), 150, 20);
    webSiteButton.setBounds (mainPanel.getWidth() - 70, 10, 60, 49);
    remoteButton.setBounds (saveSettingsButton.getRight() + 10, saveSettingsButton.getY(), 80, 20);

    fileSettingsViewport.setBounds (deviceCombo.getX(), deviceCombo.getBottom() + 10, W - 20, 30);
    fileSettingsPanel.setBounds (0, 0, fileSettingsViewport.getWidth(), fileSettingsViewport.getHeight());
    prefixPanel.setBounds (0, 0, 200, fileSettingsViewport.getHeight());
    folderPanel.setBounds (prefixPanel.getRight() + 10, 0, fileSettingsViewport.getWidth() - 200, fileSettingsViewport.getHeight());
    prefixLabel.setBounds (0, 5, 50, 20);
    prefixTB.setBounds (prefixLabel.getRight(), prefixLabel.getY(), 140, 20);
    folderTB.setBounds (40, 5, 330, 20);
    pathLabel.setBounds (0, 5, 40, 20);
    changeFolderButton.setBounds (folderTB.getRight() + 5, 5, 100, 20);
    checkCardButton.setBounds (changeFolderButton.getRight() + 5, 5, 85, 20);

    recordButton.setBounds (fileSettingsViewport.getX(), fileSettingsViewport.getBottom() + 20, 95, 30);
    stopButton.setBounds (recordButton.getRight() + 10, recordButton.getY(), 95, 30);
    counter.setBounds (stopButton.getRight() + 10, stopButton.getY(), 195, 30);
    dropoutLabel.setBounds (counter.getRight() + 10, counter.getY(), 165, 30);
    markerButton.setBounds (dropoutLabel.getRight() + 8, dropoutLabel.getY(), 68, 30);
    takeWhereLabel.setBounds (recordButton.getX(), recordButton.getBottom() + 2, W - 20 - 110, 24);

    ChannelContainerResize();

    donateButton.setBounds (W - 100, stopButton.getY(), 100, 20);
    infoPanel.setBounds (10, H - 60, W - 20, 50);
}

void MainComponent::ChannelContainerResize()
{
    const int W = mainPanel.getWidth();

    // The dB scale stands left of the strips, level with their meters.
    dbScale.setBounds (10, 210, 30, 180);
    dbScale.meterTop = 45;
    dbScale.meterHeight = 130;
    channelViewport.setBounds (dbScale.getRight() + 2, 210, W - 20 - (dbScale.getWidth() + 2), 180);
    channelListLabel.setBounds (10, 180, 100, 30);
    deviceWaitLabel.setBounds (channelViewport.getBounds().withSizeKeepingCentre (channelViewport.getWidth(), 60));
    namesInFileNamesButton.setBounds (channelListLabel.getRight() + 10, 185, 220, 20);
    selectAllLabel.setBounds (channelViewport.getRight() - 90, channelViewport.getBottom() + 5, 60, 20);
    checkALL->setBounds (selectAllLabel.getRight(), selectAllLabel.getY(), 30, 20);

    // Pre-record, left of "Select all".
    preRecordLabel.setBounds (10, selectAllLabel.getY(), 75, 20);
    preRecordCombo.setBounds (preRecordLabel.getRight(), selectAllLabel.getY(), 70, 20);
    preRecordCostLabel.setBounds (preRecordCombo.getRight() + 5, selectAllLabel.getY(),
                                  selectAllLabel.getX() - 10 - (preRecordCombo.getRight() + 5), 20);
    channelContainer.setBounds (0, 0, juce::jmax (40 * channelCheckBoxes.size(), channelViewport.getWidth()), 180);
}
