// A page's icon for a launcher, in the parts every system shares: the
// addresses tried and their order, data: addresses, and what an image's
// header declares before a pixel of it is decoded.
#include "platform/page_icons.h"

#include <gtest/gtest.h>

#include <cstdint>
#include <string>
#include <vector>

namespace wgs::pageicons {
namespace {

std::string bigEndian(std::uint32_t v) {
    return {static_cast<char>(v >> 24), static_cast<char>(v >> 16), static_cast<char>(v >> 8),
            static_cast<char>(v)};
}

std::string littleEndian(std::uint32_t v, int bytes) {
    std::string out;
    for (int i = 0; i < bytes; ++i) out += static_cast<char>((v >> (8 * i)) & 0xFF);
    return out;
}

// The header of a PNG: the signature and IHDR (no pixels: the header is what is judged).
std::string png(std::uint32_t width, std::uint32_t height) {
    return std::string("\x89PNG\r\n\x1a\n", 8) + bigEndian(13) + "IHDR" + bigEndian(width) +
           bigEndian(height) + std::string("\x08\x06\0\0\0", 5) + bigEndian(0);
}

// A GIF of one frame, without a colour table.
std::string gif(unsigned width, unsigned height, unsigned frameWidth, unsigned frameHeight) {
    return "GIF89a" + littleEndian(width, 2) + littleEndian(height, 2) + std::string("\0\0\0", 3) + "\x2c" +
           littleEndian(0, 4) + littleEndian(frameWidth, 2) + littleEndian(frameHeight, 2) +
           std::string("\0\x02\x02\x44\x01\0\x3b", 7);
}

// A JPEG's start up to its frame header.
std::string jpeg(unsigned width, unsigned height) {
    std::string app0 = std::string("\xFF\xE0\0\x10JFIF\0\x01\x01\0\0\x01\0\x01\0\0", 18);
    return std::string("\xFF\xD8", 2) + app0 + std::string("\xFF\xC0\0\x0B\x08", 5) +
           static_cast<char>(height >> 8) + static_cast<char>(height) + static_cast<char>(width >> 8) +
           static_cast<char>(width) + std::string("\x01\x01\x11\0", 4);
}

std::string bitmapHeader(std::int32_t width, std::int32_t height) {
    return littleEndian(40, 4) + littleEndian(static_cast<std::uint32_t>(width), 4) +
           littleEndian(static_cast<std::uint32_t>(height), 4) + littleEndian(1, 2) + littleEndian(1, 2) +
           std::string(24, '\0');
}

std::string bmp(std::int32_t width, std::int32_t height) {
    return "BM" + littleEndian(62, 4) + littleEndian(0, 4) + littleEndian(62, 4) +
           bitmapHeader(width, height) + std::string(8, '\0');
}

struct Entry {
    unsigned width, height, bits;
    std::string image;
};

std::string ico(const std::vector<Entry>& entries) {
    std::string out =
        std::string("\0\0\1\0", 4) + littleEndian(static_cast<std::uint32_t>(entries.size()), 2);
    std::uint32_t offset = 6 + 16 * static_cast<std::uint32_t>(entries.size());
    std::string images;
    for (const Entry& e : entries) {
        out += static_cast<char>(e.width & 0xFF);
        out += static_cast<char>(e.height & 0xFF);
        out += std::string("\0\0", 2) + littleEndian(1, 2) + littleEndian(e.bits, 2) +
               littleEndian(static_cast<std::uint32_t>(e.image.size()), 4) + littleEndian(offset, 4);
        offset += static_cast<std::uint32_t>(e.image.size());
        images += e.image;
    }
    return out + images;
}

TEST(PageIcons, TheDocumentsIconsComeFirstThenTheOriginsOwn) {
    struct Case {
        const char* what;
        std::vector<IconLink> links;
        std::vector<std::string> expected;
    };
    const std::string page = "https://game.example:8443/play/index.html?x=1";
    const std::string favicon = "https://game.example:8443/favicon.ico";
    const Case cases[] = {
        {"no links", {}, {favicon}},
        {"one link", {{"https://cdn.example/i.png", "", ""}}, {"https://cdn.example/i.png", favicon}},
        {"the last declared first, as browsers choose",
         {{"https://a.example/1.png", "", ""}, {"https://a.example/2.png", "", ""}},
         {"https://a.example/2.png", "https://a.example/1.png", favicon}},
        {"declared sizes that fit before unknown ones, the largest first",
         {{"https://a.example/any.png", "", ""},
          {"https://a.example/16.png", "16x16", ""},
          {"https://a.example/48.png", "32x32 48X48", "image/png"}},
         {"https://a.example/48.png", "https://a.example/16.png", "https://a.example/any.png", favicon}},
        {"larger ones last, the smallest first",
         {{"https://a.example/512.png", "512x512", ""},
          {"https://a.example/192.png", "192x192", ""},
          {"https://a.example/1024.png", "1024x1024", ""}},
         {"https://a.example/192.png", "https://a.example/512.png", "https://a.example/1024.png", favicon}},
        {"not a raster image, empty or repeated: left out",
         {{"https://a.example/i.svg", "any", "image/svg+xml"},
          {"https://a.example/p.html", "", "text/html"},
          {"", "", ""},
          {favicon, "", ""}},
         {favicon}},
        {"at most four tries: the origin's icon is left out when the document names enough",
         {{"https://a.example/1.png", "", ""},
          {"https://a.example/2.png", "", ""},
          {"https://a.example/3.png", "", ""},
          {"https://a.example/4.png", "", ""},
          {"https://a.example/5.png", "", ""}},
         {"https://a.example/5.png", "https://a.example/4.png", "https://a.example/3.png",
          "https://a.example/2.png"}},
    };
    for (const Case& c : cases) EXPECT_EQ(iconAddresses(c.links, page), c.expected) << c.what;

    // An address beyond the length the program takes is no candidate.
    const std::vector<IconLink> longLinks = {
        {"data:image/png;base64," + std::string(kMaxIconAddressLength, 'A'), "", ""}};
    EXPECT_EQ(iconAddresses(longLinks, page), std::vector<std::string>{favicon});
    // Nor are links past the number the program reads.
    std::vector<IconLink> many(kMaxIconLinks, IconLink{"https://a.example/early.png", "", ""});
    many.push_back({"https://a.example/late.png", "16x16", ""});
    EXPECT_EQ(iconAddresses(many, page), (std::vector<std::string>{"https://a.example/early.png", favicon}));
}

TEST(PageIcons, TheOriginsIconKeepsHostAndPortAndDropsCredentials) {
    struct Case {
        const char* page;
        const char* expected;
    };
    const Case cases[] = {
        {"http://game.example/", "http://game.example/favicon.ico"},
        {"HTTPS://Game.example:8080/a/b?c#d", "https://Game.example:8080/favicon.ico"},
        {"http://user:secret@game.example/x", "http://game.example/favicon.ico"},
        {"http://[::1]:9000/x", "http://[::1]:9000/favicon.ico"},
        {"local-game://0123abcd/index.html", "local-game://0123abcd/favicon.ico"},
        {"http://game.example?x", "http://game.example/favicon.ico"},
        {"about:blank", ""},
        {"data:text/html,<p>", ""},
        {"http:///nohost", ""},
        {"", ""},
    };
    for (const Case& c : cases) EXPECT_EQ(faviconAddress(c.page), c.expected) << c.page;
}

TEST(PageIcons, DataAddressesGiveTheirBytesOrNothing) {
    struct Case {
        std::string address;
        std::optional<std::string> expected;
    };
    const Case cases[] = {
        {"data:image/png;base64,iVBORw0KGgo=", std::string("\x89PNG\r\n\x1a\n", 8)},
        {"DATA:image/x-icon;BASE64,AAAB%0AAAE=", std::string("\0\0\1\0\1", 5)},
        {"data:,GIF89a%00", std::string("GIF89a\0", 7)},
        {"data:image/png;base64,iVBO*w0K", std::nullopt},
        {"data:image/png;base64,iVBO=w0K", std::nullopt},
        {"data:image/png,%zz", std::nullopt},
        {"data:no comma", std::nullopt},
        {"https://a.example/i.png", std::nullopt},
        {"data:;base64," + std::string(kMaxIconBytes / 3 * 4 + 8, 'A'), std::nullopt},
    };
    for (const Case& c : cases) EXPECT_EQ(dataAddressBytes(c.address), c.expected) << c.address.substr(0, 60);
}

TEST(PageIcons, OnlyImagesWhoseHeadersDeclareALauncherSizeAreDecoded) {
    struct Case {
        const char* what;
        std::string bytes;
        bool decoded;
        ImageFormat format;
        int width, height;
    };
    const int side = kMaxIconSide;
    const Case cases[] = {
        {"png 48", png(48, 48), true, ImageFormat::Png, 48, 48},
        {"png at the bound", png(side, side), true, ImageFormat::Png, side, side},
        {"png one wider", png(side + 1, 16), false, ImageFormat::Png, 0, 0},
        {"png of 20000 a side", png(20000, 20000), false, ImageFormat::Png, 0, 0},
        {"png of no pixels", png(0, 16), false, ImageFormat::Png, 0, 0},
        {"png larger than 2^31", png(0x80000010u, 1), false, ImageFormat::Png, 0, 0},
        {"png cut short", png(48, 48).substr(0, 20), false, ImageFormat::Png, 0, 0},
        {"gif 32", gif(32, 32, 32, 32), true, ImageFormat::Gif, 32, 32},
        {"gif of a large screen", gif(65535, 65535, 1, 1), false, ImageFormat::Gif, 0, 0},
        {"gif whose frame is larger than its screen", gif(16, 16, 65535, 65535), false, ImageFormat::Gif, 0,
         0},
        {"jpeg 64 x 32", jpeg(64, 32), true, ImageFormat::Jpeg, 64, 32},
        {"jpeg of 65000 a side", jpeg(65000, 65000), false, ImageFormat::Jpeg, 0, 0},
        {"jpeg without a frame header", std::string("\xFF\xD8\xFF\xD9", 4), false, ImageFormat::Jpeg, 0, 0},
        {"bmp 16, rows upwards", bmp(16, 16), true, ImageFormat::Bmp, 16, 16},
        {"bmp 16, rows downwards", bmp(16, -16), true, ImageFormat::Bmp, 16, 16},
        {"bmp of 30000 a side", bmp(30000, 30000), false, ImageFormat::Bmp, 0, 0},
        {"svg", "<svg xmlns='http://www.w3.org/2000/svg' width='9e9'/>", false, ImageFormat::Png, 0, 0},
        {"nothing", "", false, ImageFormat::Png, 0, 0},
        {"ico of bitmaps: the largest entry",
         ico({{16, 16, 32, bitmapHeader(16, 32) + std::string(64, '\0')},
              {48, 48, 32, bitmapHeader(48, 96) + std::string(64, '\0')}}),
         true, ImageFormat::Ico, 48, 48},
        {"ico: a png entry of 256 (written as 0) is a png",
         ico({{16, 16, 32, bitmapHeader(16, 32) + std::string(64, '\0')}, {0, 0, 32, png(256, 256)}}), true,
         ImageFormat::Png, 256, 256},
        {"ico whose png entry is larger than its directory says", ico({{16, 16, 32, png(20000, 20000)}}),
         false, ImageFormat::Png, 0, 0},
        {"ico whose bitmap is larger than its directory says",
         ico({{16, 16, 32, bitmapHeader(20000, 40000) + std::string(64, '\0')}}), false, ImageFormat::Ico, 0,
         0},
        {"ico whose entry lies beyond its bytes", ico({{16, 16, 32, png(16, 16)}}).substr(0, 30), false,
         ImageFormat::Png, 0, 0},
        {"cursor", std::string("\0\0\2\0\1\0", 6) + std::string(16, '\0'), false, ImageFormat::Png, 0, 0},
    };
    for (const Case& c : cases) {
        const std::optional<IconImage> image = imageToDecode(c.bytes);
        ASSERT_EQ(image.has_value(), c.decoded) << c.what;
        if (!image) continue;
        EXPECT_EQ(image->format, c.format) << c.what;
        EXPECT_EQ(image->width, c.width) << c.what;
        EXPECT_EQ(image->height, c.height) << c.what;
    }
    EXPECT_FALSE(imageToDecode(png(16, 16) + std::string(kMaxIconBytes, '\0')).has_value());
}

TEST(PageIcons, AnIconsChosenBitmapIsHandedOnAsAnIconOfThatEntryAlone) {
    const std::string small = bitmapHeader(16, 32) + std::string(64, 'a');
    const std::string large = bitmapHeader(32, 64) + std::string(64, 'b');
    const std::optional<IconImage> image = imageToDecode(ico({{16, 16, 32, small}, {32, 32, 32, large}}));
    ASSERT_TRUE(image.has_value());
    EXPECT_EQ(image->bytes, ico({{32, 32, 32, large}}));
}

}  // namespace
}  // namespace wgs::pageicons
