// The icon layout: templates byte for byte, header checks, XOR bits offset, template choice.
#include "icon_format.h"

#include <gtest/gtest.h>

#include <vector>

namespace {

std::vector<BYTE> hex(std::initializer_list<int> values) { return std::vector<BYTE>(values.begin(), values.end()); }

// The 16-colour template as published, written out independently of the program's table.
std::vector<BYTE> color16Listing() {
    // The size 0x02E8 is 744: a 40-byte header, 64 bytes of palette and 640 (0x0280) of bits,
    // which are 512 of colour and 128 of mask. The header's height is 0x40, twice 32, because it
    // counts both parts.
    auto b = hex({0x00, 0x00, 0x01, 0x00, 0x01, 0x00, 0x20, 0x20, 0x10, 0x00, 0x00, 0x00, 0x00, 0x00,
                  0xE8, 0x02, 0x00, 0x00, 0x16, 0x00, 0x00, 0x00, 0x28, 0x00, 0x00, 0x00, 0x20, 0x00,
                  0x00, 0x00, 0x40, 0x00, 0x00, 0x00, 0x01, 0x00, 0x04, 0x00, 0x00, 0x00, 0x00, 0x00,
                  0x80, 0x02, 0x00, 0x00});
    // The list stops after the bit size at byte 45. The header's last 16 bytes are zero, and the
    // palette starts at 62, after 22 bytes of directory and the 40-byte header.
    b.resize(62, 0x00);
    for (int rgb : {0x000000, 0x800000, 0x008000, 0x808000, 0x000080, 0x800080, 0x008080, 0x808080,
                    0xC0C0C0, 0xFF0000, 0x00FF00, 0xFFFF00, 0x0000FF, 0xFF00FF, 0x00FFFF, 0xFFFFFF}) {
        // 0x800000 is dark red here and is stored as 00 00 80 00. A COLORREF has red in its low
        // byte instead, so its values cannot be used in this list unchanged.
        b.push_back(BYTE(rgb)); // blue, green, red, 0
        b.push_back(BYTE(rgb >> 8));
        b.push_back(BYTE(rgb >> 16));
        b.push_back(0);
    }
    return b;
}

std::vector<BYTE> bytesOf(const BYTE* data, std::size_t n) { return std::vector<BYTE>(data, data + n); }

TEST(IconTemplates, AllFourMatchThePublishedBytes) {
    auto c16 = color16Listing();
    ASSERT_EQ(c16.size(), 126u);
    EXPECT_EQ(bytesOf(Color16Template, 126), c16);

    auto c8 = c16;
    // Only the colour count differs: the 8-colour template keeps four bits a pixel and all sixteen
    // palette entries.
    c8[8] = 0x08;
    EXPECT_EQ(bytesOf(Color8Template, 126), c8);

    std::vector<BYTE> m32(c16.begin(), c16.begin() + 62);
    m32[8] = 0x02;
    // 0x0130 is 304: the 40-byte header, 8 bytes of palette and 256 of bits, half of them mask.
    m32[14] = 0x30;
    m32[15] = 0x01;
    m32[36] = 0x01;
    m32[42] = 0x00;
    m32[43] = 0x01;
    for (int v : {0x00, 0x00, 0x00, 0x00, 0xFF, 0xFF, 0xFF, 0x00})
        m32.push_back(BYTE(v));
    EXPECT_EQ(bytesOf(Mono32x32Template, 70), m32);

    auto m16 = m32;
    m16[7] = 0x10;
    // With half the rows the sum is 40 + 8 + 128 = 176, or 0xB0, and the doubled height falls to
    // 32.
    m16[14] = 0xB0;
    m16[15] = 0x00;
    m16[30] = 0x20;
    m16[42] = 0x80;
    m16[43] = 0x00;
    EXPECT_EQ(bytesOf(Mono32x16Template, 70), m16);
}

TEST(IconTemplates, PaletteKeepsDarkGreyAtSevenAndLightGreyAtEight) {
    EXPECT_EQ(bytesOf(Color16Template + 62 + 7 * 4, 4), hex({0x80, 0x80, 0x80, 0x00}));
    EXPECT_EQ(bytesOf(Color16Template + 62 + 8 * 4, 4), hex({0xC0, 0xC0, 0xC0, 0x00}));
}

struct HeaderCase {
    WORD idReserved, idType;
    DWORD bytesInRes;
    bool typeAccepted, sizeAccepted;
};

TEST(IconHeaderChecks, TypeMustBeOneAndImageBelow2048Bytes) {
    // The reserved word is ignored, and a size of 0 passes. The two sizes from 65536 up have low
    // words of 100 and 0, so a check of the low 16 bits alone would wrongly accept them.
    const HeaderCase cases[] = {
        {0, 1, 744, true, true},   {5, 1, 744, true, true},   {0, 2, 744, false, true},
        {0, 0, 744, false, true},  {0, 1, 2047, true, true},  {0, 1, 2048, true, false},
        {0, 1, 65536 + 100, true, false}, {0, 1, 0x00010000, true, false}, {0, 1, 0, true, true},
    };
    for (const HeaderCase& k : cases) {
        BYTE dirBytes[6] = {BYTE(k.idReserved), BYTE(k.idReserved >> 8), BYTE(k.idType), 0, 1, 0};
        BYTE entryBytes[16] = {32, 32, 16, 0, 0, 0, 0, 0, BYTE(k.bytesInRes), BYTE(k.bytesInRes >> 8),
                               BYTE(k.bytesInRes >> 16), BYTE(k.bytesInRes >> 24), 22, 0, 0, 0};
        ICONDIR dir = DecodeIconDir(dirBytes);
        ICONDIRENTRY entry = DecodeIconEntry(entryBytes);
        EXPECT_EQ(CheckIconType(dir), k.typeAccepted) << k.idType;
        EXPECT_EQ(CheckImageSize(entry), k.sizeAccepted) << k.bytesInRes;
        EXPECT_EQ(entry.dwImageOffset, 22u);
    }
}

TEST(IconHeaderChecks, RecordsRoundTripFieldByField) {
    // All bytes differ, so a field read from the wrong place or in the wrong byte order changes
    // the result.
    BYTE in[16] = {1, 2, 3, 4, 0x05, 0x06, 0x07, 0x08, 0x09, 0x0A, 0x0B, 0x0C, 0x0D, 0x0E, 0x0F, 0x10};
    ICONDIRENTRY e = DecodeIconEntry(in);
    EXPECT_EQ(e.wPlanes, 0x0605);
    EXPECT_EQ(e.dwBytesInRes, 0x0C0B0A09u);
    BYTE out[16];
    EncodeIconEntry(e, out);
    EXPECT_EQ(bytesOf(out, 16), bytesOf(in, 16));
}

TEST(IconLayoutRules, XorOffsetAndTemplateChoice) {
    struct Case {
        BYTE colors, height;
        std::size_t xorOffset;
        const BYTE* header;
        std::size_t headerSize, bits;
    };
    // For two colours only height 16 picks the smaller template; 64 falls back to the 32x32 one.
    // Unsupported counts get an empty layout, though their offset is still 104.
    const Case cases[] = {
        {16, 32, 104, Color16Template, 126, 640}, {16, 16, 104, Color16Template, 126, 640},
        {8, 32, 104, Color8Template, 126, 640},   {2, 16, 48, Mono32x16Template, 70, 128},
        {2, 32, 48, Mono32x32Template, 70, 256},  {2, 64, 48, Mono32x32Template, 70, 256},
        {0, 32, 104, nullptr, 0, 0},              {4, 32, 104, nullptr, 0, 0},
    };
    for (const Case& k : cases) {
        EXPECT_EQ(XorBitsOffset(k.colors), k.xorOffset);
        SaveLayout layout = SaveTemplateFor(k.colors, k.height);
        // This compares addresses, so the layout has to refer to the template itself and not to a
        // copy.
        EXPECT_EQ(layout.header.data(), k.header) << int(k.colors) << "x" << int(k.height);
        EXPECT_EQ(layout.header.size(), k.headerSize);
        EXPECT_EQ(layout.bitsLength, k.bits);
        if (k.header) {
            // The sums are whole file sizes: 70 + 128 = 198, 70 + 256 = 326 and 126 + 640 = 766,
            // the last being 22 bytes of directory plus the 744 stored in the entry.
            EXPECT_EQ(layout.header.size() + layout.bitsLength, std::size_t(k.colors == 2 ? (k.height == 16 ? 198 : 326) : 766));
        }
    }
}

} // namespace
