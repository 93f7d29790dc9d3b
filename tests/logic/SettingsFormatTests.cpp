// The settings file on its own: reading documents of every shape, the value
// conversions, the exact bytes written, and a seeded random-input run of the
// reader.

#include "logic/SettingsFormat.h"

#include <gtest/gtest.h>

#include <cstring>
#include <string>

namespace
{
    using settings::Pairs;

    // A fresh folder of its own for each test, removed afterwards.
    struct ScratchFolder
    {
        // createTempFile only picks an unused name, so the folder itself has to be made here.
        ScratchFolder()
        {
            folder.createDirectory();
        }

        // This also runs when an ASSERT leaves the test early, so a failed test does not leave its
        // files behind.
        ~ScratchFolder()
        {
            folder.deleteRecursively();
        }

        juce::File folder = juce::File::createTempFile ("veltra-settings");
    };

    // Raw bytes are returned, not decoded text, so that line endings and escapes are compared as
    // they stand on disk. The check is an EXPECT because a fatal assertion cannot be used in a
    // function that returns a value.
    std::string fileBytes (const juce::File& file)
    {
        juce::MemoryBlock data;
        EXPECT_TRUE (file.loadFileAsData (data)) << file.getFullPathName();
        return std::string (static_cast<const char*> (data.getData()), data.getSize());
    }

    std::string repeated (const std::string& piece, int times)
    {
        std::string text;

        for (int i = 0; i < times; ++i)
            text += piece;

        return text;
    }

    // A settings root holding elements nested `depth` levels deep.
    std::string nested (int depth, bool closed)
    {
        return "<vrSettings>" + repeated ("<SETTING>", depth)
                 + (closed ? repeated ("</SETTING>", depth) + "</vrSettings>" : std::string());
    }

    // toStdString gives the text as UTF-8, the form in which the expected documents are written.
    std::string textBytes (const juce::String& text)
    {
        return text.toStdString();
    }

    // What the program writes for five pairs, line by line.
    std::string expectedDocument (const std::vector<std::string>& settingLines)
    {
        // Line ends are CR LF on every platform, and a blank line follows the declaration.
        std::string text = "<?xml version=\"1.0\" encoding=\"UTF-8\"?>\r\n\r\n";

        // With no pairs the root is a single self-closed tag, not an opening and a closing line.
        if (settingLines.empty())
            return text + "<vrSettings/>\r\n";

        text += "<vrSettings>\r\n";

        for (auto& line : settingLines)
            text += "  " + line + "\r\n";

        return text + "</vrSettings>\r\n";
    }

    // The order matters, since each pair's position becomes its ID in fivePairLines. The long
    // folder path would reveal a writer that breaks lines by length, because the expected text
    // keeps each element on one line.
    const Pairs fivePairs {
        { "prefixTB", "Take" },
        { "folderTB", "/home/someone/Documents/Orlenzia/Veltra Recorder/a folder whose path runs well past sixty characters" },
        { "deviceAsioCombo", "3" },
        { "SRcombo", "48000" },
        { "bitsCombo", "24" },
    };

    // These lines must be kept in step with fivePairs, entry by entry: "bitsCombo" is the fifth
    // pair and so has ID 4.
    const std::vector<std::string> fivePairLines {
        "<SETTING ID=\"0\" Obj=\"prefixTB\" Value=\"Take\"/>",
        "<SETTING ID=\"1\" Obj=\"folderTB\" Value=\"/home/someone/Documents/Orlenzia/Veltra Recorder/a folder whose path runs well past sixty characters\"/>",
        "<SETTING ID=\"2\" Obj=\"deviceAsioCombo\" Value=\"3\"/>",
        "<SETTING ID=\"3\" Obj=\"SRcombo\" Value=\"48000\"/>",
        "<SETTING ID=\"4\" Obj=\"bitsCombo\" Value=\"24\"/>",
    };
}

