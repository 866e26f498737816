#include "platform/flash_reach.h"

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

}  // namespace

std::optional<AddressBytes> parseAddress(std::string_view text) {
    if (text.size() >= 2 && text.front() == '[' && text.back() == ']')
        return parseIpv6(text.substr(1, text.size() - 2));
    if (text.find(':') != std::string_view::npos) return parseIpv6(text);
    return parseIpv4(text);
}

Reach addressReach(const AddressBytes& a) {
    if (a.size() == 16) {
        static const unsigned char mapped[12] = {0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0xFF, 0xFF};
        bool isMapped = true, zeroHead = true;
        for (size_t i = 0; i < 12; ++i) {
            isMapped = isMapped && a[i] == mapped[i];
            zeroHead = zeroHead && a[i] == 0;
        }
        if (isMapped) return addressReach(AddressBytes(a.begin() + 12, a.end()));
        // :: and ::1
        if (zeroHead && a[12] == 0 && a[13] == 0 && a[14] == 0 && a[15] <= 1) return Reach::Loopback;
        if ((a[0] & 0xFE) == 0xFC) return Reach::Private;                  // unique local
        if (a[0] == 0xFE && (a[1] & 0xC0) == 0x80) return Reach::Private;  // link-local
        if (a[0] == 0xFE && (a[1] & 0xC0) == 0xC0) return Reach::Private;  // old site-local
        if (a[0] == 0xFF) return Reach::Private;                           // multicast
        return Reach::Public;
    }
    if (a.size() != 4) return Reach::Private;  // not an address: never public
    if (a[0] == 127) return Reach::Loopback;
    if (a[0] == 0) return a[1] == 0 && a[2] == 0 && a[3] == 0 ? Reach::Loopback : Reach::Private;
    if (a[0] == 10 || (a[0] == 172 && (a[1] & 0xF0) == 16) || (a[0] == 192 && a[1] == 168) ||
        (a[0] == 169 && a[1] == 254) || (a[0] == 100 && (a[1] & 0xC0) == 64) || a[0] >= 224)
        return Reach::Private;
    return Reach::Public;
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
