#pragma once

#include "WindowParts.h"
#include "MessageLoop.h"
#include "remote/RecorderRemote.h"
#include "TestHome.h"
#include "TestPaths.h"

#include <gtest/gtest.h>

#include <functional>

// A main view made in the test process, with the message loop driven by the test.
class ViewTest  : public ::testing::Test
{
protected:
    // Each test starts with no settings and no recordings, also when several
    // tests run in one process.
    void SetUp() override
    {
        juce::File (testhome::configHome()).getChildFile ("Orlenzia").deleteRecursively();
        juce::File (testhome::documents()).getChildFile ("Orlenzia").deleteRecursively();
    }

    void TearDown() override
    {
        closeModalBoxes();
        view.reset();
        remote.reset();
        core.reset();
    }

    // The settings file, and the folder of a take with the default prefix
    // in the default recording folder.
    static juce::File settingsFile()
    {
        return juce::File (juce::String (testhome::configHome())).getChildFile ("Orlenzia/Veltra Recorder/Settings.xml");
    }

    static juce::File trackFolder()
    {
        return juce::File (juce::String (testhome::documents())).getChildFile ("Orlenzia/Veltra Recorder/Track");
    }

    // Saves what the component shows as <name>.png among the test results.
    static void saveScreenshot (juce::Component& c, const juce::String& name)
    {
        const auto folder = juce::File (testpaths::resultsFolder);
        folder.createDirectory();
        juce::PNGImageFormat png;
        juce::FileOutputStream out (folder.getChildFile (name + ".png"));
        out.setPosition (0);
        out.truncate();
        png.writeImageToStream (c.createComponentSnapshot (c.getLocalBounds()), out);
    }

    MainComponent& makeView()
    {
        view.reset();
        remote.reset();
        core.reset();
        core = std::make_unique<RecorderCore> (RecorderCore::defaultSettingsFolder(), RecorderCore::defaultRecordingFolder());
        remote = std::make_unique<RecorderRemote> (*core);   // its settings go into the same file, as in the program
        view = std::make_unique<MainComponent> (*core);
        core->loadSettings();
        core->recoverInterruptedTake();

        // Which ALSA devices can record is found beside the message thread;
        // the list is made again when it is known, and the tests see it so.
        waitFor ([this] { return core->alsaInputsProbed(); });
        return *view;
    }

    static void pump (int milliseconds)   { messageloop::pump (milliseconds); }

    static bool waitFor (const std::function<bool()>& condition, int timeoutMs = 10000)
    {
        return messageloop::waitFor (condition, timeoutMs);
    }

    // The id of the device list item whose text is exactly `text`, or 0.
    int deviceItemId (const juce::String& text) const
    {
        auto& combo = partsOf (*view).deviceMenu;

        for (int i = 0; i < combo.getNumItems(); ++i)
            if (combo.getItemText (i) == text)
                return combo.getItemId (i);

        return 0;
    }

    // Chooses a device as a person would: the combo box notifies its handler.
    bool chooseDevice (const juce::String& text)
    {
        const int id = deviceItemId (text);

        if (id == 0)
            return false;

        partsOf (*view).deviceMenu.setSelectedId (id, juce::sendNotificationSync);
        pump (50); // the rate list's asynchronous change arrives
        return partsOf (*view).core.getDeviceManager().getCurrentAudioDevice() != nullptr;
    }

    void tick (std::initializer_list<int> channels)
    {
        for (int ch : channels)
            partsOf (*view).channelCheckBoxes[ch]->setToggleState (true, juce::sendNotificationSync);
    }

    // The alert windows currently on screen.
    static juce::Array<juce::AlertWindow*> alertWindows()
    {
        juce::Array<juce::AlertWindow*> found;
        auto& desktop = juce::Desktop::getInstance();

        for (int i = 0; i < desktop.getNumComponents(); ++i)
            if (auto* alert = dynamic_cast<juce::AlertWindow*> (desktop.getComponent (i)))
                found.add (alert);

        return found;
    }

    // "Title. Message" of every alert window on screen, oldest first.
    static juce::StringArray alertTexts()
    {
        juce::StringArray texts;

        for (auto* alert : alertWindows())
            texts.add (alert->getDescription());

        return texts;
    }

    static void closeModalBoxes()
    {
        for (auto* alert : alertWindows())
            alert->exitModalState (0);

        pump (20);
    }

    std::unique_ptr<RecorderCore> core;
    std::unique_ptr<RecorderRemote> remote;
    std::unique_ptr<MainComponent> view;
};

// Answers the next modal box from the message loop: clicks the button with
// the given text (or presses the given key) once a box shows, and records
// its title and text.
class ModalAnswer  : private juce::Timer
{
public:
    explicit ModalAnswer (juce::String buttonTextToPress) : buttonText (std::move (buttonTextToPress))
    {
        startTimer (20);
    }

    explicit ModalAnswer (juce::KeyPress keyToPress) : key (keyToPress)
    {
        startTimer (20);
    }

    juce::String title, description;
    bool answered = false;

private:
    void timerCallback() override
    {
        auto& desktop = juce::Desktop::getInstance();

        for (int i = 0; i < desktop.getNumComponents(); ++i)
        {
            if (auto* alert = dynamic_cast<juce::AlertWindow*> (desktop.getComponent (i)))
            {
                if (! alert->isCurrentlyModal())
                    continue;

                title = alert->getName();
                description = alert->getDescription();
                answered = true;
                stopTimer();

                if (buttonText.isNotEmpty())
                    alert->triggerButtonClick (buttonText);
                else
                    static_cast<juce::Component*> (alert)->keyPressed (key); // as the window system delivers it

                return;
            }
        }
    }

    juce::String buttonText;
    juce::KeyPress key;
};
