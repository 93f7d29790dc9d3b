// What the device list says beside its items, and what a device that does
// not open says, where PipeWire or PulseAudio has a part in it.
#include "logic/DeviceText.h"

#include <gtest/gtest.h>

namespace
{
    using devicetext::SoundServers;

    // PipeWire runs / its libjack is installed / a PulseAudio socket is there.
    const SoundServers desktop { true, true, true };           // a Raspberry Pi desktop with pipewire-jack
    // The PulseAudio socket is still there, so only the missing libjack changes the advice.
    const SoundServers withoutJack { true, false, true };      // ... without it
    // Installed but not running: the advice has to be to check that it runs, not to install it.
    const SoundServers pipeWireStopped { false, true, false };
    // With no server about, a PulseAudio entry left out is not worth a word, and the note stays
    // empty.
    const SoundServers none { false, false, false };
    // PulseAudio on its own, where the note must not mention PipeWire.
    const SoundServers pulseOnly { false, false, true };

    // Each phrase of `wanted` is in `text`, none of `unwanted` is.
    ::testing::AssertionResult says (const juce::String& text, std::initializer_list<const char*> wanted,
                                     std::initializer_list<const char*> unwanted)
    {
        // Stops at the first phrase missing and returns it with the whole text, so the failure
        // message shows both.
        for (auto* w : wanted)
            if (! text.contains (w))
                return ::testing::AssertionFailure() << "\"" << w << "\" is not in: " << text;

        for (auto* u : unwanted)
            if (text.contains (u))
                return ::testing::AssertionFailure() << "\"" << u << "\" is in: " << text;

        return ::testing::AssertionSuccess();
    }
}

// Looks for telling phrases instead of comparing whole notes, so wording around them may change
// without breaking the test.
TEST (DeviceText, TheListSaysWhyTheSoundServersEntriesAreLeftOutAndWhatToDoWhenNothingIsListed)
{
    struct Case
    {
        const char* what;
        // empty means that the list has no device at all; it can be true together with an entry
        // left out, and the note then has to say both.
        bool pipeWireLeftOut, pulseLeftOut, empty;
        SoundServers servers;
        std::initializer_list<const char*> wanted, unwanted;
    };

    // One entry left out and two need different grammar: "it reaches" for PulseAudio's alone,
    // "they reach" for both, and the unwanted phrases catch a mix. Whether libjack is installed
    // chooses between pointing to PipeWire's own entries and telling how to install pipewire-jack.
    const Case cases[] = {
        { "nothing left out, devices listed", false, false, false, desktop, {}, {} },
        { "PulseAudio's entry, no server answers it", false, true, false, none, {}, {} },
        { "PipeWire's entries, pipewire-jack installed", true, false, false, desktop,
          { "ALSA's PipeWire entries are not listed", "only the default source", "resampled", "silent",
            "Record from PipeWire's own entries", "\"JACK - \"" },
          { "PulseAudio", "install", "No device" } },
        { "PipeWire's entries, pipewire-jack not installed", true, false, false, withoutJack,
          { "ALSA's PipeWire entries are not listed", "install pipewire-jack, then start the recorder again" },
          { "Record from PipeWire's own entries" } },
        { "PipeWire's and PulseAudio's entries", true, true, false, desktop,
          { "ALSA's PipeWire and PulseAudio entries are not listed", "they reach", "PipeWire's own entries" }, {} },
        { "PulseAudio's entry where PipeWire serves it", false, true, false, desktop,
          { "ALSA's PulseAudio entry is not listed", "it reaches", "its inputs", "PipeWire's own entries" },
          { "they reach", "their" } },
        { "PulseAudio's entry, no PipeWire", false, true, false, pulseOnly,
          { "ALSA's PulseAudio entry is not listed", "Record from the sound card's own entry." }, { "PipeWire" } },
        { "nothing listed, pipewire-jack not installed", false, false, true, none,
          { "No device that can record was found.", "install pipewire-jack, then start the recorder again",
            "With JACK: start jackd, then press Rescan." }, { "not listed" } },
        { "nothing listed, PipeWire stopped", false, false, true, pipeWireStopped,
          { "No device that can record was found.", "check that it runs", "start jackd, then press Rescan" },
          { "install" } },
        { "nothing listed but PipeWire's entries, pipewire-jack not installed", true, false, true, withoutJack,
          { "ALSA's PipeWire entries are not listed", "No device that can record was found.", "start jackd" }, {} },
    };

    for (const auto& c : cases)
    {
        const auto note = devicetext::listNote (c.pipeWireLeftOut, c.pulseLeftOut, c.empty, c.servers);
        SCOPED_TRACE (c.what);

        // No wanted phrase means that the note has to be empty. says() could not check that, since
        // with two empty lists it accepts any text.
        if (c.wanted.size() == 0)
            EXPECT_TRUE (note.isEmpty()) << note;
        else
            EXPECT_TRUE (says (note, c.wanted, c.unwanted));

        // To install pipewire-jack is said once at most.
        EXPECT_EQ (note.indexOf ("install pipewire-jack"), note.lastIndexOf ("install pipewire-jack")) << note;
    }
}

