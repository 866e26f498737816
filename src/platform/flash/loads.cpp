#include "platform/flash/loads.h"

#include <cctype>
#include <utility>

namespace wgs::flashloads {
namespace {

int hexValue(char c) {
    if (c >= '0' && c <= '9') return c - '0';
    if (c >= 'a' && c <= 'f') return c - 'a' + 10;
    if (c >= 'A' && c <= 'F') return c - 'A' + 10;
    return -1;
}

std::optional<std::string> unescape(std::string_view text) {
    std::string out;
    out.reserve(text.size());
    for (std::size_t i = 0; i < text.size(); ++i) {
        if (text[i] != '%') {
            out += text[i];
            continue;
        }
        if (i + 2 >= text.size()) return std::nullopt;
        const int high = hexValue(text[i + 1]);
        const int low = hexValue(text[i + 2]);
        if (high < 0 || low < 0) return std::nullopt;
        const char c = static_cast<char>(high * 16 + low);
        // A zero byte would end the address early wherever it is used as text.
        if (c == '\0') return std::nullopt;
        out += c;
        i += 2;
    }
    return out;
}

std::string lower(std::string_view text) {
    std::string out(text);
    for (char& c : out) c = static_cast<char>(std::tolower(static_cast<unsigned char>(c)));
    return out;
}

}  // namespace

std::optional<RouteAddresses> parseRoute(std::string_view uri, std::string_view prefix) {
    if (uri.substr(0, prefix.size()) != prefix) return std::nullopt;
    const std::size_t slash = uri.find('/', prefix.size());
    if (slash == std::string_view::npos) return std::nullopt;
    std::optional<std::string> movie = unescape(uri.substr(prefix.size(), slash - prefix.size()));
    if (!movie) return std::nullopt;
    return RouteAddresses{std::move(*movie), std::string(uri.substr(slash + 1))};
}

bool isMovie(std::string_view bytes) {
    const std::string_view signature = bytes.substr(0, 3);
    return signature == "FWS" || signature == "CWS" || signature == "ZWS";
}

bool isMedia(std::string_view bytes) {
    if (bytes.size() < 4) return false;
    const auto b = [&](std::size_t i) { return static_cast<unsigned char>(bytes[i]); };
    const std::string_view head = bytes.substr(0, 4);
    return isMovie(bytes) || (b(0) == 0xFF && b(1) == 0xD8 && b(2) == 0xFF) || head == "\x89PNG" ||
           head == "GIF8" || head.substr(0, 3) == "ID3" || (b(0) == 0xFF && (b(1) & 0xE0) == 0xE0) ||
           head.substr(0, 3) == "FLV";
}

bool mediaOnly(const std::optional<flashpolicy::PolicyFile>& policy, bool targetOverHttps,
               std::string_view movieHost, bool movieOverHttps) {
    return !(policy && flashpolicy::grantsUrlLoad(*policy, targetOverHttps, movieHost, movieOverHttps));
}

std::string pageHostOfOrigin(std::string_view origin) {
    const std::size_t colon = origin.find("://");
    if (colon == std::string_view::npos || colon == 0) return std::string();
    for (char c : origin.substr(0, colon)) {
        if (!std::isalnum(static_cast<unsigned char>(c)) && c != '+' && c != '-' && c != '.')
            return std::string();
    }
    std::string_view rest = origin.substr(colon + 3);
    rest = rest.substr(0, rest.find_first_of("/?#"));
    if (!rest.empty() && rest.front() == '[') {
        const std::size_t close = rest.find(']');
        if (close == std::string_view::npos) return std::string();
        return lower(rest.substr(1, close - 1));
    }
    return lower(rest.substr(0, rest.find(':')));
}

void LoadMemory::rememberPolicy(const std::string& key,
                                const std::optional<flashpolicy::PolicyFile>& policy) {
    if (policies_.size() >= kMaxRemembered && policies_.count(key) == 0) policies_.clear();
    policies_[key] = policy;
}

void LoadMemory::rememberMovie(const std::string& movie) {
    if (movies_.size() >= kMaxRemembered && movies_.count(movie) == 0) movies_.clear();
    movies_.insert(movie);
}

const std::optional<flashpolicy::PolicyFile>* LoadMemory::policyFor(const std::string& key) const {
    const auto found = policies_.find(key);
    return found != policies_.end() ? &found->second : nullptr;
}

}  // namespace wgs::flashloads
