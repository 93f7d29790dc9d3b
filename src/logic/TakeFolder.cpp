/*
 * Builds the names of a take's folder and files, and recognises them again. fileName() and
 * isTakeFileName() share stem() and cleanName(), so a change to either alters both what is written
 * and what is recognised, and files already on disk may no longer match. Only firstFree() and
 * nextTakeNumber() look at the disk, and neither creates anything.
 */
#include "logic/TakeFolder.h"

#include <locale.h>
#include <wctype.h>

namespace takefolder
{
    juce::String prefixOf (const juce::String& prefix)
    {
        return prefix.isEmpty() ? juce::String (defaultPrefix) : prefix;
    }

    juce::File firstFree (const juce::File& recordingFolder, const juce::String& prefix)
    {
        // Counting starts at 2 because the plain <prefix> folder is take 1. Nothing is reserved:
        // until the caller creates the folder, another call returns the same one. A plain file of
        // that name counts as taken too.
        for (int n = 2;; ++n)
        {
            auto folder = recordingFolder.getChildFile (prefix + "-" + juce::String (n));

            if (! folder.exists())
                return folder;
        }
    }

    juce::String downloadName (const juce::String& fileName, const juce::String& board)
    {
        const auto name = cleanName (board);
        const auto stem = fileName.upToLastOccurrenceOf (".", false, false);
        const auto extension = fileName.fromLastOccurrenceOf (".", true, false);

        // The added spaces make the board's name match whole words only: "stage" is found in
        // "Track01 stage" but not in "Track01 backstage".
        if (name.isEmpty() || stem.isEmpty() || (" " + stem + " ").contains (" " + name + " "))
            return fileName;

        return stem + " " + name + extension;
    }

    int nextTakeNumber (const juce::File& recordingFolder, const juce::String& prefix)
    {
        if (! recordingFolder.getChildFile (prefix).exists())
            return 1;

        // The number is read back from the free folder's name: with Track and Track-2 there,
        // firstFree() gives Track-3 and the result is 3.
        return takeNumber (firstFree (recordingFolder, prefix).getFileName(), prefix);
    }

    int takeNumber (const juce::String& folderName, const juce::String& prefix)
    {
        const auto number = folderName.fromFirstOccurrenceOf (prefix + "-", false, false);

        // The search above finds the prefix anywhere in the name, so the start is checked as well:
        // "My-Track-3" is not take 3 of "Track". jmax keeps "Track-0" at 1.
        if (folderName.startsWith (prefix + "-") && number.isNotEmpty() && number.containsOnly ("0123456789"))
            return juce::jmax (1, number.getIntValue());

        return 1;
    }

    // The underscore keeps the take's number apart from the input's: "Track-2_01", not
    // "Track-201".
    static juce::String stem (const juce::String& folderName, const juce::String& prefix)
    {
        return folderName == prefix ? prefix : folderName + "_";
    }

    juce::String fileName (const juce::String& folderName, const juce::String& prefix, int channel,
                           const juce::String& name)
    {
        const auto clean = cleanName (name);
        return stem (folderName, prefix) + juce::String (channel + 1).paddedLeft ('0', 2)
               + (clean.isNotEmpty() ? " " + clean : juce::String()) + ".wav";
    }

    bool isTakeFileName (const juce::String& name, const juce::String& folderName, const juce::String& prefix)
    {
        const auto start = stem (folderName, prefix);

        if (! name.startsWith (start) || ! name.endsWith (".wav"))
            return false;

        // The input's number, then its name or the part's number, or both.
        const auto rest = name.substring (start.length()).dropLastCharacters (4);
        // For "Track01 Kick.wav" in the folder Track, rest is "01 Kick", digits is "01" and after
        // is " Kick".
        const auto digits = rest.initialSectionContainingOnly ("0123456789");
        const auto after = rest.substring (digits.length());

        // fileName() pads to two digits, so a single digit is not one of its names.
        if (digits.length() < 2)
            return false;

        if (after.isEmpty())
            return true;

        // " Kick", also " Kick-2": a part of a named file reads as a name.
        if (after.startsWithChar (' '))
            return after.length() > 1 && cleanName (after) == after.substring (1);

        // "-2", "-3", ...: the parts after the first, which has no number.
        const auto part = after.substring (1);
        return after.startsWithChar ('-') && part.isNotEmpty() && part.containsOnly ("0123456789")
               && ! part.startsWithChar ('0') && part.getIntValue() >= 2;
    }

    bool isTakeFileName (const juce::String& name, const juce::String& folderName)
    {
        // An empty folder name would give an empty start, and "01.wav" would pass as a take's
        // file.
        if (folderName.isEmpty())
            return false;

        if (isTakeFileName (name, folderName, folderName))
            return true;

        // The last hyphen is the one that counts: "Drum-Kit-2" splits into the prefix "Drum-Kit"
        // and the number "2".
        const auto number = folderName.fromLastOccurrenceOf ("-", false, false);
        const auto prefix = folderName.upToLastOccurrenceOf ("-", false, false);

        // Without a hyphen both cuts return the whole name, so a folder called "2024" would pass
        // as its own number; containsChar() rules that out.
        return folderName.containsChar ('-') && prefix.isNotEmpty() && number.isNotEmpty() && number.containsOnly ("0123456789")
               && isTakeFileName (name, folderName, prefix);
    }

    // Letters and digits of any script (ä, ß, é, Ж, 漢, ...), whatever the
    // system's locale says; not symbols, emoji or marks.
    static bool isLetterOrDigitAnywhere (juce::juce_wchar c)
    {
        // Created once, on the first call, and kept while the program runs. It is null where the
        // system has no such locale.
        static const locale_t unicode = ::newlocale (LC_CTYPE_MASK, "C.UTF-8", (locale_t) nullptr);

        // ASCII takes this path in any case. Without the locale, the range 0xc0 to 0x24f stands in
        // for accented Latin letters, less the signs × (0xd7) and ÷ (0xf7).
        if (c < 0x80 || unicode == (locale_t) nullptr)
            return juce::CharacterFunctions::isLetterOrDigit (c)
                   || (c >= 0xc0 && c <= 0x24f && c != 0xd7 && c != 0xf7);

        return ::iswalnum_l ((wint_t) c, unicode) != 0;
    }

    juce::String cleanName (const juce::String& inputName)
    {
        juce::String clean;

        for (auto p = inputName.getCharPointer(); ! p.isEmpty(); ++p)
        {
            const auto c = *p;

            const bool letterOrDigit = isLetterOrDigitAnywhere (c);

            if (letterOrDigit || c == '-' || c == '_')
                clean += juce::String::charToString (c);
            else if (! clean.endsWithChar (' '))
                clean += " ";
        }

        return clean.trim();
    }

    juce::String inputName (const juce::String& typed)
    {
        juce::String name;

        for (auto p = typed.getCharPointer(); ! p.isEmpty(); ++p)
            name += juce::CharacterFunctions::isWhitespace (*p) || *p < 32 ? juce::String (" ") : juce::String::charToString (*p);

        // The second trim is needed because the cut at the maximum length can leave a space at the
        // end.
        return name.trim().substring (0, maxInputNameLength).trim();
    }
}
