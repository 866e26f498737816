// A page's icon decoded for a launcher: every format a page's icon comes in
// gives a PNG of its size, and an image that declares a size of gigabytes
// takes no memory for its pixels.
#include "platform/gtk/page_icon.h"

#include <gdk-pixbuf/gdk-pixbuf.h>
#include <gio/gio.h>
#include <gtest/gtest.h>

#include <cstdint>
#include <cstdio>
#include <cstring>
#include <string>

#include "platform/page_icons.h"

namespace wgs::gtkbackend {
namespace {

// The process's peak resident memory so far, in kB.
long peakKb() {
    FILE* f = std::fopen("/proc/self/status", "r");
    long kb = 0;
    char line[256];
    while (f != nullptr && std::fgets(line, sizeof line, f) != nullptr) {
        if (std::strncmp(line, "VmHWM:", 6) == 0) std::sscanf(line + 6, "%ld", &kb);
    }
    if (f != nullptr) std::fclose(f);
    return kb;
}

// A square of one colour, saved by the decoder's own library.
std::string saved(int side, const char* type) {
    GdkPixbuf* pixbuf = gdk_pixbuf_new(GDK_COLORSPACE_RGB, TRUE, 8, side, side);
    gdk_pixbuf_fill(pixbuf, 0xd02020ff);
    gchar* buffer = nullptr;
    gsize size = 0;
    EXPECT_TRUE(gdk_pixbuf_save_to_buffer(pixbuf, &buffer, &size, type, nullptr, nullptr)) << type;
    std::string bytes(buffer != nullptr ? buffer : "", size);
    g_free(buffer);
    g_object_unref(pixbuf);
    return bytes;
}

std::string bigEndian(std::uint32_t v) {
    return {static_cast<char>(v >> 24), static_cast<char>(v >> 16), static_cast<char>(v >> 8),
            static_cast<char>(v)};
}

std::string littleEndian(std::uint32_t v, int bytes) {
    std::string out;
    for (int i = 0; i < bytes; ++i) out += static_cast<char>((v >> (8 * i)) & 0xFF);
    return out;
}

std::string chunk(const char* type, const std::string& data) {
    const std::string typed = type + data;
    // PNG's CRC-32 over the type and the data.
    std::uint32_t c = 0xFFFFFFFFu;
    for (unsigned char b : typed) {
        c ^= b;
        for (int k = 0; k < 8; ++k) c = (c >> 1) ^ (0xEDB88320u & (0u - (c & 1u)));
    }
    return bigEndian(static_cast<std::uint32_t>(data.size())) + typed + bigEndian(~c);
}

// A true PNG of one bit a pixel: 20000 x 20000 pixels in about 50 kB, which a
// decoder that believed it would take 1.6 GB for.
std::string hugePng(std::uint32_t side) {
    GZlibCompressor* compressor = g_zlib_compressor_new(G_ZLIB_COMPRESSOR_FORMAT_ZLIB, 9);
    GOutputStream* memory = g_memory_output_stream_new_resizable();
    GOutputStream* out = g_converter_output_stream_new(memory, G_CONVERTER(compressor));
    const std::string row(1 + (side + 7) / 8, '\0');
    for (std::uint32_t y = 0; y < side; ++y)
        g_output_stream_write_all(out, row.data(), row.size(), nullptr, nullptr, nullptr);
    g_output_stream_close(out, nullptr, nullptr);
    const std::string data(
        static_cast<const char*>(g_memory_output_stream_get_data(G_MEMORY_OUTPUT_STREAM(memory))),
        g_memory_output_stream_get_data_size(G_MEMORY_OUTPUT_STREAM(memory)));
    g_object_unref(out);
    g_object_unref(memory);
    g_object_unref(compressor);
    return std::string("\x89PNG\r\n\x1a\n", 8) +
           chunk("IHDR", bigEndian(side) + bigEndian(side) + std::string("\x01\0\0\0\0", 5)) +
           chunk("IDAT", data) + chunk("IEND", "");
}

// An icon of one PNG entry, as browsers' favicon.ico files hold them.
std::string icoOfPng(const std::string& png, unsigned side) {
    return std::string("\0\0\1\0\1\0", 6) + static_cast<char>(side & 0xFF) + static_cast<char>(side & 0xFF) +
           std::string("\0\0", 2) + littleEndian(1, 2) + littleEndian(32, 2) +
           littleEndian(static_cast<std::uint32_t>(png.size()), 4) + littleEndian(22, 4) + png;
}

int pngSide(const std::string& png) {
    if (png.size() < 24) return -1;
    const auto* b = reinterpret_cast<const unsigned char*>(png.data());
    return static_cast<int>((b[16] << 24) | (b[17] << 16) | (b[18] << 8) | b[19]);
}

TEST(PageIcon, EveryFormatOfAnIconBecomesAPngOfItsSize) {
    // A GIF of 2 x 2 pixels (the library saves no GIF).
    const std::string gif(
        "GIF89a\x02\x00\x02\x00\xf0\x00\x00\xd0\x20\x20\x00\x00\x00\x21\xf9\x04\x00\x00\x00\x00\x00\x2c"
        "\x00\x00\x00\x00\x02\x00\x02\x00\x00\x02\x02\x84\x51\x00\x3b",
        43);
    const struct {
        const char* what;
        std::string bytes;
        int side;
    } cases[] = {
        {"png", saved(48, "png"), 48},
        {"png at the launcher's size", saved(pageicons::kMaxIconSide, "png"), pageicons::kMaxIconSide},
        {"jpeg", saved(32, "jpeg"), 32},
        {"bmp", saved(24, "bmp"), 24},
        {"ico of a bitmap", saved(32, "ico"), 32},
        {"ico of a png, which the library alone does not read", icoOfPng(saved(64, "png"), 64), 64},
        {"gif", gif, 2},
    };
    for (const auto& c : cases) {
        std::string png;
        ASSERT_TRUE(decodeIcon(c.bytes, png)) << c.what;
        EXPECT_EQ(pngSide(png), c.side) << c.what;
    }
}

TEST(PageIcon, ImagesTooLargeOrBrokenAreRefusedWithoutTheirPixels) {
    const std::string huge = hugePng(20000);
    ASSERT_LT(huge.size(), 200u * 1024);
    const struct {
        const char* what;
        std::string bytes;
    } cases[] = {
        {"a png of 20000 pixels a side", huge},
        {"the same in an icon that says 16", icoOfPng(huge, 16)},
        {"a png one pixel wider than a launcher's icon", saved(pageicons::kMaxIconSide + 1, "png")},
        {"bytes that are no image", std::string(4096, 'x')},
        {"a tiff, which icons never are", saved(16, "tiff")},
    };
    for (const auto& c : cases) {
        const long before = peakKb();
        std::string png = "left over";
        EXPECT_FALSE(decodeIcon(c.bytes, png)) << c.what;
        EXPECT_TRUE(png.empty()) << c.what;
        // The loaders themselves take a few MB the first time.
        EXPECT_LT(peakKb() - before, 32 * 1024) << c.what;
    }
}

}  // namespace
}  // namespace wgs::gtkbackend
