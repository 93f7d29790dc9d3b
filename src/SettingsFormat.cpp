/*
 * Converts settings between key and value pairs and an XML document with a vrSettings root and one
 * SETTING element per pair. Text and files both end in parse, and writeFile uses toXml, so the two
 * must agree on element and attribute names.
 */
#include "SettingsFormat.h"

namespace settings
{
    Pairs parse (const juce::XmlElement* root)
    {
        Pairs pairs;

        // A document that fails to parse arrives as a null root and, like a foreign root tag,
        // yields an empty list.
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
        auto root = juce::XmlDocument::parse (documentText);
        return parse (root.get());
    }

    Pairs readFile (const juce::File& file)
    {
        juce::XmlDocument document (file);
        auto root = document.getDocumentElement (false);
        return parse (root.get());
    }

    std::unique_ptr<juce::XmlElement> toXml (const Pairs& pairs)
    {
        auto root = std::make_unique<juce::XmlElement> ("vrSettings");
        // Numbered from 0 in list order; parse doesn't read it back.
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
        // Drops the fraction: "2.9" gives 2, and text with no number gives 0.
        return (int) value.getDoubleValue();
    }

    int sampleRateFromValue (const juce::String& value)
    {
        // Empty or non-numeric text reads as 0 and so falls back to 44100.
        const int rate = value.getIntValue();
        return rate == 0 ? 44100 : rate;
    }
}