//==============================================================================
TEST (SettingsFormat, ReadsEveryShapeOfDocument)
{
    struct Case
    {
        const char* what;
        const char* document;   // nullptr: no file at all
        Pairs expected;
    };

    // The nest is properly closed, so its depth alone is the reason for the empty result. Both
    // strings are named variables because the table stores only their c_str() pointers, which must
    // stay valid until the loop ends.
    const auto deep = nested (100000, true);
    // Any one of these elements would give a pair by itself. The expected result is still empty,
    // so a document with too many tags is dropped whole and not read up to the limit.
    const auto manyTags = "<vrSettings>" + repeated ("<SETTING Obj=\"prefixTB\" Value=\"x\"/>", 1000) + "</vrSettings>";

    // A document that cannot be parsed to its end gives no pairs at all, even when a complete
    // SETTING comes before the fault, as in "root never closed". Element names match in any letter
    // case but attribute names only exactly: obj="prefixTB" counts as a missing key, and the pair
    // is kept with an empty one.
    const Case cases[] = {
        { "missing file", nullptr, {} },
        { "empty file", "", {} },
        { "not XML", "prefixTB=Take", {} },
        { "root never closed",
          "<vrSettings><SETTING ID=\"0\" Obj=\"prefixTB\" Value=\"Take\"/>", {} },
        { "mismatched end tag",
          "<vrSettings><SETTING ID=\"0\" Obj=\"prefixTB\" Value=\"Take\"></vrSettings>", {} },
        { "another root",
          "<settings><SETTING ID=\"0\" Obj=\"prefixTB\" Value=\"Take\"/></settings>", {} },
        { "root nested inside another root",
          "<config><vrSettings><SETTING ID=\"0\" Obj=\"prefixTB\" Value=\"Take\"/></vrSettings></config>", {} },
        { "root without children", "<vrSettings/>", {} },
        { "element names in other letter case",
          "<VRSETTINGS><setting ID=\"0\" Obj=\"prefixTB\" Value=\"Take\"/>"
          "<Setting ID=\"1\" Obj=\"bitsCombo\" Value=\"24\"/></VRSETTINGS>",
          { { "prefixTB", "Take" }, { "bitsCombo", "24" } } },
        { "attribute names in other letter case read as empty",
          "<vrSettings><SETTING ID=\"0\" obj=\"prefixTB\" VALUE=\"Take\"/>"
          "<SETTING ID=\"1\" OBJ=\"bitsCombo\" Value=\"24\"/></vrSettings>",
          { { "", "" }, { "", "24" } } },
        { "keys are kept as written, whatever their case",
          "<vrSettings><SETTING ID=\"0\" Obj=\"PREFIXTB\" Value=\"Take\"/></vrSettings>",
          { { "PREFIXTB", "Take" } } },
        { "missing attributes read as empty",
          "<vrSettings><SETTING ID=\"0\"/><SETTING Obj=\"prefixTB\"/><SETTING Value=\"24\"/></vrSettings>",
          { { "", "" }, { "prefixTB", "" }, { "", "24" } } },
        { "children with other names and text are skipped",
          "<vrSettings>text<Other Obj=\"prefixTB\" Value=\"No\"/><SETTINGS Obj=\"prefixTB\" Value=\"No\"/>"
          "<SETTING ID=\"0\" Obj=\"prefixTB\" Value=\"Take\"/><!-- a comment --></vrSettings>",
          { { "prefixTB", "Take" } } },
        { "only direct children count",
          "<vrSettings><SETTING ID=\"0\" Obj=\"prefixTB\" Value=\"Take\">"
          "<SETTING ID=\"1\" Obj=\"bitsCombo\" Value=\"24\"/></SETTING></vrSettings>",
          { { "prefixTB", "Take" } } },
        { "duplicate keys kept in document order, IDs not read",
          "<vrSettings><SETTING ID=\"9\" Obj=\"bitsCombo\" Value=\"16\"/>"
          "<SETTING ID=\"9\" Obj=\"prefixTB\" Value=\"One\"/>"
          "<SETTING ID=\"0\" Obj=\"bitsCombo\" Value=\"24\"/></vrSettings>",
          { { "bitsCombo", "16" }, { "prefixTB", "One" }, { "bitsCombo", "24" } } },
        { "long prefix with characters a person cannot type, kept unchanged",
          "<vrSettings><SETTING ID=\"0\" Obj=\"prefixTB\" Value=\"My take no. 1.2 (live) &amp; more, longer than twenty\"/></vrSettings>",
          { { "prefixTB", "My take no. 1.2 (live) & more, longer than twenty" } } },
        { "escaped characters and declaration as the program writes them",
          "<?xml version=\"1.0\" encoding=\"UTF-8\"?>\r\n\r\n<vrSettings>\r\n"
          "  <SETTING ID=\"0\" Obj=\"folderTB\" Value=\"/tmp/&lt;a&gt; &quot;b&quot; caf&#233;\"/>\r\n"
          "</vrSettings>\r\n",
          { { "folderTB", juce::String (juce::CharPointer_UTF8 ("/tmp/<a> \"b\" caf\xc3\xa9")) } } },
        { "nesting far deeper than the parser's stack allows", deep.c_str(), {} },
        { "more than a thousand tags", manyTags.c_str(), {} },
        { "cut off in the middle of a character (a save cut short)",
          "<vrSettings><SETTING ID=\"0\" Obj=\"prefixTB\" Value=\"Take\"/></vrSettings><!-- caf\xc3", {} },
        { "bytes that are not UTF-8",
          "<vrSettings><SETTING ID=\"0\" Obj=\"prefixTB\" Value=\"a\xff\xfe b\"/></vrSettings>", {} },
        { "odd values kept as text",
          "<vrSettings><SETTING Obj=\"SRcombo\" Value=\"0\"/><SETTING Obj=\"bitsCombo\" Value=\"24.9\"/>"
          "<SETTING Obj=\"deviceAsioCombo\" Value=\"abc\"/></vrSettings>",
          { { "SRcombo", "0" }, { "bitsCombo", "24.9" }, { "deviceAsioCombo", "abc" } } },
    };

    ScratchFolder scratch;

    for (const auto& c : cases)
    {
        SCOPED_TRACE (c.what);
        const auto file = scratch.folder.getChildFile ("Settings.xml");
        // The previous case's file is removed, so a case with a null document finds nothing
        // wherever it stands in the table.
        file.deleteFile();

        if (c.document != nullptr)
        {
            // The bytes go to disk unchanged, including those that are not UTF-8. strlen is enough
            // for the length because no document in the table holds a zero byte.
            ASSERT_TRUE (file.replaceWithData (c.document, std::strlen (c.document)));
            // The same document is read from memory and from a file, and both ways must give the
            // same pairs. A missing file has no text to parse, so it is checked only through
            // readFile.
            EXPECT_EQ (settings::parseText (juce::String (juce::CharPointer_UTF8 (c.document))), c.expected);
        }

        EXPECT_EQ (settings::readFile (file), c.expected);
    }

    // JUCE's parser returns a null element for a document it cannot read, so parse has to take
    // null as holding no pairs.
    EXPECT_TRUE (settings::parse (nullptr).empty());
}

