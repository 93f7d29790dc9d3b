// What the device list says of itself, in the window and on the page: why
// ALSA's entries of the desktop's sound servers are left out of it (they are
// defined here as a Raspberry Pi desktop's pipewire-alsa defines them), and
// what to do when nothing can record.

#include "AlsaSoundServers.h"
#include "ViewFixture.h"

#include <cstdlib>
#include <map>

namespace
{
    // Environment variables set for as long as it lives, then put back.
    class ScopedEnvironment
    {
    public:
        ScopedEnvironment (std::initializer_list<std::pair<const char*, std::string>> values)
        {
            for (const auto& [name, value] : values)
            {
                const char* old = std::getenv (name);
                before.emplace (name, old != nullptr ? std::make_pair (true, std::string (old)) : std::make_pair (false, std::string()));
                ::setenv (name, value.c_str(), 1);
            }
        }

        ~ScopedEnvironment()
        {
            for (const auto& [name, old] : before)
            {
                if (old.first)
                    ::setenv (name.c_str(), old.second.c_str(), 1);
                else
                    ::unsetenv (name.c_str());
            }
        }

    private:
        std::map<std::string, std::pair<bool, std::string>> before;
    };

    // The lines at the end of the combo box's menu that cannot be chosen,
    // and whether a separator comes before them.
    juce::StringArray headingsOf (juce::ComboBox& combo, bool& separated)
    {
        juce::StringArray headings;
        separated = false;

        for (juce::PopupMenu::MenuItemIterator it (*combo.getRootMenu()); it.next();)
        {
            const auto& item = it.getItem();

            if (item.isSectionHeader)
                headings.add (item.text);
            else if (item.isSeparator)
                separated = headings.isEmpty();
            else
                EXPECT_TRUE (headings.isEmpty()) << "an item that can be chosen after the list's note: " << item.text;
        }

        return headings;
    }

    juce::String pageNoteOf (RecorderRemote& remote)
    {
        return juce::JSON::parse (remote.currentStatus().toJson())["setup"]["deviceListNote"].toString();
    }

    // A runtime folder where no sound server runs, whatever runs on the machine.
    std::string emptyRuntimeFolder()
    {
        const auto folder = juce::File (testhome::home()).getChildFile ("runtime-without-servers");
        folder.createDirectory();
        return folder.getFullPathName().toStdString();
    }
}

TEST_F (ViewTest, TheListSaysWhyThePipeWireEntriesAreLeftOutUnderItsItemsAndOnThePage)
{
    const alsatest::ScopedFile asoundrc (testhome::home() + "/.asoundrc",
                                         alsatest::makeAsoundrc (testhome::home() + "/veltra-file3.raw")
                                             + alsatest::soundServerIncludes());
    ASSERT_TRUE (asoundrc.ok);
    const ScopedEnvironment environment ({ { "XDG_RUNTIME_DIR", emptyRuntimeFolder() }, { "PIPEWIRE_RUNTIME_DIR", emptyRuntimeFolder() },
                                           { "PULSE_RUNTIME_PATH", emptyRuntimeFolder() },
                                           { "PIPEWIRE_REMOTE", "" }, { "PULSE_SERVER", "" } });

    auto& v = makeView();
    auto& combo = partsOf (v).deviceMenu;
    const auto note = core->status().deviceListNote;
    ASSERT_TRUE (note.startsWith ("ALSA's PipeWire entries are not listed")) << note;

    // The items are the list, with their ids; the note's lines come after them.
    ASSERT_EQ (combo.getNumItems(), core->getDeviceList().size());

    for (int i = 0; i < combo.getNumItems(); ++i)
    {
        EXPECT_EQ (combo.getItemId (i), i + 1);
        EXPECT_EQ (combo.getItemText (i), core->getDeviceList()[i]);
        EXPECT_FALSE (combo.getItemText (i).contains ("PipeWire")) << combo.getItemText (i);
    }

    bool separated = false;
    const auto headings = headingsOf (combo, separated);
    EXPECT_TRUE (separated);
    EXPECT_EQ (headings.joinIntoString (" "), note);
    EXPECT_GT (headings.size(), 1) << "one line of the menu would be wider than the window";

    for (auto& line : headings)
        EXPECT_LE (line.length(), 64) << line;

    EXPECT_EQ (combo.getTooltip(), note);
    EXPECT_FALSE (partsOf (v).deviceWaitLabel.isVisible()) << "devices are there to choose from";

    // The page says the same beside its list.
    EXPECT_EQ (pageNoteOf (*remote), note);
    EXPECT_EQ (juce::StringArray (remote->currentStatus().devices), core->getDeviceList());

    // Choosing a device leaves the note where it is.
    ASSERT_TRUE (chooseDevice ("ALSA - Veltra File 3"));
    EXPECT_EQ (headingsOf (combo, separated).joinIntoString (" "), note);
    EXPECT_EQ (combo.getText(), "ALSA - Veltra File 3");
}

TEST_F (ViewTest, WithNothingToRecordFromTheWindowAndThePageSayWhatToDo)
{
    // An ALSA configuration of only PulseAudio's plugin (its server is not
    // there) and no JACK server: nothing can record.
    const auto config = testhome::home() + "/alsa-nothing.conf";
    const alsatest::ScopedFile nothing (config, "defaults.namehint.basic 1\n<confdir:alsa.conf.d/50-pulseaudio.conf>\n");
    ASSERT_TRUE (nothing.ok);
    const ScopedEnvironment environment ({ { "ALSA_CONFIG_PATH", config },
                                           { "XDG_RUNTIME_DIR", emptyRuntimeFolder() },
                                           { "PIPEWIRE_RUNTIME_DIR", emptyRuntimeFolder() },
                                           { "PULSE_RUNTIME_PATH", emptyRuntimeFolder() },
                                           { "PIPEWIRE_REMOTE", "" }, { "PULSE_SERVER", "" },
                                           { "JACK_DEFAULT_SERVER", "veltra-no-such-server" },
                                           { "JACK_NO_START_SERVER", "1" } });

    auto& v = makeView();
    ASSERT_TRUE (core->getDeviceList().isEmpty()) << core->getDeviceList().joinIntoString (" | ");
    ASSERT_FALSE (core->status().deviceOpen);

    const auto note = core->status().deviceListNote;
    EXPECT_TRUE (note.startsWith ("No device that can record was found.")) << note;
    EXPECT_TRUE (note.contains ("With PipeWire, the desktop's sound server: ")) << note;
    EXPECT_TRUE (note.endsWith ("With JACK: start jackd, then press Rescan.")) << note;

    // Where the strips would be, and as the only lines of the list's menu.
    EXPECT_TRUE (partsOf (v).deviceWaitLabel.isVisible());
    EXPECT_EQ (partsOf (v).deviceWaitLabel.getText(), note);
    EXPECT_GT (partsOf (v).mainPanel.getIndexOfChildComponent (&partsOf (v).deviceWaitLabel), partsOf (v).mainPanel.getIndexOfChildComponent (&partsOf (v).channelViewport))
        << "the line is behind the strips' viewport";
    bool separated = true;
    EXPECT_EQ (headingsOf (partsOf (v).deviceMenu, separated).joinIntoString (" "), note);
    EXPECT_FALSE (separated);
    saveScreenshot (v, "nothing-to-record-from");

    // The page has it too (it shows it where the device would be).
    EXPECT_EQ (pageNoteOf (*remote), note);
    EXPECT_TRUE (remote->currentStatus().devices.isEmpty());
}
