#include "platform/flash/socket_rules.h"

#include "platform/flash/reach.h"

namespace wgs::socketrules {
namespace {

// About what an answer takes in memory: its entry and its policy's grants.
std::size_t answerBytes(const std::string& address, const std::optional<flashpolicy::PolicyFile>& policy) {
    std::size_t bytes = 128 + address.size();
    if (!policy) return bytes;
    for (const flashpolicy::Grant& grant : policy->grants)
        bytes +=
            sizeof grant + grant.domain.capacity() + grant.ports.capacity() * sizeof(flashpolicy::PortRange);
    return bytes;
}

}  // namespace

std::optional<PolicyAnswers::Answer> PolicyAnswers::find(const std::string& address, int port,
                                                         long long nowMs) const {
    auto found = answers_.find({address, port});
    if (found == answers_.end()) return std::nullopt;
    const Answer& answer = found->second.answer;
    if (!answer.policy && nowMs - answer.atMs > noPolicyMemoryMs_) return std::nullopt;
    return answer;
}

void PolicyAnswers::remember(const std::string& address, int port,
                             std::optional<flashpolicy::PolicyFile> policy, long long nowMs) {
    const std::size_t bytes = answerBytes(address, policy);
    auto known = answers_.find({address, port});
    if (known != answers_.end()) {
        bytes_ -= known->second.bytes;
        answers_.erase(known);
    }
    // One answer larger than the whole memory is not kept: asked again.
    if (bytes > kMaxBytes) return;
    while (!answers_.empty() && (answers_.size() >= kMaxEntries || bytes_ + bytes > kMaxBytes)) {
        auto oldest = answers_.begin();
        for (auto it = answers_.begin(); it != answers_.end(); ++it) {
            if (it->second.answer.atMs < oldest->second.answer.atMs) oldest = it;
        }
        bytes_ -= oldest->second.bytes;
        answers_.erase(oldest);
    }
    answers_.emplace(std::make_pair(address, port), Kept{Answer{std::move(policy), nowMs}, bytes});
    bytes_ += bytes;
}

int portOf(std::string_view text) {
    if (text.empty() || text.size() > 5 || text.front() == '0') return 0;
    int port = 0;
    for (char ch : text) {
        if (ch < '0' || ch > '9') return 0;
        port = port * 10 + (ch - '0');
    }
    return port <= 65535 ? port : 0;
}

bool isSocketHostName(std::string_view host) {
    if (host.empty() || host.size() > 253) return false;
    if (host.front() != '[' && flashreach::parseAddress(host)) return true;
    for (char ch : host) {
        const bool ok = (ch >= 'a' && ch <= 'z') || (ch >= 'A' && ch <= 'Z') || (ch >= '0' && ch <= '9') ||
                        ch == '.' || ch == '-';
        if (!ok) return false;
    }
    return host.front() != '.' && host.front() != '-';
}

bool isOriginText(std::string_view origin) {
    if (origin.empty() || origin.size() > 300) return false;
    for (char ch : origin) {
        if (static_cast<unsigned char>(ch) <= ' ' || static_cast<unsigned char>(ch) >= 0x7F) return false;
    }
    return true;
}

void RememberedPairs::read(std::string_view text) {
    text = text.substr(0, kMaxFileBytes);
    while (!text.empty() && entries_.size() < kMaxEntries) {
        const std::size_t end = text.find('\n');
        const std::string_view line = text.substr(0, end);
        text = end == std::string_view::npos ? std::string_view() : text.substr(end + 1);
        const std::size_t first = line.find(' ');
        const std::size_t last = line.rfind(' ');
        if (first == std::string_view::npos || first == last) continue;
        const std::string_view origin = line.substr(0, first);
        const std::string_view host = line.substr(first + 1, last - first - 1);
        const int port = portOf(line.substr(last + 1));
        if (isOriginText(origin) && isSocketHostName(host) && port != 0)
            entries_.insert({std::string(origin), std::string(host), port});
    }
}

std::vector<std::pair<std::string, int>> RememberedPairs::of(const std::string& origin) const {
    std::vector<std::pair<std::string, int>> pairs;
    for (const auto& [o, host, port] : entries_) {
        if (o == origin) pairs.emplace_back(host, port);
    }
    return pairs;
}

std::string RememberedPairs::add(const std::string& origin, const std::string& host, int port) {
    if (!isOriginText(origin) || !isSocketHostName(host) || port < 1 || port > 65535 ||
        entries_.size() >= kMaxEntries || !entries_.insert({origin, host, port}).second)
        return std::string();
    return origin + " " + host + " " + std::to_string(port) + "\n";
}

}  // namespace wgs::socketrules