// Both conversions read the number a text begins with and drop its fraction. They differ when
// there is none: an id becomes 0 and a rate becomes 44100.
TEST (SettingsFormat, ValueConversions)
{
    struct Case { const char* value; int expected; };

    // Truncation is toward zero, so "-3.7" gives -3 and not -4. Values such as 1e99 and nan must
    // be caught before the cast, since converting a double outside int's range is undefined in
    // C++.
    const Case ids[] = {
        { "24",    24 },
        { "24.9",  24 },     // truncated toward zero
        { "-3.7",  -3 },
        { " 16",   16 },
        { "7abc",  7 },
        { "abc",   0 },
        { "",      0 },
        { "1e99",  0 },      // no id can be that large
        { "-1e99", 0 },
        { "inf",   0 },
        { "nan",   0 },
    };

    for (const auto& c : ids)
        EXPECT_EQ (settings::idFromNumber (c.value), c.expected) << "id from \"" << c.value << "\"";

    // A rate of "0" gets the fallback just as unreadable text does, but "-1" passes through
    // unchanged, so a caller can still be handed a negative rate.
    const Case rates[] = {
        { "48000",    48000 },
        { "96000abc", 96000 },
        { "44100.7",  44100 },
        { "0",        44100 },
        { "x",        44100 },
        { "",         44100 },
        { "-1",       -1 },
    };

    for (const auto& c : rates)
        EXPECT_EQ (settings::sampleRateFromValue (c.value), c.expected) << "rate from \"" << c.value << "\"";
}

