#include "logic/SettingsFormat.h"

#include <algorithm>
#include <climits>
#include <cstring>

namespace settings
{
    namespace
    {
        // JUCE's XML parser goes one call deeper for each nested element, so
        // a document nested some ten thousand levels deep overflows the stack.
        // A settings document holds a handful of tags; one with more than this
        // many is not a settings document and is not parsed at all.
        constexpr std::ptrdiff_t maxTags = 1000;

        bool hasTooManyTags (const juce::String& text)
        {
            const char* utf8 = text.toRawUTF8();
            return std::count (utf8, utf8 + std::strlen (utf8), '<') > maxTags;
        }

        // A file cut short or damaged (a power cut during a save) can end in
        // the middle of a character; JUCE's XML parser would read past the
        // end of such a text. It is not a settings document.
        bool isValidUtf8 (const juce::String& text)
        {
            return juce::CharPointer_UTF8::isValidString (text.toRawUTF8(), (int) text.getNumBytesAsUTF8());
        }
    }

    Pairs parse (const juce::XmlElement* root)
    {
        Pairs pairs;

        if (root == nullptr || ! root->getTagName().equalsIgnoreCase ("vrSettings"))
            return pairs;

        for (auto* child : root->getChildIterator())
        {
            if (! child->getTagName().equalsIgnoreCase ("SETTING"))
                continue;

            try
            {
                pairs.emplace_back (child->getStringAttribute ("Obj"), child->getStringAttribute ("Value"));
            }
            catch (const std::exception&)
            {
                // skip this one pair and go on with the next element
            }
        }

        return pairs;
    }

    Pairs parseText (const juce::String& documentText)
    {
        if (hasTooManyTags (documentText) || ! isValidUtf8 (documentText))
            return {};

        auto root = juce::XmlDocument::parse (documentText);
        return parse (root.get());
    }

    Pairs readFile (const juce::File& file)
    {
        juce::MemoryBlock bytes;

        if (! file.existsAsFile() || ! file.loadFileAsData (bytes))
            return {};

        // UTF-16 (with its byte order mark) is read as XmlDocument would;
        // anything else must be UTF-8, or the text would be taken as Latin-1.
        const auto* d = static_cast<const juce::uint8*> (bytes.getData());
        const auto size = bytes.getSize();
        const bool utf16 = size >= 2 && ((d[0] == 0xff && d[1] == 0xfe) || (d[0] == 0xfe && d[1] == 0xff));

        if (! utf16 && ! juce::CharPointer_UTF8::isValidString (static_cast<const char*> (bytes.getData()), (int) size))
            return {};

        return parseText (juce::String::createStringFromData (bytes.getData(), (int) size));
    }

    std::unique_ptr<juce::XmlElement> toXml (const Pairs& pairs)
    {
        auto root = std::make_unique<juce::XmlElement> ("vrSettings");
        int id = 0;

        for (auto& [key, value] : pairs)
        {
            auto* element = new juce::XmlElement ("SETTING");
            element->setAttribute ("ID", id++);
            element->setAttribute ("Obj", key);
            element->setAttribute ("Value", value);
            root->addChildElement (element);
        }

        return root;
    }

    bool writeFile (const juce::File& file, const Pairs& pairs)
    {
        if (! file.exists() && file.create().failed())
            return false;

        return toXml (pairs)->writeTo (file, juce::XmlElement::TextFormat());
    }

    int idFromNumber (const juce::String& value)
    {
        const double number = value.getDoubleValue();

        // Converting a double outside the int range (or NaN) is undefined:
        // such a value selects no item, like text that is not a number.
        if (! (number > (double) INT_MIN - 1.0 && number < (double) INT_MAX + 1.0))
            return 0;

        return (int) number;
    }

    int sampleRateFromValue (const juce::String& value)
    {
        const int rate = value.getIntValue();
        return rate == 0 ? 44100 : rate;
    }

    juce::String currentKey (const juce::String& storedKey)
    {
        static const std::pair<const char*, const char*> earlier[] = {
            { "prefixTB",        keys::prefix },
            { "folderTB",        keys::recordingFolder },
            { "deviceAsioCombo", keys::devicePosition },
            { "deviceName",      keys::device },
            { "SRcombo",         keys::sampleRate },
            { "bitsCombo",       keys::bitsPerSample },
            { "tickedChannels",  keys::tickedInputs },
            { "preRecord",       keys::preRecordSeconds },
        };

        for (auto& [old, now] : earlier)
            if (storedKey == old)
                return now;

        return storedKey;
    }
}
