// Geometry of the main view and its painting.

#include "view/MainComponent.h"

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

    // Below the height the panels need (the Raspberry Pi's 800 x 480 screen)
    // the rows close up, and the disk figures stay at the bottom of the view,
    // outside the part that scrolls: free space, time left and the disk
    // buffer show whatever is scrolled. Only what does not fit above them
    // scrolls, and then nothing is laid out under the scroll bar.
    const auto screen = getScreenBounds();
    const int viewW = screen.getWidth(), viewH = screen.getHeight();
    const bool compact = viewH < minimumContentHeight;
    const int scrollingH = compact ? viewH - (infoPanelHeight + 10) : viewH;
    const int H = compact ? compactContentHeight : viewH;
    const bool scrolls = H > scrollingH;
    const int W = viewW - (scrolls ? mainViewport.getScrollBarThickness() : 0);

    mainViewport.setBounds (0, 0, viewW, scrollingH);
    mainPanel.setBounds (0, 0, W, H);
    infoPanel.setBounds (10, compact ? viewH - infoPanelHeight - 6 : H - infoPanelHeight - 10,
                         compact ? viewW - 20 : W - 20, infoPanelHeight);

    const int top = compact ? 4 : 20;
    deviceLabel.setBounds (10, top, 100, 20);
    deviceMenu.setBounds (10, top + 20, 200, 20);
    rescanButton.setBounds (deviceMenu.getRight() - 60, top - 2, 60, 20);
    sampleRateMenu.setBounds (deviceMenu.getRight() + 10, deviceMenu.getY(), 100, 20);
    sampleRateLabel.setBounds (sampleRateMenu.getX(), sampleRateMenu.getY() - 20, 100, 20);
    bitDepthMenu.setBounds (sampleRateMenu.getRight() + 10, sampleRateMenu.getY(), 100, 20);
    resolutionLabel.setBounds (bitDepthMenu.getX(), bitDepthMenu.getY() - 20, 100, 20);
    saveSettingsButton.setBounds (bitDepthMenu.getRight() + 10, bitDepthMenu.getY(), 150, 20);
    webSiteButton.setBounds (mainPanel.getWidth() - 70, compact ? 2 : 10, 60, compact ? 46 : 49);
    remoteButton.setBounds (saveSettingsButton.getRight() + 10, saveSettingsButton.getY(), 80, 20);

    // The file settings: the path field gives way on a narrow view, so that
    // the buttons right of it stay inside the strip.
    fileSettingsViewport.setBounds (deviceMenu.getX(), deviceMenu.getBottom() + (compact ? 8 : 10), W - 20, 30);
    fileSettingsPanel.setBounds (0, 0, fileSettingsViewport.getWidth(), fileSettingsViewport.getHeight());
    prefixPanel.setBounds (0, 0, 200, fileSettingsViewport.getHeight());
    folderPanel.setBounds (prefixPanel.getRight() + 10, 0, fileSettingsViewport.getWidth() - (prefixPanel.getRight() + 10),
                           fileSettingsViewport.getHeight());
    prefixLabel.setBounds (0, 5, 50, 20);
    prefixField.setBounds (prefixLabel.getRight(), prefixLabel.getY(), 140, 20);
    pathLabel.setBounds (0, 5, 40, 20);
    folderField.setBounds (pathLabel.getRight(), 5, juce::jlimit (100, 330, folderPanel.getWidth() - pathLabel.getRight() - 5 - 100 - 5 - 85), 20);
    changeFolderButton.setBounds (folderField.getRight() + 5, 5, 100, 20);
    checkCardButton.setBounds (changeFolderButton.getRight() + 5, 5, 85, 20);

    recordButton.setBounds (fileSettingsViewport.getX(), fileSettingsViewport.getBottom() + (compact ? 8 : 20), 95, 30);
    stopButton.setBounds (recordButton.getRight() + 10, recordButton.getY(), 95, 30);
    counter.setBounds (stopButton.getRight() + 10, stopButton.getY(), 195, 30);
    dropoutLabel.setBounds (counter.getRight() + 10, counter.getY(), 165, 30);
    markerButton.setBounds (dropoutLabel.getRight() + 8, dropoutLabel.getY(), 68, 30);
    takeWhereLabel.setBounds (recordButton.getX(), recordButton.getBottom() + 2, W - 20 - 110, 24);
    donateButton.setBounds (W - 100, stopButton.getY(), 100, 20);

    channelAreaTop = takeWhereLabel.getBottom() + (compact ? 0 : 4) + 30;
    layoutChannels();
}

void MainComponent::layoutChannels()
{
    const int W = mainPanel.getWidth();
    const int y = channelAreaTop;

    // The row above the strips: its title and the two choices about takes.
    channelListLabel.setBounds (10, y - 30, 100, 30);
    namesInFileNamesButton.setBounds (channelListLabel.getRight() + 10, y - 25, 220, 20);
    keepRecordingButton.setBounds (namesInFileNamesButton.getRight() + 10, y - 25, 140, 20);

    // The dB scale stands left of the strips, level with their meters.
    dbScale.setBounds (10, y, 30, channelAreaHeight);
    dbScale.meterTop = meterTop;
    dbScale.meterHeight = meterHeight;
    channelViewport.setBounds (dbScale.getRight() + 2, y, W - 20 - (dbScale.getWidth() + 2), channelAreaHeight);
    deviceWaitLabel.setBounds (channelViewport.getBounds().withSizeKeepingCentre (channelViewport.getWidth(), 60));
    selectAllLabel.setBounds (channelViewport.getRight() - 90, channelViewport.getBottom() + 5, 60, 20);
    tickAllButton->setBounds (selectAllLabel.getRight(), selectAllLabel.getY(), 30, 20);

    // Pre-record, left of "Select all".
    preRecordLabel.setBounds (10, selectAllLabel.getY(), 75, 20);
    preRecordMenu.setBounds (preRecordLabel.getRight(), selectAllLabel.getY(), 70, 20);
    preRecordCostLabel.setBounds (preRecordMenu.getRight() + 5, selectAllLabel.getY(),
                                  selectAllLabel.getX() - 10 - (preRecordMenu.getRight() + 5), 20);
    channelContainer.setBounds (0, 0, juce::jmax (stripWidth * channelCheckBoxes.size(), channelViewport.getWidth()), channelAreaHeight);
}
