#include "browsing/game_saves.h"

#include <cstdint>

namespace wgs::saves {

const char* const kSharedObjectsFolder = "#SharedObjects";

namespace {

const char* const kSolSuffix = ".sol";

std::uint32_t bigEndian(const std::string& bytes, std::size_t at, int count) {
    std::uint32_t value = 0;
    for (int i = 0; i < count; ++i) value = (value << 8) | static_cast<unsigned char>(bytes[at + i]);
    return value;
}

bool endsWith(const std::string& text, const std::string& tail) {
    return text.size() >= tail.size() && text.compare(text.size() - tail.size(), tail.size(), tail) == 0;
}

std::vector<std::string> splitKey(const std::string& key) {
    std::vector<std::string> parts;
    std::string part;
    for (char ch : key) {
        if (ch == '/') {
            if (!part.empty()) parts.push_back(part);
            part.clear();
        } else {
            part += ch;
        }
    }
    if (!part.empty()) parts.push_back(part);
    return parts;
}

// The stand-alone player's own folder between #SharedObjects and the hosts.
bool isPlayerFolder(const std::string& part) {
    if (part.size() != 8) return false;
    for (char ch : part) {
        if (!((ch >= 'A' && ch <= 'Z') || (ch >= '0' && ch <= '9'))) return false;
    }
    return true;
}

const char kAlphabet[] = "ABCDEFGHIJKLMNOPQRSTUVWXYZabcdefghijklmnopqrstuvwxyz0123456789+/";

int sextet(char ch) {
    if (ch >= 'A' && ch <= 'Z') return ch - 'A';
    if (ch >= 'a' && ch <= 'z') return ch - 'a' + 26;
    if (ch >= '0' && ch <= '9') return ch - '0' + 52;
    if (ch == '+') return 62;
    if (ch == '/') return 63;
    return -1;
}

}  // namespace

bool isSharedObjectFile(const std::string& bytes) {
    // Mark (2), length (4), tag (4), fixed (6), name length (2).
    constexpr std::size_t kFixed = 18;
    if (bytes.size() < kFixed) return false;
    if (static_cast<unsigned char>(bytes[0]) != 0x00 || static_cast<unsigned char>(bytes[1]) != 0xBF)
        return false;
    if (bigEndian(bytes, 2, 4) != bytes.size() - 6) return false;
    if (bytes.compare(6, 4, "TCSO") != 0) return false;
    if (bytes.compare(10, 6, std::string("\x00\x04\x00\x00\x00\x00", 6)) != 0) return false;
    const std::size_t nameLength = bigEndian(bytes, 16, 2);
    if (nameLength == 0) return false;
    const std::size_t version = kFixed + nameLength;
    if (bytes.size() < version + 4) return false;
    const std::uint32_t format = bigEndian(bytes, version, 4);
    return format == 0 || format == 3;
}

std::string base64Encode(const std::string& bytes) {
    std::string out;
    out.reserve((bytes.size() + 2) / 3 * 4);
    for (std::size_t i = 0; i < bytes.size(); i += 3) {
        const std::size_t n = bytes.size() - i < 3 ? bytes.size() - i : 3;
        std::uint32_t group = 0;
        for (std::size_t j = 0; j < 3; ++j) {
            group = (group << 8) | (j < n ? static_cast<unsigned char>(bytes[i + j]) : 0u);
        }
        for (std::size_t j = 0; j < 4; ++j) {
            out += j <= n ? kAlphabet[(group >> (18 - 6 * j)) & 0x3F] : '=';
        }
    }
    return out;
}

bool base64Decode(const std::string& text, std::string& bytes) {
    bytes.clear();
    if (text.size() % 4 != 0) return false;
    for (std::size_t i = 0; i < text.size(); i += 4) {
        const bool last = i + 4 == text.size();
        int pad = 0;
        std::uint32_t group = 0;
        for (std::size_t j = 0; j < 4; ++j) {
            const char ch = text[i + j];
            if (ch == '=' && last && j >= 2) {
                ++pad;
                group <<= 6;
                continue;
            }
            const int value = sextet(ch);
            if (value < 0 || pad > 0) return false;
            group = (group << 6) | static_cast<std::uint32_t>(value);
        }
        // Bits that the padding drops must be zero in canonical base64.
        if ((pad == 1 && (group & 0xFF) != 0) || (pad == 2 && (group & 0xFFFF) != 0)) return false;
        bytes += static_cast<char>((group >> 16) & 0xFF);
        if (pad < 2) bytes += static_cast<char>((group >> 8) & 0xFF);
        if (pad < 1) bytes += static_cast<char>(group & 0xFF);
    }
    return true;
}

bool isSafePart(const std::string& part) {
    if (part.empty() || part == "." || part == ".." || part.size() > 255) return false;
    for (char ch : part) {
        const auto byte = static_cast<unsigned char>(ch);
        if (byte < 0x20 || byte == 0x7F || ch == '/' || ch == '\\' || ch == ':') return false;
    }
    return true;
}

bool keyToPath(const std::string& key, std::vector<std::string>& parts) {
    parts = splitKey(key);
    // A host, at least the movie's file, and the save's name.
    if (parts.size() < 3) return false;
    for (const std::string& part : parts) {
        if (!isSafePart(part)) return false;
    }
    parts.back() += kSolSuffix;
    return isSafePart(parts.back());
}

bool pathToKey(std::vector<std::string> parts, std::string& key) {
    key.clear();
    if (!parts.empty() && isPlayerFolder(parts.front())) parts.erase(parts.begin());
    if (parts.size() < 3 || !endsWith(parts.back(), kSolSuffix)) return false;
    parts.back().resize(parts.back().size() - 4);
    for (const std::string& part : parts) {
        if (!isSafePart(part)) return false;
    }
    // As the emulator writes it: "host/folder/game.swf/name".
    key = parts.front();
    for (std::size_t i = 1; i < parts.size(); ++i) key += "/" + parts[i];
    return true;
}

}  // namespace wgs::saves
