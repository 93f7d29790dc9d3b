// The resources built into the program, found by name.

#include <BinaryData.h>

#include <gtest/gtest.h>
#include <juce_graphics/juce_graphics.h>

#include <string>

// Names that are found must give the built-in array itself, its size and its file name; the four
// others must give a null pointer and size 0.
TEST (Resources, LookUpByNameAndByOriginalFileName)
{
    struct Case
    {
        const char* name;            // what is asked for
        const char* expectedData;    // null: not found
        int expectedSize;
        const char* expectedFileName;
    };

    const Case cases[] = {
        { "Vera_ttf",          BinaryData::Vera_ttf,          BinaryData::Vera_ttfSize,          "Vera.ttf" },
        { "PaypalButton_png",  BinaryData::PaypalButton_png,  BinaryData::PaypalButton_pngSize,  "PaypalButton.png" },
        { "logo_orlenz_png",   BinaryData::logo_orlenz_png,   BinaryData::logo_orlenz_pngSize,   "logo_orlenz.png" },
        { "tray_icon_png",     BinaryData::tray_icon_png,     BinaryData::tray_icon_pngSize,     "tray_icon.png" },
        { "missing",           nullptr, 0, nullptr },
        { "",                  nullptr, 0, nullptr },    // hashes to 0, like no name at all
        { "vera_ttf",          nullptr, 0, nullptr },    // names are matched exactly
        { nullptr,             nullptr, 0, nullptr },
    };

    for (auto& c : cases)
    {
        SCOPED_TRACE (c.name != nullptr ? c.name : "(null)");

        // No case expects -1, so a lookup that leaves the size alone when it finds nothing fails
        // here.
        int size = -1;
        // Compares the addresses, not the bytes.
        EXPECT_EQ (BinaryData::getNamedResource (c.name, size), c.expectedData);
        EXPECT_EQ (size, c.expectedSize);

        // The file name from which the resource was made; names compare as
        // text, so a copy of the name held elsewhere finds it too.
        if (c.name != nullptr)
        {
            // A std::string cannot be made from null, hence the check above.
            const std::string copy (c.name);
            // Two nulls count as equal here, which is what the names not found rely on.
            EXPECT_STREQ (BinaryData::getNamedResourceOriginalFilename (copy.c_str()), c.expectedFileName);
        }
    }
}

TEST (Resources, EveryResourceIsCarriedAndTheImagesDecodeAtTheirSizes)
{
    // The ten images below and the Vera font, 10 + 1 = 11; a resource added or removed changes
    // this count.
    EXPECT_EQ (BinaryData::namedResourceListSize, 11);

    struct Image { const char* name; int width, height; bool alpha; };
    const Image images[] = {
        { "tray_icon_png", 300, 300, false },          { "ico_new2_white_transp_png", 100, 68, true },
        { "ico_new_png", 250, 250, true },             { "icoFile_png", 43, 43, false },
        { "PaypalButton_png", 192, 42, true },         { "logo_orlenz_png", 60, 49, false },
        { "keyBoff_png", 100, 493, true },             { "keyBon_png", 100, 493, true },
        { "keyWoff_png", 100, 476, true },             { "keyWon_png", 100, 476, true },
    };

    for (auto& i : images)
    {
        SCOPED_TRACE (i.name);
        int size = 0;
        auto* data = BinaryData::getNamedResource (i.name, size);
        // Stops the whole test, as the lines below read through the pointer; the images after this
        // one are then not tried.
        ASSERT_NE (data, nullptr);
        // `size` leaves the zero byte out: with a size of 100 the data is at 0 to 99 and the zero
        // at 100.
        EXPECT_EQ (data[size], 0) << "one zero byte follows the data";

        auto image = juce::ImageFileFormat::loadFrom (data, (size_t) size);
        ASSERT_TRUE (image.isValid());
        EXPECT_EQ (image.getWidth(), i.width);
        EXPECT_EQ (image.getHeight(), i.height);
        EXPECT_EQ (image.hasAlphaChannel(), i.alpha);
    }

    auto typeface = juce::Typeface::createSystemTypefaceFor (BinaryData::Vera_ttf, BinaryData::Vera_ttfSize);
    ASSERT_NE (typeface, nullptr);
    // The family name comes from the font's own data, not from its file name Vera.ttf.
    EXPECT_EQ (typeface->getName(), "Bitstream Vera Sans");
}
