#include "platform/flash/reach.h"

#include <string>

namespace wgs::flashreach {
namespace {

bool isDigit(char ch) {
    return ch >= '0' && ch <= '9';
}

int hexValue(char ch) {
    if (isDigit(ch)) return ch - '0';
    if (ch >= 'a' && ch <= 'f') return ch - 'a' + 10;
    if (ch >= 'A' && ch <= 'F') return ch - 'A' + 10;
    return -1;
}

// Four decimal parts of 0 to 255, no leading zeros (which some readers take
// for octal).
std::optional<AddressBytes> parseIpv4(std::string_view text) {
    AddressBytes bytes;
    size_t at = 0;
    while (bytes.size() < 4) {
        size_t end = at;
        while (end < text.size() && isDigit(text[end])) ++end;
        const size_t length = end - at;
        if (length == 0 || length > 3 || (length > 1 && text[at] == '0')) return std::nullopt;
        int value = 0;
        for (size_t i = at; i < end; ++i) value = value * 10 + (text[i] - '0');
        if (value > 255) return std::nullopt;
        bytes.push_back(static_cast<unsigned char>(value));
        if (bytes.size() < 4) {
            if (end >= text.size() || text[end] != '.') return std::nullopt;
            at = end + 1;
        } else if (end != text.size()) {
            return std::nullopt;
        }
    }
    return bytes;
}

// Groups of one to four hex digits, at most one "::", an IPv4 address as the
// last 32 bits; no zone.
std::optional<AddressBytes> parseIpv6(std::string_view text) {
    std::vector<unsigned> head, tail;
    bool gap = false;
    size_t at = 0;
    if (text.substr(0, 2) == "::") {
        gap = true;
        at = 2;
    } else if (!text.empty() && text[0] == ':') {
        return std::nullopt;
    }
    std::vector<unsigned>* groups = gap ? &tail : &head;
    while (at < text.size()) {
        size_t end = at;
        while (end < text.size() && hexValue(text[end]) >= 0) ++end;
        if (end < text.size() && text[end] == '.') {
            // The last 32 bits written as IPv4.
            auto v4 = parseIpv4(text.substr(at));
            if (!v4) return std::nullopt;
            groups->push_back(((*v4)[0] << 8) | (*v4)[1]);
            groups->push_back(((*v4)[2] << 8) | (*v4)[3]);
            at = text.size();
            break;
        }
        if (end == at || end - at > 4) return std::nullopt;
        unsigned value = 0;
        for (size_t i = at; i < end; ++i) value = value * 16 + static_cast<unsigned>(hexValue(text[i]));
        groups->push_back(value);
        if (end == text.size()) {
            at = end;
            break;
        }
        if (text[end] != ':') return std::nullopt;
        if (end + 1 < text.size() && text[end + 1] == ':') {
            if (gap) return std::nullopt;
            gap = true;
            groups = &tail;
            at = end + 2;
            continue;
        }
        at = end + 1;
        if (at == text.size()) return std::nullopt;  // a lone trailing ':'
    }
    const size_t count = head.size() + tail.size();
    if (gap ? count > 7 : count != 8) return std::nullopt;
    std::vector<unsigned> all = head;
    all.resize(8 - tail.size(), 0);
    all.insert(all.end(), tail.begin(), tail.end());
    AddressBytes bytes;
    for (unsigned group : all) {
        bytes.push_back(static_cast<unsigned char>(group >> 8));
        bytes.push_back(static_cast<unsigned char>(group & 0xFF));
    }
    return bytes;
}

bool endsWith(std::string_view text, std::string_view suffix) {
    return text.size() >= suffix.size() && text.substr(text.size() - suffix.size()) == suffix;
}

// Where the blocks of IANA's special-purpose address registries lie, as the
// registries stood in 2025
// (https://www.iana.org/assignments/iana-ipv4-special-registry/ and
// https://www.iana.org/assignments/iana-ipv6-special-registry/), with
// multicast and the IPv6 space not given out for unicast beside them. A block the registry calls
// globally reachable is public; every other one is private at least, as the
// rule keeps whatever is not public from a page of the internet. An address
// that carries an IPv4 address for a translator or a tunnel goes where that
// address goes and is judged by it.
enum class Kind {
    Public,
    Private,
    Loopback,
    Mapped,      // ::ffff:a.b.c.d, which the socket reaches as IPv4
    Compatible,  // ::a.b.c.d, deprecated; a tunnel of the system may carry it
    Nat64,       // 64:ff9b::a.b.c.d, the well-known prefix of translators
    Nat64Local,  // 64:ff9b:1::/48, a translator's prefix of the local network
    SixToFour,   // 2002:aabb:ccdd::/48
    Teredo,      // 2001:0:server:flags:port:client, port and client inverted
};

struct Block {
    unsigned char prefix[16];
    int bits;
    Kind kind;
};

// First match wins: a block comes before the blocks that hold it.
const Block kIpv4Blocks[] = {
    {{0, 0, 0, 0}, 32, Kind::Loopback},  // connecting to it reaches the machine itself
    {{0}, 8, Kind::Private},             // "this network"
    {{10}, 8, Kind::Private},
    {{100, 64}, 10, Kind::Private},  // shared address space of carriers' translators
    {{127}, 8, Kind::Loopback},
    {{169, 254}, 16, Kind::Private},
    {{172, 16}, 12, Kind::Private},
    {{192, 0, 0, 9}, 32, Kind::Public},   // port control protocol anycast
    {{192, 0, 0, 10}, 32, Kind::Public},  // relays around translators, anycast
    {{192, 0, 0}, 24, Kind::Private},     // protocol assignments
    {{192, 0, 2}, 24, Kind::Private},     // documentation
    {{192, 31, 196}, 24, Kind::Public},   // AS112
    {{192, 52, 193}, 24, Kind::Public},   // automatic multicast tunnelling
    {{192, 88, 99}, 24, Kind::Private},   // the 6to4 relays' anycast, given up
    {{192, 168}, 16, Kind::Private},
    {{192, 175, 48}, 24, Kind::Public},  // AS112, direct delegation
    {{198, 18}, 15, Kind::Private},      // benchmarking
    {{198, 51, 100}, 24, Kind::Private},
    {{203, 0, 113}, 24, Kind::Private},
    {{224}, 4, Kind::Private},  // multicast
    {{240}, 4, Kind::Private},  // reserved, the limited broadcast among them
};

const Block kIpv6Blocks[] = {
    {{0}, 127, Kind::Loopback},  // :: and ::1
    {{0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0xFF, 0xFF}, 96, Kind::Mapped},
    {{0}, 96, Kind::Compatible},
    {{0, 0x64, 0xFF, 0x9B}, 96, Kind::Nat64},
    {{0, 0x64, 0xFF, 0x9B, 0, 1}, 48, Kind::Nat64Local},
    {{0x01}, 64, Kind::Private},  // discard only
    // Globally reachable services within the protocol assignments: three
    // anycast addresses, multicast tunnelling, AS112, overlay identifiers
    // and drones' entity tags.
    {{0x20, 0x01, 0, 1, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 1}, 128, Kind::Public},
    {{0x20, 0x01, 0, 1, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 2}, 128, Kind::Public},
    {{0x20, 0x01, 0, 1, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 3}, 128, Kind::Public},
    {{0x20, 0x01, 0, 3}, 32, Kind::Public},
    {{0x20, 0x01, 0, 4, 0x01, 0x12}, 48, Kind::Public},
    {{0x20, 0x01, 0, 0x20}, 28, Kind::Public},
    {{0x20, 0x01, 0, 0x30}, 28, Kind::Public},
    {{0x20, 0x01, 0, 0}, 32, Kind::Teredo},
    {{0x20, 0x01}, 23, Kind::Private},              // the rest of the protocol assignments
    {{0x20, 0x01, 0x0D, 0xB8}, 32, Kind::Private},  // documentation
    {{0x20, 0x02}, 16, Kind::SixToFour},
    {{0x3F, 0xFF}, 20, Kind::Private},  // documentation
    {{0x20}, 3, Kind::Public},          // global unicast
    {{0x5F}, 16, Kind::Private},        // segment routing's identifiers
    {{0xFC}, 7, Kind::Private},         // unique local
    {{0xFE, 0x80}, 10, Kind::Private},  // link-local
    {{0xFE, 0xC0}, 10, Kind::Private},  // site-local, given up
    {{0xFF}, 8, Kind::Private},         // multicast
    {{0}, 0, Kind::Private},            // not given out for unicast
};

bool inBlock(const AddressBytes& a, const Block& block) {
    for (int bit = 0; bit < block.bits; ++bit) {
        const int mask = 0x80 >> (bit % 8);
        if ((a[bit / 8] & mask) != (block.prefix[bit / 8] & mask)) return false;
    }
    return true;
}

Kind kindOf(const AddressBytes& a) {
    if (a.size() == 4) {
        for (const Block& block : kIpv4Blocks) {
            if (inBlock(a, block)) return block.kind;
        }
        return Kind::Public;
    }
    for (const Block& block : kIpv6Blocks) {
        if (inBlock(a, block)) return block.kind;
    }
    return Kind::Private;
}

// The nearer of two reaches: loopback, then private, then public.
Reach nearer(Reach a, Reach b) {
    return static_cast<int>(a) > static_cast<int>(b) ? a : b;
}

// Where the IPv4 address in four bytes of `a` lies, inverted where Teredo
// inverts it.
using Places = int[4];
constexpr Places kLastFour = {12, 13, 14, 15};

Reach embedded(const AddressBytes& a, const Places& at, unsigned char invert = 0) {
    AddressBytes v4;
    for (int i : at) v4.push_back(static_cast<unsigned char>(a[static_cast<std::size_t>(i)] ^ invert));
    return addressReach(v4);
}

}  // namespace

std::optional<AddressBytes> parseAddress(std::string_view text) {
    if (text.size() >= 2 && text.front() == '[' && text.back() == ']')
        return parseIpv6(text.substr(1, text.size() - 2));
    if (text.find(':') != std::string_view::npos) return parseIpv6(text);
    return parseIpv4(text);
}

Reach addressReach(const AddressBytes& a) {
    if (a.size() != 4 && a.size() != 16) return Reach::Private;  // not an address: never public
    switch (kindOf(a)) {
        case Kind::Public:
            return Reach::Public;
        case Kind::Private:
            return Reach::Private;
        case Kind::Loopback:
            return Reach::Loopback;
        case Kind::Mapped:
        case Kind::Compatible:
        case Kind::Nat64:
            return embedded(a, kLastFour);
        case Kind::Nat64Local:
            // The local network's own prefix: never public, whatever address
            // it carries where translators put it.
            return nearer(Reach::Private, embedded(a, kLastFour));
        case Kind::SixToFour: {
            static constexpr Places kSite = {2, 3, 4, 5};
            return embedded(a, kSite);
        }
        case Kind::Teredo: {
            // The client's address, and its server's, which a Teredo client
            // of this machine would write to first.
            static constexpr Places kServer = {4, 5, 6, 7};
            return nearer(embedded(a, kLastFour, 0xFF), embedded(a, kServer));
        }
    }
    return Reach::Private;
}

Reach pageReach(std::string_view host) {
    std::string lower(host);
    for (char& ch : lower) {
        if (ch >= 'A' && ch <= 'Z') ch = static_cast<char>(ch - 'A' + 'a');
    }
    if (!lower.empty() && lower.back() == '.') lower.pop_back();
    if (lower == "localhost" || endsWith(lower, ".localhost")) return Reach::Loopback;
    auto address = parseAddress(lower);
    return address ? addressReach(*address) : Reach::Public;
}

bool mayReach(Reach page, Reach target) {
    switch (target) {
        case Reach::Public:
            return true;
        case Reach::Private:
            return page != Reach::Public;
        case Reach::Loopback:
            return page == Reach::Loopback;
    }
    return false;
}

}  // namespace wgs::flashreach
