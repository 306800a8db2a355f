/*
 * Checks the generated embedded-resource code against kResources, an expected table that gives
 * each resource's lookup name, file name, data and size constants and pixel size. The tests walk
 * the table in order. The generated name lists must match it index by index, and lookup by name
 * must return the same constants. Each blob's header and decoded image must match the table's
 * width and height, and the pen pictures must have the layout the tray draws from. Names outside
 * the table pin how both lookups miss, including a hash collision that the name lookup accepts and
 * the file-name lookup rejects.
 */
#include "BinaryData.h"

#include <gtest/gtest.h>
#include <juce_graphics/juce_graphics.h>

#include <array>
#include <cstdint>
#include <cstring>

namespace
{
// One expected row: name and fileName are the two spellings the generated lists use for the same
// picture, and width and height are what its header and decoded image must show.
struct Resource
{
    const char* name;
    const char* fileName;
    const char* data; // the generated constant of that name
    int size;         // and its size constant
    int width, height;
};

// Builds a row from one identifier: marker_0_black gives the name "marker_0_black_png", the file
// name "marker_0_black.png" and the constants BinaryData::marker_0_black_png and
// BinaryData::marker_0_black_pngSize, so a row naming a resource that was not generated fails to
// compile.
#define ZINTAR_RESOURCE(id, w, h)                                                                                      \
    {                                                                                                                  \
        #id "_png", #id ".png", BinaryData::id##_png, BinaryData::id##_pngSize, w, h                                   \
    }

// The table's order: four pen kinds in colours 0..8, then the logo.
const std::array<Resource, 37> kResources { {
    ZINTAR_RESOURCE (marker_0_black, 126, 696),  ZINTAR_RESOURCE (marker_1_red, 126, 696),
    ZINTAR_RESOURCE (marker_2_orange, 126, 696), ZINTAR_RESOURCE (marker_3_yellow, 126, 696),
    ZINTAR_RESOURCE (marker_4_green, 126, 696),  ZINTAR_RESOURCE (marker_5_teal, 126, 696),
    ZINTAR_RESOURCE (marker_6_blue, 126, 696),   ZINTAR_RESOURCE (marker_7_purple, 126, 696),
    ZINTAR_RESOURCE (marker_8_pink, 126, 696),   ZINTAR_RESOURCE (chalk_0_white, 153, 678),
    ZINTAR_RESOURCE (chalk_1_red, 153, 678),     ZINTAR_RESOURCE (chalk_2_orange, 153, 678),
    ZINTAR_RESOURCE (chalk_3_yellow, 153, 678),  ZINTAR_RESOURCE (chalk_4_green, 153, 678),
    ZINTAR_RESOURCE (chalk_5_teal, 153, 678),    ZINTAR_RESOURCE (chalk_6_blue, 153, 678),
    ZINTAR_RESOURCE (chalk_7_purple, 153, 678),  ZINTAR_RESOURCE (chalk_8_pink, 153, 678),
    ZINTAR_RESOURCE (pen_0_black, 120, 915),     ZINTAR_RESOURCE (pen_1_red, 120, 915),
    ZINTAR_RESOURCE (pen_2_orange, 120, 915),    ZINTAR_RESOURCE (pen_3_yellow, 120, 915),
    ZINTAR_RESOURCE (pen_4_green, 120, 915),     ZINTAR_RESOURCE (pen_5_teal, 120, 915),
    ZINTAR_RESOURCE (pen_6_blue, 120, 915),      ZINTAR_RESOURCE (pen_7_purple, 120, 915),
    ZINTAR_RESOURCE (pen_8_pink, 120, 915),      ZINTAR_RESOURCE (pencil_0_black, 118, 935),
    ZINTAR_RESOURCE (pencil_1_red, 118, 935),    ZINTAR_RESOURCE (pencil_2_orange, 118, 935),
    ZINTAR_RESOURCE (pencil_3_yellow, 118, 935), ZINTAR_RESOURCE (pencil_4_green, 118, 935),
    ZINTAR_RESOURCE (pencil_5_teal, 118, 935),   ZINTAR_RESOURCE (pencil_6_blue, 118, 935),
    ZINTAR_RESOURCE (pencil_7_purple, 118, 935), ZINTAR_RESOURCE (pencil_8_pink, 118, 935),
    ZINTAR_RESOURCE (zintar_logo, 800, 400),
} };

#undef ZINTAR_RESOURCE

// Reads four bytes as an unsigned big-endian integer, the byte order of PNG header fields; casting
// to unsigned char first keeps bytes of 0x80 and above from sign-extending into the upper bits.
std::uint32_t bigEndian32 (const char* p)
{
    const auto* b = reinterpret_cast<const unsigned char*> (p);
    return (std::uint32_t) b[0] << 24 | (std::uint32_t) b[1] << 16 | (std::uint32_t) b[2] << 8 | b[3];
}

// Every row except the logo counts as a pen picture; matching by name keeps this right if the
// table is reordered.
bool isPenPicture (const Resource& r) { return std::strcmp (r.name, "zintar_logo_png") != 0; }
} // namespace

