// The icon of a page, for a launcher of its game, in the parts that hold on
// every system: which addresses are tried and in what order, the bounds of
// the fetch, and what an image's header says before a pixel of it is decoded.
//
// A page names its icon, and whatever it names is untrusted: an image of a
// few bytes can declare a size whose pixels take gigabytes. So the icon is
// fetched only when the player makes a launcher, within the bounds below, and
// decoded only where its header declares no more than the launcher uses.
#pragma once

#include <cstddef>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace wgs::pageicons {

// Larger icons are refused: a favicon.ico of many sizes stays far below.
inline constexpr std::size_t kMaxIconBytes = 1024 * 1024;
// The most pixels a side of an icon has: a launcher's icon is drawn at 256
// pixels at most, so nothing larger is decoded.
inline constexpr int kMaxIconSide = 256;
// The whole time given to finding, fetching and decoding the icon; past it,
// the program's own icon is used.
inline constexpr int kIconWaitMs = 10000;
// Addresses tried, the origin's /favicon.ico included.
inline constexpr std::size_t kMaxIconTries = 4;
// Redirects followed for one address; each is checked as a load of its own.
inline constexpr int kMaxIconRedirects = 5;
// What the page's document may hand the program: this many icon links, with
// addresses of this many characters at most (a small data: address fits).
inline constexpr std::size_t kMaxIconLinks = 8;
inline constexpr std::size_t kMaxIconAddressLength = 64 * 1024;

// A <link> whose rel holds "icon", as the document resolves it.
struct IconLink {
    std::string href;   // absolute, as the element's href property gives it
    std::string sizes;  // its sizes attribute, as written
    std::string type;   // its type attribute, as written
};

// The addresses to try for the page at `pageAddress`, best first: the links
// whose declared sizes fit the launcher (the largest first), then those that
// declare none (the last declared first, as browsers choose), then the larger
// ones, and last the origin's /favicon.ico. Links of a type that is not a
// raster image, or with an address that is too long, are left out. At most
// kMaxIconTries.
std::vector<std::string> iconAddresses(const std::vector<IconLink>& links, std::string_view pageAddress);

// "<scheme>://<host and port>/favicon.ico" for an address of the form
// scheme://authority/... (any user name and password left out); empty for any
// other address (data:, about:blank).
std::string faviconAddress(std::string_view pageAddress);

// The bytes of a data: address (base64 or percent-escaped), or nothing where
// it is no data: address or its bytes are broken or larger than kMaxIconBytes.
std::optional<std::string> dataAddressBytes(std::string_view address);

enum class ImageFormat { Png, Gif, Jpeg, Bmp, Ico };

// An image to decode: its format, its bytes, and the size its header declares.
struct IconImage {
    ImageFormat format = ImageFormat::Png;
    std::string bytes;
    int width = 0;
    int height = 0;
};

// What to decode of the icon's bytes: the image itself for PNG, GIF, JPEG and
// BMP; for an ICO, its best entry no larger than kMaxIconSide (an embedded
// PNG as a PNG, a bitmap as an ICO of that one entry). Nothing for any other
// format, for broken headers, and where the header declares a side larger than
// kMaxIconSide. The decoder must still refuse a larger size than declared.
std::optional<IconImage> imageToDecode(std::string_view bytes);

}  // namespace wgs::pageicons