//==============================================================================
TEST (SettingsFormat, WritesTheExactBytes)
{
    const auto expected = expectedDocument (fivePairLines);
    // The text is checked in memory before any file is written, which tells a wrong format from a
    // fault in writing the file.
    EXPECT_EQ (textBytes (settings::toXml (fivePairs)->toString (juce::XmlElement::TextFormat())), expected);

    ScratchFolder scratch;
    // Neither of the two folders above the file exists yet, so writeFile has to create both
    // levels.
    const auto file = scratch.folder.getChildFile ("Orlenzia").getChildFile ("Veltra Recorder").getChildFile ("Settings.xml");

    ASSERT_TRUE (settings::writeFile (file, fivePairs)) << "the missing folders are created";
    EXPECT_EQ (fileBytes (file), expected);
    EXPECT_EQ (settings::readFile (file), fivePairs);

    // A shorter list replaces the whole file.
    const Pairs two { { "prefixTB", "B" }, { "bitsCombo", "16" } };
    ASSERT_TRUE (settings::writeFile (file, two));
    // Comparing every byte would show any remains of the longer document left after the end of the
    // shorter one.
    EXPECT_EQ (fileBytes (file), expectedDocument ({ "<SETTING ID=\"0\" Obj=\"prefixTB\" Value=\"B\"/>",
                                                     "<SETTING ID=\"1\" Obj=\"bitsCombo\" Value=\"16\"/>" }));

    // Saving no pairs is not a failure: it leaves a file with an empty root, which reads back as
    // no pairs.
    ASSERT_TRUE (settings::writeFile (file, {}));
    EXPECT_EQ (fileBytes (file), expectedDocument ({}));
    EXPECT_TRUE (settings::readFile (file).empty());
}

// The four characters & < > and the double quote become named entities, while the apostrophe
// stays, as values stand in double quotes. The line break must be written as &#10; because an XML
// reader may turn a bare one inside an attribute into a space, and the value would not come back
// unchanged.
TEST (SettingsFormat, EscapesValuesAndReadsThemBackUnchanged)
{
    const Pairs odd {
        { "prefixTB", "a&b <c> \"d\" 'e'" },
        { "folderTB", juce::String (juce::CharPointer_UTF8 ("/tmp/caf\xc3\xa9/line\nbreak")) },
    };

    EXPECT_EQ (textBytes (settings::toXml (odd)->toString (juce::XmlElement::TextFormat())),
               expectedDocument ({ "<SETTING ID=\"0\" Obj=\"prefixTB\" Value=\"a&amp;b &lt;c&gt; &quot;d&quot; 'e'\"/>",
                                   "<SETTING ID=\"1\" Obj=\"folderTB\" Value=\"/tmp/caf&#233;/line&#10;break\"/>" }));

    ScratchFolder scratch;
    const auto file = scratch.folder.getChildFile ("Settings.xml");
    ASSERT_TRUE (settings::writeFile (file, odd));
    // Reading has to undo each escape, so the pairs are compared with the originals and not with
    // the escaped text.
    EXPECT_EQ (settings::readFile (file), odd);
}

