#pragma once

#include <juce_audio_basics/juce_audio_basics.h>
#include <juce_audio_devices/juce_audio_devices.h>
#include <juce_audio_formats/juce_audio_formats.h>
#include <juce_gui_basics/juce_gui_basics.h>

#include "widgets/CheckBox.h"
#include "widgets/InputNameField.h"
#include "widgets/TextField.h"
#include "widgets/CounterComponent.h"
#include "core/RecorderCore.h"
#include "widgets/PanelBackground.h"
#include "widgets/DiskInfoPanel.h"
#include "widgets/LevelMeter.h"
#include "widgets/DbScale.h"
#include "widgets/HoverTooltip.h"
#include "view/ShownFrom.h"

#include <functional>
#include <memory>

//==============================================================================
// The recorder's window: device and channel choice, the channel strips with
// their meters, the transport, the file settings and the status panels. A
// client of the recorder core: its controls send the core commands, and it
// shows the status and the events the core publishes.
// Its methods are spread over the MainComponent*.cpp files, one per concern.
class MainComponent  : public juce::Component,
                       public juce::Button::Listener,
                       private RecorderCore::Listener
{
public:
    explicit MainComponent (RecorderCore& core);
    ~MainComponent() override;

    // layout and painting (MainComponentLayout.cpp)
    void paint (juce::Graphics&) override;
    void resized() override;
    void layoutChannels();

    // devices and channel strips (MainComponentDevices.cpp)
    void fillDeviceList();
    void rescanDevices();
    void deviceChosen();
    void sampleRateChosen();
    void tickedInputsChanged();

    // Why the folder in the path field cannot take recordings; empty when it can.
    juce::String recordingFolderProblem() const;
    void checkRecordingFolder();

    // recording (MainComponentRecording.cpp)
    void buttonClicked (juce::Button*) override;
    bool keyPressed (const juce::KeyPress&) override;   // M: a marker
    void parentHierarchyChanged() override;
    void addMarker();

    // Starts a take with the window's choices, as Record does. Returns false
    // (and says why where there is something to say) when none started.
    // With `refuse`, a folder that holds a take already brings the overwrite
    // question, which may still start one later.
    bool startRecording (RecorderCore::WhenTaken whenTaken = RecorderCore::WhenTaken::refuse);
    void stopRecording();

    bool isTakeRunning() const noexcept    { return core.status().take == TakeState::recording; }
    int getDropoutCount() const noexcept   { return core.status().dropouts; }

    // pre-record (MainComponentPreRecord.cpp)
    void preRecordChosen();

    // settings (MainComponentSettings.cpp)
    bool saveGlobalSettings();

    // The height the panels need at their ease. A shorter view (the
    // Raspberry Pi's 800 x 480 touch display) closes the rows up to
    // compactContentHeight, keeps the disk figures at its bottom, and scrolls
    // the rest when it does not fit above them.
    static constexpr int minimumContentHeight = 550;
    static constexpr int compactContentHeight = 416;
    static constexpr int infoPanelHeight = 50;

    // A channel strip: its box, the field of its name (big enough for a
    // finger) and its meter, in the channel area.
    static constexpr int stripWidth = 40;
    static constexpr int channelAreaHeight = 210;   // the last 10 px for its scroll bar
    static constexpr int nameFieldTop = 34, nameFieldHeight = 30;
    static constexpr int meterTop = 66, meterHeight = 130;

    // The Remote button: the shell opens the remote control's panel beside it.
    std::function<void (juce::Component&)> onRemoteButton;

    // The window's own controls and panels, for the code that drives and
    // looks at them from outside as a person would (the tests, the load
    // benchmark): defined there, in tests/view/WindowParts.h.
    struct Parts;

private:
    //==============================================================================
    // Covers the view while the files of a recording are being finalised.
    class HaltOverlay  : public juce::Component
    {
    public:
        HaltOverlay();
        ~HaltOverlay() override;
        void paint (juce::Graphics&) override;
    };

    //==============================================================================
    RecorderCore& core;

    juce::Label dropoutLabel;
    juce::Label deviceWaitLabel;   // where the strips are, while a stopped device is waited for
    juce::Label takeWhereLabel;    // "Recording to Track-2/", "Last take: ..."
    DbScale dbScale;
    juce::ComboBox preRecordMenu;
    juce::Label preRecordLabel, preRecordCostLabel;

    juce::ComboBox deviceMenu, sampleRateMenu, bitDepthMenu;
    juce::Label deviceLabel, selectAllLabel, channelListLabel, sampleRateLabel,
                resolutionLabel, prefixLabel, pathLabel;

    juce::Viewport channelViewport, fileSettingsViewport;
    PanelBackground channelContainer, prefixPanel, folderPanel, fileSettingsPanel, mainPanel;
    juce::Viewport mainViewport;

    juce::ImageButton donateButton;
    juce::TextButton recordButton, stopButton, markerButton, changeFolderButton, saveSettingsButton, rescanButton;
    juce::ToggleButton namesInFileNamesButton;
    juce::ToggleButton keepRecordingButton;   // a take that a lost device ended goes on when it is back
    juce::TextButton checkCardButton;        // the card check of the folder's disk
    TextField prefixField { "prefixField" }, folderField { "folderField" };

    juce::OwnedArray<CheckBox> channelCheckBoxes;
    juce::StringArray channelNames;   // the open device's names of its inputs
    juce::OwnedArray<LevelMeter> channelMeters;
    juce::OwnedArray<InputNameField> channelNameFields;   // the user's names of the inputs, edited with one tap
    std::unique_ptr<CheckBox> tickAllButton;

    DiskInfoPanel infoPanel;
    CounterComponent counter;
    juce::String elapsedText;
    juce::ImageButton webSiteButton;
    juce::TextButton remoteButton;

    HoverTooltip tooltips;   // polls nothing while no tip shows
    std::unique_ptr<HaltOverlay> haltOverlay;

    // At each repaint of the screen: the status, if it changed, and time for
    // the meters that hold a peak or a clip mark while no new status comes.
    juce::VBlankAttachment screenTick;
    juce::uint32 lastStripMillis = 0;
    int channelAreaTop = 210;   // where resized() put the channel area
    void advanceMeters();

    // The controls, made and wired group by group (MainComponent.cpp).
    void makeControls();
    void makeWebSiteButton();
    void makeTopRow();
    void makeScrollingPanel();
    void makeDonateButton();
    void makeStatusPanels();
    void makeTransportButtons();
    void makeTakeChoices();
    void makeChannelArea();
    void makePrefixPanel();
    void makeFolderPanel();
    void makeFileSettings();
    void makePreRecordControls();

    void recorderStatusChanged (const RecorderStatus&) override;
    void recorderEvent (const RecorderEvent&) override;
    void showDevice (const RecorderStatus&);
    void rebuildStrip (const RecorderStatus&);
    void showStrip (const RecorderStatus&);
    void showTransport (const RecorderStatus&);
    void showFileSettings (const RecorderStatus&);
    void showTakeProgress (const RecorderStatus&);
    void showPreRecord (const RecorderStatus&);
    void showDiskInfo (const RecorderStatus&);
    void showTakeTexts (const RecorderStatus&);

    // What the texts, colours and tooltips made from the status were last
    // made from: made again only when that changed.
    using Status = RecorderStatus;
    ShownFrom<bool, decltype (Status::markers), decltype (Status::keepRecordingForRun), decltype (Status::cardCheckRunning)> transportTexts;
    ShownFrom<decltype (Status::samplesRecorded), decltype (Status::takeSampleRate)> elapsedFrom;
    ShownFrom<decltype (Status::take), decltype (Status::hadTake), decltype (Status::dropouts), decltype (Status::suspectedDropouts),
              decltype (Status::takeFolder), int, decltype (Status::takeFilesRemoved), juce::String> takeTexts;
    ShownFrom<decltype (Status::preRecordFits), decltype (Status::preRecordSeconds), int, decltype (Status::sampleRate)> preRecordFigures;
    ShownFrom<decltype (Status::diskFolder), decltype (Status::bytesRecorded), decltype (Status::sampleRate),
              decltype (Status::bitsPerSample), int, decltype (Status::freeBytes), bool, decltype (Status::bufferFill),
              decltype (Status::bufferSize), decltype (Status::gaps), decltype (Status::gapSamples), decltype (Status::lastGaps),
              decltype (Status::takeSampleRate)> diskFigures;
    void askAboutExistingFiles (const juce::StringArray& existing);
    void changeFolder();
    void selectAll();
    void pushChoices();
    static void tellUser (const juce::String& title, const juce::String& text, bool warning = true);

    // M anywhere in the window (a text field that takes it aside), even
    // while nothing in the view has the focus: a listener on the window.
    struct MarkerKey  : juce::KeyListener
    {
        explicit MarkerKey (MainComponent& v) : view (v) {}
        bool keyPressed (const juce::KeyPress& key, juce::Component*) override   { return view.keyPressed (key); }
        MainComponent& view;
    };

    MarkerKey markerKey { *this };
    juce::Component::SafePointer<juce::Component> keyWindow;

    juce::String stripDevice;          // the device the strip was built for, at this rate
    double stripRate = 0.0;
    juce::StringArray deviceListShown;
    juce::String deviceListNoteShown;  // at the end of the list's menu, under its items
    juce::String shownPrefix, shownFolder;
    int shownBits = 0;
    std::unique_ptr<juce::FileChooser> folderChooser;
    std::unique_ptr<juce::AlertWindow> question;   // the overwrite question, while open

    JUCE_DECLARE_NON_COPYABLE_WITH_LEAK_DETECTOR (MainComponent)
};