TEST (BinaryData, ListsNamesAndFileNamesInTableOrder)
{
    // ASSERT rather than EXPECT, because the loop below indexes both generated lists by the
    // table's size.
    ASSERT_EQ (BinaryData::namedResourceListSize, (int) kResources.size());
    for (size_t i = 0; i < kResources.size(); ++i)
    {
        EXPECT_STREQ (BinaryData::namedResourceList[i], kResources[i].name) << "index " << i;
        EXPECT_STREQ (BinaryData::originalFilenames[i], kResources[i].fileName) << "index " << i;
    }
}

TEST (BinaryData, EachNameResolvesToItsConstantAndSize)
{
    for (const auto& r : kResources)
    {
        // Starting at -1 shows that the lookup actually wrote the size.
        int size = -1;
        const char* data = BinaryData::getNamedResource (r.name, size);
        EXPECT_EQ (data, r.data) << r.name;
        EXPECT_EQ (size, r.size) << r.name;
        EXPECT_GT (size, 8) << r.name;
    }
}

// The tray and the header draw these with alpha; an RGB, paletted, 16-bit or interlaced file
// would still decode but is not what the build is meant to embed.
TEST (BinaryData, EachResourceIsAnEightBitRgbaPngOfTheTableSize)
{
    static const unsigned char signature[8] = { 0x89, 'P', 'N', 'G', '\r', '\n', 0x1a, '\n' };
    for (const auto& r : kResources)
    {
        // The header checks read up to byte 28. 33 bytes is the 8-byte signature, the first
        // chunk's 4-byte length and 4-byte type, IHDR's 13 data bytes and its 4-byte CRC.
        ASSERT_GE (r.size, 33) << r.name;
        EXPECT_EQ (std::memcmp (r.data, signature, sizeof (signature)), 0) << r.name;
        // Bytes 8 to 11 hold the first chunk's length, so its type starts at 12 and its width and
        // height at 16 and 20; bit depth, colour type and interlace follow at 24, 25 and 28.
        EXPECT_EQ (std::memcmp (r.data + 12, "IHDR", 4), 0) << r.name;
        EXPECT_EQ (bigEndian32 (r.data + 16), (std::uint32_t) r.width) << r.name;
        EXPECT_EQ (bigEndian32 (r.data + 20), (std::uint32_t) r.height) << r.name;
        EXPECT_EQ (r.data[24], 8) << r.name << ": bit depth";
        EXPECT_EQ (r.data[25], 6) << r.name << ": colour type";
        EXPECT_EQ (r.data[28], 0) << r.name << ": interlace";
    }
}

TEST (BinaryData, EachResourceDecodesToTheTableSizeWithAlpha)
{
    for (const auto& r : kResources)
    {
        // Decoding with JUCE's image loader checks what the header alone cannot: that the data
        // decodes and the image keeps an alpha channel.
        const auto image = juce::ImageFileFormat::loadFrom (r.data, (size_t) r.size);
        ASSERT_TRUE (image.isValid()) << r.name;
        EXPECT_EQ (image.getWidth(), r.width) << r.name;
        EXPECT_EQ (image.getHeight(), r.height) << r.name;
        EXPECT_TRUE (image.hasAlphaChannel()) << r.name;
    }
}