// A plain file stands where a folder is needed, directly above the target or one level higher, so
// the folder cannot be made. writeFile must report this by returning false.
TEST (SettingsFormat, WriteToAnUnwritablePlaceFails)
{
    ScratchFolder scratch;
    const auto plainFile = scratch.folder.getChildFile ("file.txt");
    ASSERT_TRUE (plainFile.replaceWithText ("not a folder"));

    EXPECT_FALSE (settings::writeFile (plainFile.getChildFile ("Settings.xml"), fivePairs));
    EXPECT_FALSE (settings::writeFile (plainFile.getChildFile ("deeper").getChildFile ("Settings.xml"), fivePairs));
    // The failed writes must not have replaced or changed the file that was in the way.
    EXPECT_EQ (plainFile.loadFileAsString(), "not a folder");

    // A folder standing where the file should be.
    const auto folderInTheWay = scratch.folder.getChildFile ("Taken.xml");
    // createDirectory also makes the missing parent, so Taken.xml becomes a folder. The one inside
    // keeps it from being empty, since deleteFile would remove an empty folder and clear the way.
    ASSERT_TRUE (folderInTheWay.getChildFile ("inside").createDirectory());
    EXPECT_FALSE (settings::writeFile (folderInTheWay, fivePairs));
}

// Files written by earlier versions, whose keys were named after the
// window's widgets, load into the keys written now; other keys stay.
TEST (SettingsFormat, EarlierKeysLoadAsTheCurrentOnes)
{
    // Keys without an entry come back as they are, current ones included, so converting a key
    // twice does no harm. The reading tests above still expect "prefixTB", which shows that
    // parsing leaves keys alone and that this is a separate step.
    const std::pair<const char*, const char*> cases[] = {
        { "prefixTB",         "prefix" },
        { "folderTB",         "recordingFolder" },
        { "deviceAsioCombo",  "devicePosition" },
        { "deviceName",       "device" },
        { "SRcombo",          "sampleRate" },
        { "bitsCombo",        "bitsPerSample" },
        { "tickedChannels",   "tickedInputs" },
        { "preRecord",        "preRecordSeconds" },
        { "prefix",           "prefix" },          // already current
        { "remoteSecret",     "remoteSecret" },    // another part's key
        { "PrefixTB",         "PrefixTB" },        // keys match exactly
        { "",                 "" },
    };

    for (auto& [stored, current] : cases)
        EXPECT_EQ (settings::currentKey (stored), juce::String (current)) << stored;
}

//==============================================================================
namespace
{
    // This is the starting point for mutatedDocument, in the same layout the program writes, so
    // that a small change often leaves it readable.
    const char* const validDocument =
        "<?xml version=\"1.0\" encoding=\"UTF-8\"?>\r\n\r\n<vrSettings>\r\n"
        "  <SETTING ID=\"0\" Obj=\"prefixTB\" Value=\"Take\"/>\r\n"
        "  <SETTING ID=\"1\" Obj=\"folderTB\" Value=\"/home/a/Documents/Orlenzia/Veltra Recorder\"/>\r\n"
        "  <SETTING ID=\"2\" Obj=\"deviceAsioCombo\" Value=\"3\"/>\r\n"
        "  <SETTING ID=\"3\" Obj=\"SRcombo\" Value=\"48000\"/>\r\n"
        "  <SETTING ID=\"4\" Obj=\"bitsCombo\" Value=\"24\"/>\r\n"
        "</vrSettings>\r\n";

    // The length is 0 to 299 bytes, and each byte can have any value, zero included.
    std::string randomBytes (juce::Random& random)
    {
        std::string bytes ((size_t) random.nextInt (300), '\0');

        for (auto& b : bytes)
            b = (char) random.nextInt (256);

        return bytes;
    }

