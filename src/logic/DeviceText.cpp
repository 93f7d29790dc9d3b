/*
 * Builds the sentences shown about the device list and about a device that would not open, from
 * the flags and strings handed in; no state is kept between calls. listNote gathers whole
 * sentences and joins them with spaces, while openFailure starts from the item and its error and
 * appends one piece of advice. heldByPipeWire, resting on saysBusy, decides whether that advice is
 * about PipeWire or the general one.
 */
#include "logic/DeviceText.h"

namespace devicetext
{
    namespace
    {
        const char* const installPipeWireJack = "install pipewire-jack, then start the recorder again";
    }

    juce::String listNote (bool pipeWireEntriesLeftOut, bool pulseAudioEntriesLeftOut, bool listEmpty,
                           const SoundServers& servers)
    {
        juce::StringArray sentences;

        // PulseAudio's entry is said only where a server answers it: elsewhere
        // it could not record anyway, and nobody looks for it.
        const bool pulseAudio = pulseAudioEntriesLeftOut && servers.pulseAudioRuns;
        // PipeWire entries that were left out count as a sign of PipeWire even when its socket was
        // not found, so the advice below still speaks of it.
        const bool pipeWire = pipeWireEntriesLeftOut || servers.pipeWireRuns;

        if (pipeWireEntriesLeftOut || pulseAudio)
        {
            // These three texts must agree in number: plural as soon as PipeWire's entries are
            // among those left out, singular for PulseAudio's entry alone.
            const auto which = pipeWireEntriesLeftOut && pulseAudio ? "ALSA's PipeWire and PulseAudio entries are"
                             : pipeWireEntriesLeftOut               ? "ALSA's PipeWire entries are"
                                                                    : "ALSA's PulseAudio entry is";
            const auto they = pipeWireEntriesLeftOut ? "they reach" : "it reaches";
            const auto their = pipeWireEntriesLeftOut ? "their" : "its";

            sentences.add (juce::String (which) + " not listed: " + they + " only the default source, resampled, and most of "
                           + their + " inputs are silent.");

            // Reached without PipeWire only when PulseAudio's entry alone was left out: then the
            // card's own entry is the one with all the inputs.
            if (! pipeWire)
                sentences.add ("Record from the sound card's own entry.");
            else if (servers.pipeWireJackInstalled)
                sentences.add ("Record from PipeWire's own entries, whose names begin with \"JACK - \".");
            else
                sentences.add ("To record from PipeWire's sources with all their channels, " + juce::String (installPipeWireJack) + ".");
        }

        if (listEmpty)
        {
            // What PipeWire needs, unless the sentence above said it.
            const bool installSaid = ! sentences.isEmpty() && pipeWire && ! servers.pipeWireJackInstalled;
            sentences.add ("No device that can record was found.");

            // With pipewire-jack installed and PipeWire running, neither branch applies, and
            // JACK's advice alone follows.
            if (! servers.pipeWireJackInstalled && ! installSaid)
                sentences.add ("With PipeWire, the desktop's sound server: " + juce::String (installPipeWireJack) + ".");
            else if (servers.pipeWireJackInstalled && ! servers.pipeWireRuns)
                sentences.add ("With PipeWire, the desktop's sound server: check that it runs, then start the recorder again.");

            sentences.add ("With JACK: start jackd, then press Rescan.");
        }

        return sentences.joinIntoString (" ");
    }

    bool saysBusy (const juce::String& error)
    {
        // The match is case-sensitive and on these English words: an error worded otherwise gets
        // the general advice in openFailure.
        return error.contains ("Device or resource busy") || error.contains ("is busy (another application is using it)");
    }

    bool heldByPipeWire (const juce::String& item, const juce::String& error, const SoundServers& servers)
    {
        // A JACK item never counts as held, whatever its error says, since the advice is to go
        // from the ALSA entry to PipeWire's.
        return item.startsWith ("ALSA") && saysBusy (error) && servers.pipeWireRuns;
    }

    juce::String openFailure (const juce::String& item, const juce::String& error, const SoundServers& servers,
                              const juce::String& pipeWireEntry)
    {
        const auto shown = item.isNotEmpty() ? item : juce::String ("the default device");
        // A full stop is added only when there is no error text; both kinds of advice begin with a
        // line break, so they read well after either ending.
        const auto text = "The audio device \"" + shown + "\" could not be opened"
                          + (error.isNotEmpty() ? ": " + error : juce::String ("."));

        // A card that the desktop's sound server holds: it records through
        // PipeWire, with all its channels.
        if (heldByPipeWire (item, error, servers))
        {
            const juce::String busy ("\nThe device is busy: PipeWire, the desktop's sound server, is most likely using it. ");

            if (! servers.pipeWireJackInstalled)
                return text + busy + "To record from it through PipeWire, " + installPipeWireJack + ".";

            // An unknown entry is described in words, so the brackets are never empty.
            return text + busy + "Record from its PipeWire entry in the list ("
                   + (pipeWireEntry.isNotEmpty() ? pipeWireEntry : juce::String ("the JACK entry named after the card")) + ").";
        }

        return text + "\nChoose another device, or check that this one is connected (for JACK: that jackd or PipeWire runs).";
    }
}