// The tray stands the pictures on a shelf and shows only their top: each must be a tool on a
// clear background that reaches up to the top edge, tip first.
TEST (BinaryData, PenPicturesStandOnAClearBackgroundWithTheTipAtTheTop)
{
    for (const auto& r : kResources)
    {
        if (! isPenPicture (r))
            continue;
        const auto image = juce::ImageFileFormat::loadFrom (r.data, (size_t) r.size);
        ASSERT_TRUE (image.isValid()) << r.name;
        const int w = image.getWidth(), h = image.getHeight();
        // All four corners must be fully transparent, so the background reaches every edge.
        for (auto corner : { juce::Point<int> (0, 0), { w - 1, 0 }, { 0, h - 1 }, { w - 1, h - 1 } })
            EXPECT_EQ (image.getPixelAt (corner.x, corner.y).getAlpha(), 0) << r.name;

        int firstOpaqueRow = -1;
        // Scans rows from the top and stops at the first pixel with alpha above 200; the outer
        // condition ends the row loop once one is found.
        for (int y = 0; y < h && firstOpaqueRow < 0; ++y)
            for (int x = 0; x < w; ++x)
                if (image.getPixelAt (x, y).getAlpha() > 200)
                {
                    firstOpaqueRow = y;
                    break;
                }
        EXPECT_GE (firstOpaqueRow, 0) << r.name;
        // The tip must start within the top twentieth: for a 696-row marker h / 20 is 34, so the
        // first mostly opaque row must be 0 to 33.
        EXPECT_LT (firstOpaqueRow, h / 20) << r.name;
        EXPECT_GT (image.getPixelAt (w / 2, h / 2).getAlpha(), 200) << r.name << ": body at the middle";
    }
}

TEST (BinaryData, NamesOutsideTheTableGiveNullAndSizeZero)
{
    // A file name instead of a lookup name, an empty name, an unknown name, a name without its
    // suffix, and null.
    const std::array<const char*, 5> names { "marker_0_black.png", "", "no_such_png", "zintar_logo", nullptr };
    for (const char* name : names)
    {
        // Preset to a non-zero value, so the check proves that a miss writes zero.
        int size = 123;
        EXPECT_EQ (BinaryData::getNamedResource (name, size), nullptr) << (name != nullptr ? name : "(null)");
        EXPECT_EQ (size, 0) << (name != nullptr ? name : "(null)");
    }
}

// Lookup compares hashes only (31 h + c): "dL" hashes like "ck", so this name finds the black
// marker. Pinning it keeps the hash the one the table was generated with.
TEST (BinaryData, LookupMatchesOnTheNameHashAlone)
{
    int size = 0;
    // 31 · 100 + 76 = 3176 = 31 · 99 + 107, so "dL" and "ck" add the same amount at the same place
    // in the name, and the whole-name hashes match.
    EXPECT_EQ (BinaryData::getNamedResource ("marker_0_bladL_png", size), BinaryData::marker_0_black_png);
    EXPECT_EQ (size, BinaryData::marker_0_black_pngSize);
}

TEST (BinaryData, OriginalFileNameLookup)
{
    EXPECT_STREQ (BinaryData::getNamedResourceOriginalFilename ("zintar_logo_png"), "zintar_logo.png");
    for (const auto& r : kResources)
        EXPECT_STREQ (BinaryData::getNamedResourceOriginalFilename (r.name), r.fileName);
    // Unlike getNamedResource, the file-name lookup rejects the colliding name, so it must compare
    // more than the hash.
    for (const char* name : { "zintar_logo.png", "", "marker_0_bladL_png" })
        EXPECT_EQ (BinaryData::getNamedResourceOriginalFilename (name), nullptr) << name;
}