    // One to six changes are made in turn, each to the result of the one before, so a later change
    // can fall inside markup that an earlier one inserted.
    std::string mutatedDocument (juce::Random& random)
    {
        std::string doc (validDocument);
        // The zero byte is one of the twelve choices and not a terminator, so sizeof gives exactly
        // the number of entries.
        const char markup[] = { '<', '>', '"', '&', '/', '=', '!', '?', ';', '#', ' ', '\0' };
        const int mutations = 1 + random.nextInt (6);

        for (int m = 0; m < mutations; ++m)
        {
            // An earlier cut can leave the document empty, and nextInt needs a limit above zero.
            // Otherwise the position is below the size, as the insert, erase and substr calls
            // need.
            const size_t at = doc.empty() ? 0 : (size_t) random.nextInt ((int) doc.size());

            switch (random.nextInt (7))
            {
                // In an empty document position 0 is the string's terminator, which must not be
                // overwritten, hence the check.
                case 0:  if (! doc.empty()) doc[at] = (char) random.nextInt (256); break;
                // This keeps only what stands before the position, like a save cut short; a
                // position of 0 leaves nothing.
                case 1:  doc.resize (at); break;
                case 2:  doc.insert (at, 1, markup[random.nextInt ((int) sizeof (markup))]); break;
                case 3:  doc.erase (at, (size_t) random.nextInt (20)); break;
                // Up to 59 bytes are copied in front of themselves, which can double an attribute,
                // a tag or only part of one.
                case 4:  doc.insert (at, doc.substr (at, (size_t) random.nextInt (60))); break;
                // About one nest in a hundred is 30000 to 79999 levels deep, the others 1 to 400.
                case 5:
                {
                    // Nesting, closed or left open; now and then very deep.
                    const int depth = random.nextInt (100) == 0 ? 30000 + random.nextInt (50000)
                                                                : 1 + random.nextInt (400);
                    std::string open, close;

                    for (int d = 0; d < depth; ++d)
                    {
                        open += random.nextBool() ? "<SETTING>" : "<x a=\"1\">";
                        // The closing tag is </x> whichever opening was drawn, so a nest is
                        // balanced only if no <SETTING> is among its levels.
                        close += "</x>";
                    }

                    doc.insert (at, random.nextBool() ? open + close : open);
                    break;
                }
                // This inserts either a whole entity or the beginning of a character reference
                // with no number.
                default: doc.insert (at, random.nextBool() ? "&amp;" : "&#"); break;
            }
        }

        return doc;
    }

    // A well-formed document with a random root and random children, and
    // the pairs it must give.
    std::string generatedDocument (juce::Random& random, Pairs& expected)
    {
        // The first three roots match when letter case is ignored; under the last two even good
        // SETTING children must give nothing. The limits passed to nextInt below are the lengths
        // of these arrays and must change with them.
        const char* roots[] = { "vrSettings", "VRSETTINGS", "vrsettings", "vrSetting", "settings" };
        const char* children[] = { "SETTING", "setting", "Setting", "SETTINGS", "other" };
        const char* keys[] = { "prefixTB", "folderTB", "deviceAsioCombo", "SRcombo", "bitsCombo", "PrefixTB", "" };
        const char* values[] = { "", "Take", "24.9", "abc", "a &amp; b", "&lt;&gt;&quot;", "&#233;", "  spaced  " };
        // This runs parallel to values, index by index: "a &amp; b" in the document must be read
        // as "a & b". A value added to one array needs its partner in the other.
        const char* decoded[] = { "", "Take", "24.9", "abc", "a & b", "<>\"", "\xc3\xa9", "  spaced  " };

        const auto root = juce::String (roots[random.nextInt (5)]);
        const bool rootMatches = root.equalsIgnoreCase ("vrSettings");
        std::string doc = "<" + root.toStdString() + ">";
        // The pairs are appended below, so whatever the caller left in the list has to go first.
        expected.clear();

        // The count is drawn once, before the loop, and gives 0 to 11 children.
        for (int n = random.nextInt (12); --n >= 0;)
        {
            const auto child = juce::String (children[random.nextInt (5)]);
            const int k = random.nextInt (7), v = random.nextInt (8);
            const bool hasKey = random.nextInt (8) != 0, hasValue = random.nextInt (8) != 0;

            // The IDs are random and may repeat or run backwards, which must change neither the
            // pairs nor their order.
            doc += "<" + child.toStdString() + " ID=\"" + std::to_string (random.nextInt (1000)) + "\"";

            if (hasKey)   doc += std::string (" Obj=\"") + keys[k] + "\"";
            if (hasValue) doc += std::string (" Value=\"") + values[v] + "\"";

            doc += "/>";

            // A matching child is expected even without its attributes, with empty text in their
            // place. The values go through CharPointer_UTF8 because one of them holds a two-byte
            // character, which JUCE's plain char constructor does not accept.
            if (rootMatches && child.equalsIgnoreCase ("SETTING"))
                expected.emplace_back (hasKey ? keys[k] : "",
                                       hasValue ? juce::String (juce::CharPointer_UTF8 (decoded[v])) : juce::String());
        }

        return doc + "</" + root.toStdString() + ">";
    }

