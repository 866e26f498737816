#include "platform/page_icons.h"

#include <algorithm>
#include <cctype>
#include <cstdint>

namespace wgs::pageicons {
namespace {

std::string lower(std::string_view text) {
    std::string out(text);
    for (char& c : out) c = static_cast<char>(std::tolower(static_cast<unsigned char>(c)));
    return out;
}

bool isSpace(char c) {
    return c == ' ' || c == '\t' || c == '\n' || c == '\r' || c == '\f';
}

std::string_view trimmed(std::string_view text) {
    while (!text.empty() && isSpace(text.front())) text.remove_prefix(1);
    while (!text.empty() && isSpace(text.back())) text.remove_suffix(1);
    return text;
}

// A positive number of at most four digits, or 0: no icon side is larger.
int smallNumber(std::string_view digits) {
    if (digits.empty() || digits.size() > 4) return 0;
    int value = 0;
    for (char c : digits) {
        if (c < '0' || c > '9') return 0;
        value = value * 10 + (c - '0');
    }
    return value;
}

// What a link's sizes attribute says of the icon behind it.
enum class Declared { Fits, Unknown, Larger };

struct Sized {
    Declared declared = Declared::Unknown;
    int side = 0;  // Fits: the largest side that fits; Larger: the smallest side
};

Sized declaredSize(std::string_view sizes) {
    Sized result;
    int fitting = 0;
    int smallestLarger = 0;
    std::size_t start = 0;
    while (start < sizes.size()) {
        while (start < sizes.size() && isSpace(sizes[start])) ++start;
        std::size_t end = start;
        while (end < sizes.size() && !isSpace(sizes[end])) ++end;
        const std::string token = lower(sizes.substr(start, end - start));
        start = end;
        const std::size_t x = token.find('x');
        if (x == std::string::npos) continue;
        const int width = smallNumber(std::string_view(token).substr(0, x));
        const int height = smallNumber(std::string_view(token).substr(x + 1));
        if (width <= 0 || height <= 0) continue;
        const int side = std::max(width, height);
        if (side <= kMaxIconSide) {
            fitting = std::max(fitting, side);
        } else if (smallestLarger == 0 || side < smallestLarger) {
            smallestLarger = side;
        }
    }
    if (fitting > 0) {
        result.declared = Declared::Fits;
        result.side = fitting;
    } else if (smallestLarger > 0) {
        result.declared = Declared::Larger;
        result.side = smallestLarger;
    }
    return result;
}

// A type the program decodes, or none given (the bytes tell then).
bool rasterType(std::string_view type) {
    const std::string t = lower(trimmed(type));
    if (t.empty()) return true;
    return t.rfind("image/", 0) == 0 && t.find("svg") == std::string::npos;
}

std::uint32_t bigEndian32(std::string_view b, std::size_t at) {
    return (static_cast<std::uint32_t>(static_cast<unsigned char>(b[at])) << 24) |
           (static_cast<std::uint32_t>(static_cast<unsigned char>(b[at + 1])) << 16) |
           (static_cast<std::uint32_t>(static_cast<unsigned char>(b[at + 2])) << 8) |
           static_cast<std::uint32_t>(static_cast<unsigned char>(b[at + 3]));
}

std::uint32_t littleEndian32(std::string_view b, std::size_t at) {
    return static_cast<std::uint32_t>(static_cast<unsigned char>(b[at])) |
           (static_cast<std::uint32_t>(static_cast<unsigned char>(b[at + 1])) << 8) |
           (static_cast<std::uint32_t>(static_cast<unsigned char>(b[at + 2])) << 16) |
           (static_cast<std::uint32_t>(static_cast<unsigned char>(b[at + 3])) << 24);
}

unsigned littleEndian16(std::string_view b, std::size_t at) {
    return static_cast<unsigned>(static_cast<unsigned char>(b[at])) |
           (static_cast<unsigned>(static_cast<unsigned char>(b[at + 1])) << 8);
}

bool fits(std::int64_t width, std::int64_t height) {
    return width > 0 && height > 0 && width <= kMaxIconSide && height <= kMaxIconSide;
}

const char kPngSignature[] = "\x89PNG\r\n\x1a\n";

std::optional<IconImage> png(std::string_view b) {
    // The signature, then the IHDR chunk with the width and the height.
    if (b.size() < 24 || b.substr(0, 8) != std::string_view(kPngSignature, 8) || b.substr(12, 4) != "IHDR") {
        return std::nullopt;
    }
    const std::int64_t width = bigEndian32(b, 16);
    const std::int64_t height = bigEndian32(b, 20);
    if (!fits(width, height)) return std::nullopt;
    return IconImage{ImageFormat::Png, std::string(b), static_cast<int>(width), static_cast<int>(height)};
}

std::optional<IconImage> gif(std::string_view b) {
    // The logical screen's size; every frame is drawn within it, and a frame
    // that declares more than the screen is refused as well.
    if (b.size() < 13) return std::nullopt;
    const int width = static_cast<int>(littleEndian16(b, 6));
    const int height = static_cast<int>(littleEndian16(b, 8));
    if (!fits(width, height)) return std::nullopt;
    std::size_t at = 13;
    if (static_cast<unsigned char>(b[10]) & 0x80) at += 3u << ((static_cast<unsigned char>(b[10]) & 7) + 1);
    while (at < b.size()) {
        const unsigned char block = static_cast<unsigned char>(b[at]);
        if (block == 0x3B) break;
        if (block == 0x21) {  // an extension: its label, then sub-blocks
            at += 2;
        } else if (block == 0x2C) {  // a frame: its place and size, its colours, its data
            if (at + 10 > b.size()) return std::nullopt;
            const int frameWidth = static_cast<int>(littleEndian16(b, at + 5));
            const int frameHeight = static_cast<int>(littleEndian16(b, at + 7));
            if (frameWidth > width || frameHeight > height) return std::nullopt;
            const unsigned char flags = static_cast<unsigned char>(b[at + 9]);
            at += 10;
            if (flags & 0x80) at += 3u << ((flags & 7) + 1);
            at += 1;  // the code size
        } else {
            return std::nullopt;
        }
        while (at < b.size() && b[at] != 0) at += 1 + static_cast<unsigned char>(b[at]);
        at += 1;
    }
    return IconImage{ImageFormat::Gif, std::string(b), width, height};
}

std::optional<IconImage> jpeg(std::string_view b) {
    // Segments up to the first frame header, which holds the size.
    std::size_t at = 2;
    while (at + 4 <= b.size()) {
        if (static_cast<unsigned char>(b[at]) != 0xFF) return std::nullopt;
        const unsigned char marker = static_cast<unsigned char>(b[at + 1]);
        if (marker == 0xFF) {  // fill bytes
            ++at;
            continue;
        }
        const std::size_t length = (static_cast<std::size_t>(static_cast<unsigned char>(b[at + 2])) << 8) |
                                   static_cast<unsigned char>(b[at + 3]);
        if (length < 2) return std::nullopt;
        const bool frame =
            marker >= 0xC0 && marker <= 0xCF && marker != 0xC4 && marker != 0xC8 && marker != 0xCC;
        if (frame) {
            if (at + 9 > b.size()) return std::nullopt;
            const int height = static_cast<int>((static_cast<unsigned char>(b[at + 5]) << 8) |
                                                static_cast<unsigned char>(b[at + 6]));
            const int width = static_cast<int>((static_cast<unsigned char>(b[at + 7]) << 8) |
                                               static_cast<unsigned char>(b[at + 8]));
            if (!fits(width, height)) return std::nullopt;
            return IconImage{ImageFormat::Jpeg, std::string(b), width, height};
        }
        if (marker == 0xD9 || marker == 0xDA) return std::nullopt;  // no frame before the data
        at += 2 + length;
    }
    return std::nullopt;
}

// A bitmap's header (BITMAPINFOHEADER and its successors) at `at`: its width
// and its height, which in an icon counts the mask's rows too.
bool bitmapSize(std::string_view b, std::size_t at, std::int64_t& width, std::int64_t& height) {
    if (at + 12 > b.size() || littleEndian32(b, at) < 40 || at + 40 > b.size()) return false;
    width = static_cast<std::int32_t>(littleEndian32(b, at + 4));
    height = static_cast<std::int32_t>(littleEndian32(b, at + 8));
    if (height < 0) height = -height;
    return true;
}

std::optional<IconImage> bmp(std::string_view b) {
    std::int64_t width = 0, height = 0;
    if (b.size() < 14 || !bitmapSize(b, 14, width, height) || !fits(width, height)) return std::nullopt;
    return IconImage{ImageFormat::Bmp, std::string(b), static_cast<int>(width), static_cast<int>(height)};
}

std::optional<IconImage> ico(std::string_view b) {
    if (b.size() < 6 || littleEndian16(b, 2) != 1) return std::nullopt;
    const std::size_t count = littleEndian16(b, 4);
    if (count == 0 || b.size() < 6 + 16 * count) return std::nullopt;
    // The largest entry that fits, and of those the one of the most colours.
    std::optional<std::size_t> best;
    unsigned bestSide = 0, bestBits = 0;
    for (std::size_t i = 0; i < count; ++i) {
        const std::size_t entry = 6 + 16 * i;
        const unsigned width =
            static_cast<unsigned char>(b[entry]) == 0 ? 256 : static_cast<unsigned char>(b[entry]);
        const unsigned height =
            static_cast<unsigned char>(b[entry + 1]) == 0 ? 256 : static_cast<unsigned char>(b[entry + 1]);
        const unsigned bits = littleEndian16(b, entry + 6);
        const unsigned side = std::max(width, height);
        if (!best || side > bestSide || (side == bestSide && bits > bestBits)) {
            best = entry;
            bestSide = side;
            bestBits = bits;
        }
    }
    const std::uint32_t size = littleEndian32(b, *best + 8);
    const std::uint32_t offset = littleEndian32(b, *best + 12);
    if (offset > b.size() || size > b.size() - offset || size < 8) return std::nullopt;
    const std::string_view image = b.substr(offset, size);
    if (image.substr(0, 8) == std::string_view(kPngSignature, 8)) return png(image);
    // A bitmap entry: its own header must agree, the mask below it included.
    std::int64_t width = 0, height = 0;
    if (!bitmapSize(image, 0, width, height) || !fits(width, height / 2)) return std::nullopt;
    // An icon of this one entry, so that the decoder cannot choose another.
    std::string one;
    one.append("\0\0\1\0\1\0", 6);
    one.append(b.substr(*best, 8));
    const std::uint32_t at = 6 + 16;
    for (std::uint32_t value : {size, at}) {
        for (int shift = 0; shift < 32; shift += 8) one += static_cast<char>((value >> shift) & 0xFF);
    }
    one.append(image);
    return IconImage{ImageFormat::Ico, one, static_cast<int>(width), static_cast<int>(height / 2)};
}

int hexValue(char c) {
    if (c >= '0' && c <= '9') return c - '0';
    if (c >= 'a' && c <= 'f') return c - 'a' + 10;
    if (c >= 'A' && c <= 'F') return c - 'A' + 10;
    return -1;
}

int base64Value(char c) {
    if (c >= 'A' && c <= 'Z') return c - 'A';
    if (c >= 'a' && c <= 'z') return c - 'a' + 26;
    if (c >= '0' && c <= '9') return c - '0' + 52;
    if (c == '+' || c == '-') return 62;
    if (c == '/' || c == '_') return 63;
    return -1;
}

}  // namespace

std::string faviconAddress(std::string_view pageAddress) {
    const std::size_t colon = pageAddress.find("://");
    if (colon == std::string_view::npos || colon == 0) return std::string();
    for (char c : pageAddress.substr(0, colon)) {
        if (!std::isalnum(static_cast<unsigned char>(c)) && c != '+' && c != '-' && c != '.')
            return std::string();
    }
    std::string_view authority = pageAddress.substr(colon + 3);
    authority = authority.substr(0, authority.find_first_of("/?#\\"));
    // A user name and password are the page's; they are never sent for its icon.
    const std::size_t at = authority.rfind('@');
    if (at != std::string_view::npos) authority.remove_prefix(at + 1);
    if (authority.empty()) return std::string();
    return lower(pageAddress.substr(0, colon)) + "://" + std::string(authority) + "/favicon.ico";
}

std::vector<std::string> iconAddresses(const std::vector<IconLink>& links, std::string_view pageAddress) {
    struct Candidate {
        std::string address;
        Sized sized;
        std::size_t order;
    };
    std::vector<Candidate> candidates;
    for (std::size_t i = 0; i < links.size() && i < kMaxIconLinks; ++i) {
        const IconLink& link = links[i];
        if (link.href.empty() || link.href.size() > kMaxIconAddressLength || !rasterType(link.type)) continue;
        candidates.push_back(Candidate{link.href, declaredSize(link.sizes), i});
    }
    auto rank = [](Declared d) { return d == Declared::Fits ? 0 : d == Declared::Unknown ? 1 : 2; };
    std::stable_sort(candidates.begin(), candidates.end(), [&](const Candidate& a, const Candidate& b) {
        if (rank(a.sized.declared) != rank(b.sized.declared)) {
            return rank(a.sized.declared) < rank(b.sized.declared);
        }
        if (a.sized.declared == Declared::Fits && a.sized.side != b.sized.side)
            return a.sized.side > b.sized.side;
        if (a.sized.declared == Declared::Larger && a.sized.side != b.sized.side)
            return a.sized.side < b.sized.side;
        return a.order > b.order;
    });
    std::vector<std::string> addresses;
    auto add = [&addresses](const std::string& address) {
        if (address.empty() || addresses.size() >= kMaxIconTries) return;
        if (std::find(addresses.begin(), addresses.end(), address) == addresses.end())
            addresses.push_back(address);
    };
    for (const Candidate& c : candidates) add(c.address);
    // The origin's own icon, where the document names none or none of them serves.
    if (addresses.size() < kMaxIconTries) add(faviconAddress(pageAddress));
    return addresses;
}

std::optional<std::string> dataAddressBytes(std::string_view address) {
    if (address.size() < 5 || lower(address.substr(0, 5)) != "data:") return std::nullopt;
    const std::size_t comma = address.find(',');
    if (comma == std::string_view::npos) return std::nullopt;
    const std::string header = lower(address.substr(5, comma - 5));
    const bool base64 = header.size() >= 7 && header.compare(header.size() - 7, 7, ";base64") == 0;
    // An address escapes what it holds: the escapes first, then base64.
    std::string body;
    const std::string_view escaped = address.substr(comma + 1);
    for (std::size_t i = 0; i < escaped.size(); ++i) {
        if (escaped[i] != '%') {
            body += escaped[i];
            continue;
        }
        if (i + 2 >= escaped.size() || hexValue(escaped[i + 1]) < 0 || hexValue(escaped[i + 2]) < 0) {
            return std::nullopt;
        }
        body += static_cast<char>(hexValue(escaped[i + 1]) * 16 + hexValue(escaped[i + 2]));
        i += 2;
    }
    if (!base64) {
        if (body.size() > kMaxIconBytes) return std::nullopt;
        return body;
    }
    std::string bytes;
    std::uint32_t bits = 0;
    int count = 0;
    bool padded = false;
    for (char c : body) {
        if (isSpace(c)) continue;
        if (c == '=') {
            padded = true;
            continue;
        }
        const int value = base64Value(c);
        // Nothing but padding after padding.
        if (value < 0 || padded) return std::nullopt;
        bits = (bits << 6) | static_cast<std::uint32_t>(value);
        count += 6;
        if (count >= 8) {
            count -= 8;
            bytes += static_cast<char>((bits >> count) & 0xFF);
            if (bytes.size() > kMaxIconBytes) return std::nullopt;
        }
    }
    return bytes;
}

std::optional<IconImage> imageToDecode(std::string_view bytes) {
    if (bytes.size() > kMaxIconBytes) return std::nullopt;
    if (bytes.substr(0, 8) == std::string_view(kPngSignature, 8)) return png(bytes);
    if (bytes.substr(0, 6) == "GIF87a" || bytes.substr(0, 6) == "GIF89a") return gif(bytes);
    if (bytes.substr(0, 3) == "\xFF\xD8\xFF") return jpeg(bytes);
    if (bytes.substr(0, 2) == "BM") return bmp(bytes);
    if (bytes.substr(0, 4) == std::string_view("\0\0\1\0", 4)) return ico(bytes);
    return std::nullopt;
}

}  // namespace wgs::pageicons
