#include "platform/flash/socket_pairs.h"

namespace wgs::flash {

std::string pageOrigin(std::string_view address) {
    const std::size_t separator = address.find("://");
    if (separator == std::string_view::npos) return std::string();
    std::string origin;
    for (std::size_t i = 0; i < address.size(); ++i) {
        const char ch = address[i];
        if (i > separator + 2 && (ch == '/' || ch == '?' || ch == '#')) break;
        origin += ch >= 'A' && ch <= 'Z' ? static_cast<char>(ch - 'A' + 'a') : ch;
    }
    if (origin.rfind("http://", 0) != 0 && origin.rfind("https://", 0) != 0) return std::string();
    // No user's name or password in a game's name, and a host after the scheme.
    if (origin.find('@') != std::string::npos || origin.size() == origin.find("://") + 3 ||
        !socketrules::isOriginText(origin))
        return std::string();
    return origin;
}

SocketPairs::Change SocketPairs::gameComing(std::string_view address) {
    Change change;
    const std::string origin = pageOrigin(address);
    if (origin == origin_) return change;
    origin_ = origin;
    for (const auto& key : remembered_.of(origin)) {
        if (pairs_.size() >= kMaxPairs) break;
        // Granted on an earlier run: listed from the first load, no reload.
        if (pairs_.emplace(key, Pair{true}).second) change.relist = true;
    }
    return change;
}

SocketPairs::Change SocketPairs::pageStarting(std::string_view address) {
    leaving_ = true;
    Change change = gameComing(address);
    change.endConnections = true;
    return change;
}

SocketPairs::Change SocketPairs::pageCommitted() {
    leaving_ = false;
    Change change;
    change.endConnections = true;
    return change;
}

SocketPairs::Change SocketPairs::granted(const std::string& host, int port) {
    Change change;
    // The host goes into the frame script's source: only plain names and
    // addresses are taken.
    if (leaving_ || !socketrules::isSocketHostName(host) || port < 1 || port > 65535) return change;
    auto found = pairs_.find({host, port});
    if (found == pairs_.end()) {
        if (pairs_.size() >= kMaxPairs) return change;
        found = pairs_.emplace(std::make_pair(host, port), Pair{}).first;
        change.remember = remembered_.add(origin_, host, port);
        change.relist = true;
    }
    // The page's movies see a new pair only in a new document: one reload
    // per pair, never more.
    if (!found->second.reloaded) {
        found->second.reloaded = true;
        change.relist = true;
        change.reload = true;
    }
    return change;
}

std::string SocketPairs::pairs() const {
    std::string text;
    for (const auto& [key, pair] : pairs_) {
        if (!text.empty()) text += ";";
        text += key.first + " " + std::to_string(key.second);
    }
    return text;
}

}  // namespace wgs::flash