    // This parses the document with JUCE directly, apart from the settings reader, to tell whether
    // it was entitled to give any pairs.
    bool rootIsSettings (const std::string& doc)
    {
        auto root = juce::XmlDocument::parse (juce::String::fromUTF8 (doc.data(), (int) doc.size()));
        return root != nullptr && root->getTagName().equalsIgnoreCase ("vrSettings");
    }
}

TEST (SettingsFormat, ReaderSurvivesRandomInput)
{
    // The seed is fixed, so every run makes the same inputs and the number in a failure message
    // leads back to the same document.
    juce::Random random (20240611);
    ScratchFolder scratch;
    const auto file = scratch.folder.getChildFile ("Settings.xml");
    int pairsFound = 0, generatedChecked = 0;

    for (int i = 0; i < 20000; ++i)
    {
        std::string doc;
        Pairs expected;
        // The three kinds take turns: random bytes, a damaged document and a well-formed one. Only
        // the last comes with known pairs.
        const int kind = i % 3;

        if (kind == 0)
            doc = randomBytes (random);
        else if (kind == 1)
            doc = mutatedDocument (random);
        else
            doc = generatedDocument (random, expected);

        const auto pairs = settings::parseText (juce::String::fromUTF8 (doc.data(), (int) doc.size()));
        pairsFound += (int) pairs.size();

        // The check goes one way: pairs need a readable document with the right root, but such a
        // document may well hold no pairs.
        if (! pairs.empty())
        {
            ASSERT_TRUE (rootIsSettings (doc)) << "input " << i << ": pairs from a document without a settings root";
        }

        if (kind == 2)
        {
            ASSERT_EQ (pairs, expected) << "input " << i << ": " << doc;
            ++generatedChecked;
        }

        // Now and then the same bytes through the file reader.
        if (i % 20 == 0)
        {
            ASSERT_TRUE (file.replaceWithData (doc.data(), doc.size()));
            const auto fromFile = settings::readFile (file);

            if (! fromFile.empty())
            {
                ASSERT_TRUE (rootIsSettings (doc)) << "input " << i << " read from a file";
            }

            if (kind == 2)
            {
                ASSERT_EQ (fromFile, expected) << "input " << i << " read from a file";
            }
        }
    }

    // These totals guard against a run that proves nothing, such as a reader that returns no pairs
    // for damaged documents and so passes every check on them.
    EXPECT_GT (pairsFound, 1000) << "the mutations leave many documents readable";
    // Of 20000 inputs 6666 are of kind 2, so this fails if the generated documents stop being
    // compared.
    EXPECT_GT (generatedChecked, 6000);
}