// The advice depends on three things together: the item is an ALSA one, the error says busy, and
// PipeWire runs. Take one away and the general advice is given.
TEST (DeviceText, ABusyCardWhilePipeWireRunsIsSaidToBeHeldByItAndItsPipeWireEntryNamed)
{
    // JUCE's words when snd_pcm_open answers EBUSY, and ALSA's own when a
    // later call does (JUCE gives snd_strerror's text then).
    const juce::String juceBusy ("The device \"hw:CARD=Device,DEV=0\" is busy (another application is using it).");
    // Has "busy" but not "is busy", so a search for JUCE's wording alone would miss it.
    const juce::String alsaBusy ("Device or resource busy");
    // Names the same card as the busy error, so only the words about its state tell the two apart.
    const juce::String absent ("The device \"hw:CARD=Device,DEV=0\" is not available.");
    const juce::String jackDown ("Couldn't open the JACK client");

    // The prefix matters: the same busy error on an item that starts with "JACK - " is not put
    // down to PipeWire.
    const char* const alsaItem = "ALSA - USB Audio Device, USB Audio; Direct hardware device without any conversions";
    // Serves twice: as a phrase the text must hold, and below as the sign that the text blames
    // PipeWire.
    const char* const heldByPipeWire = "The device is busy: PipeWire, the desktop's sound server, is most likely using it.";
    // Never given together with the line above in these cases: each one wants one of the two.
    const char* const generic = "Choose another device, or check that this one is connected (for JACK: that jackd or PipeWire runs).";

    struct Case
    {
        const char* what;
        const char* item;
        juce::String error;
        SoundServers servers;
        // The list's name for the same card through PipeWire, or empty when it is not known; the
        // text then describes the entry in place of naming it.
        const char* entry;
        std::initializer_list<const char*> wanted, unwanted;
    };

    // With pipewire-jack missing PipeWire still gets the blame, but the text must not point to an
    // entry that the list cannot have; it tells how to install it instead.
    const Case cases[] = {
        { "busy as JUCE says, entry known", alsaItem, juceBusy, desktop, "JACK - USB Audio Device Pro",
          { heldByPipeWire, "Record from its PipeWire entry in the list (JACK - USB Audio Device Pro)." }, { generic } },
        { "busy as ALSA says, entry not known", alsaItem, alsaBusy, desktop, "",
          { heldByPipeWire, "Record from its PipeWire entry in the list (the JACK entry named after the card)." }, { generic } },
        { "busy, pipewire-jack not installed", alsaItem, juceBusy, withoutJack, "",
          { heldByPipeWire, "To record from it through PipeWire, install pipewire-jack, then start the recorder again." },
          { "Record from its PipeWire entry" } },
        { "busy, PipeWire not running", alsaItem, juceBusy, pipeWireStopped, "", { generic }, { "PipeWire, the desktop's" } },
        { "not there, PipeWire running", alsaItem, absent, desktop, "", { generic }, { "is busy:" } },
        { "a JACK device", "JACK - VeltraTestSignal", jackDown, desktop, "", { generic }, { "is busy:" } },
        { "a JACK device whose words say busy", "JACK - VeltraTestSignal", alsaBusy, desktop, "", { generic }, { "is busy:" } },
    };

    for (const auto& c : cases)
    {
        SCOPED_TRACE (c.what);
        const auto text = devicetext::openFailure (c.item, c.error, c.servers, c.entry);

        // First what failed, with the device's own words; then what to do.
        EXPECT_TRUE (text.startsWith ("The audio device \"" + juce::String (c.item) + "\" could not be opened: " + c.error + "\n")) << text;
        // The start of the text is fixed word for word above; the advice after it is checked by
        // phrases only.
        EXPECT_TRUE (says (text, c.wanted, c.unwanted));
        // heldByPipeWire() and the text must agree in each case, so a caller that asks the one
        // never contradicts what the other shows.
        EXPECT_EQ (devicetext::heldByPipeWire (c.item, c.error, c.servers), text.contains (heldByPipeWire));
    }

    // Both wordings have to be recognised, as the error can come from JUCE or straight from ALSA.
    EXPECT_TRUE (devicetext::saysBusy (juceBusy));
    EXPECT_TRUE (devicetext::saysBusy (alsaBusy));
    // A card that is not there must not be taken for one in use, or the advice would send the user
    // to PipeWire for nothing.
    EXPECT_FALSE (devicetext::saysBusy (absent));

    // The system's default device, opened with nothing chosen; no words from the device.
    EXPECT_EQ (devicetext::openFailure ({}, {}, desktop, {}),
               "The audio device \"the default device\" could not be opened.\n" + juce::String (generic));
}
