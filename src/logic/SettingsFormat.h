#pragma once

#include <juce_core/juce_core.h>

#include <utility>
#include <vector>

// The settings file: a root "vrSettings" holding one "SETTING" element per
// choice, each with the attributes "ID", "Obj" (the key) and "Value".
namespace settings
{
    using Pairs = std::vector<std::pair<juce::String, juce::String>>;

    // The (key, value) pairs of a settings document, in document order.
    // Nothing for a missing or malformed document or one with another root.
    // Element names are matched without regard to case, attribute names exactly.
    // A document with more than 1000 '<' is not read (the XML parser recurses
    // once per nesting level).
    Pairs parse (const juce::XmlElement* root);
    Pairs parseText (const juce::String& documentText);
    Pairs readFile (const juce::File& file);

    // The document for a list of pairs, IDs counting from 0.
    std::unique_ptr<juce::XmlElement> toXml (const Pairs& pairs);

    // Writes the document (creating the folder and file as needed).
    // False when the file could not be created or written.
    bool writeFile (const juce::File& file, const Pairs& pairs);

    // The keys the recorder writes.
    namespace keys
    {
        constexpr const char* prefix           = "prefix";
        constexpr const char* recordingFolder  = "recordingFolder";
        constexpr const char* folderVolume     = "recordingFolderVolume"; // where the folder's volume was mounted, when not the system's
        constexpr const char* devicePosition   = "devicePosition";    // 1-based place in the device list
        constexpr const char* device           = "device";
        constexpr const char* sampleRate       = "sampleRate";
        constexpr const char* bitsPerSample    = "bitsPerSample";
        constexpr const char* tickedInputs     = "tickedInputs";      // 0-based, comma separated
        constexpr const char* preRecordSeconds = "preRecordSeconds";
        constexpr const char* keepRecording    = "keepRecording";     // 1: a take a lost device ended goes on when it is back
        constexpr const char* inputNamePrefix  = "inputName";         // + the input's number from 1: its name
        constexpr const char* namesInFileNames = "inputNamesInFileNames"; // "1": a named input's file has its name
    }

    // The key as the recorder writes it now, for a key an earlier version
    // wrote (named after its window's widgets); other keys as they are.
    juce::String currentKey (const juce::String& storedKey);

    // Conversions of stored values into combo box ids.
    int idFromNumber (const juce::String& value);       // leading number, truncated toward zero; 0 if none or out of int range
    int sampleRateFromValue (const juce::String& value); // leading integer; 0 becomes 44100
}
