#include "platform/flash/policy.h"

#include <algorithm>
#include <cctype>
#include <utility>

namespace wgs::flashpolicy {

namespace {

char lower(char c) {
    return static_cast<char>(std::tolower(static_cast<unsigned char>(c)));
}

std::string lowered(std::string_view s) {
    std::string out(s);
    std::transform(out.begin(), out.end(), out.begin(), lower);
    return out;
}

bool isSpace(char c) {
    return c == ' ' || c == '\t' || c == '\r' || c == '\n';
}

std::string_view trimmed(std::string_view s) {
    while (!s.empty() && isSpace(s.front())) s.remove_prefix(1);
    while (!s.empty() && isSpace(s.back())) s.remove_suffix(1);
    return s;
}

bool isNameChar(char c) {
    return std::isalnum(static_cast<unsigned char>(c)) || c == '-' || c == '_' || c == ':' || c == '.';
}

// An IPv4 dotted quad or an IPv6 literal: such a host matches only itself
// (or "*"), since Flash Player never resolved names to compare them.
bool isIpLiteral(std::string_view host) {
    if (host.find(':') != std::string_view::npos) return true;
    int parts = 0;
    std::size_t digits = 0;
    for (const char c : host) {
        if (c == '.') {
            if (digits == 0) return false;
            ++parts;
            digits = 0;
        } else if (std::isdigit(static_cast<unsigned char>(c))) {
            if (++digits > 3) return false;
        } else {
            return false;
        }
    }
    return digits > 0 && parts == 3;
}

std::string_view withoutBrackets(std::string_view host) {
    if (host.size() >= 2 && host.front() == '[' && host.back() == ']') return host.substr(1, host.size() - 2);
    return host;
}

// Decodes the five predefined entities and numeric references to ASCII; any
// other reference stays as written, which can only make a value match less.
std::string decodeEntities(std::string_view v) {
    std::string out;
    for (std::size_t i = 0; i < v.size(); ++i) {
        if (v[i] != '&') {
            out += v[i];
            continue;
        }
        const std::size_t end = v.find(';', i);
        if (end == std::string_view::npos || end - i > 8) {
            out += v[i];
            continue;
        }
        const std::string_view name = v.substr(i + 1, end - i - 1);
        char c = 0;
        if (name == "amp")
            c = '&';
        else if (name == "lt")
            c = '<';
        else if (name == "gt")
            c = '>';
        else if (name == "quot")
            c = '"';
        else if (name == "apos")
            c = '\'';
        else if (name.size() >= 2 && name[0] == '#') {
            long code = 0;
            const bool hex = name[1] == 'x' || name[1] == 'X';
            const std::string_view digits = name.substr(hex ? 2 : 1);
            bool ok = !digits.empty();
            for (const char d : digits) {
                const int value = std::isdigit(static_cast<unsigned char>(d))           ? d - '0'
                                  : hex && std::isxdigit(static_cast<unsigned char>(d)) ? lower(d) - 'a' + 10
                                                                                        : -1;
                if (value < 0) ok = false;
                if (ok) code = code * (hex ? 16 : 10) + value;
                if (code > 0x7f) ok = false;
            }
            if (ok && code > 0) c = static_cast<char>(code);
        }
        if (c == 0) {
            out += v[i];
            continue;
        }
        out += c;
        i = end;
    }
    return out;
}

struct Element {
    std::string name;
    std::vector<std::pair<std::string, std::string>> attributes;
    bool selfClosing = false;
    bool closing = false;
};

// A small reader for the subset of XML that policy files use: declarations,
// comments, a DOCTYPE, elements with quoted attributes, and text, which is
// ignored. Anything unterminated or unbalanced is not a policy.
class Reader {
public:
    explicit Reader(std::string_view text) : s_(text) {}

    // The next markup item; false at the end. `ok()` tells an error from the end.
    bool next(Element& element) {
        for (;;) {
            const std::size_t open = s_.find('<', pos_);
            if (open == std::string_view::npos) return false;
            pos_ = open;
            if (startsWith("<!--")) {
                if (!skipPast("-->")) return fail();
            } else if (startsWith("<?")) {
                if (!skipPast("?>")) return fail();
            } else if (startsWith("<![CDATA[")) {
                if (!skipPast("]]>")) return fail();
            } else if (startsWith("<!")) {
                if (!skipDeclaration()) return fail();
            } else {
                return readTag(element) || fail();
            }
        }
    }

    bool ok() const { return ok_; }

private:
    bool startsWith(std::string_view prefix) const { return s_.substr(pos_, prefix.size()) == prefix; }

    bool skipPast(std::string_view end) {
        const std::size_t at = s_.find(end, pos_);
        if (at == std::string_view::npos) return false;
        pos_ = at + end.size();
        return true;
    }

    // <!DOCTYPE ...> with an optional [internal subset].
    bool skipDeclaration() {
        int brackets = 0;
        for (std::size_t i = pos_ + 2; i < s_.size(); ++i) {
            const char c = s_[i];
            if (c == '[')
                ++brackets;
            else if (c == ']')
                --brackets;
            else if (c == '>' && brackets <= 0) {
                pos_ = i + 1;
                return true;
            }
        }
        return false;
    }

    bool readTag(Element& e) {
        e = Element{};
        std::size_t i = pos_ + 1;
        if (i < s_.size() && s_[i] == '/') {
            e.closing = true;
            ++i;
        }
        const std::size_t nameStart = i;
        while (i < s_.size() && isNameChar(s_[i])) ++i;
        if (i == nameStart) return false;
        e.name = lowered(s_.substr(nameStart, i - nameStart));
        for (;;) {
            while (i < s_.size() && isSpace(s_[i])) ++i;
            if (i >= s_.size()) return false;
            if (s_[i] == '>') {
                pos_ = i + 1;
                return true;
            }
            if (s_[i] == '/' && !e.closing) {
                if (i + 1 >= s_.size() || s_[i + 1] != '>') return false;
                e.selfClosing = true;
                pos_ = i + 2;
                return true;
            }
            if (e.closing) return false;
            const std::size_t attrStart = i;
            while (i < s_.size() && isNameChar(s_[i])) ++i;
            if (i == attrStart) return false;
            std::string name = lowered(s_.substr(attrStart, i - attrStart));
            while (i < s_.size() && isSpace(s_[i])) ++i;
            if (i >= s_.size() || s_[i] != '=') return false;
            ++i;
            while (i < s_.size() && isSpace(s_[i])) ++i;
            if (i >= s_.size() || (s_[i] != '"' && s_[i] != '\'')) return false;
            const char quote = s_[i++];
            const std::size_t valueEnd = s_.find(quote, i);
            if (valueEnd == std::string_view::npos) return false;
            const std::string_view raw = s_.substr(i, valueEnd - i);
            if (raw.find('<') != std::string_view::npos) return false;
            e.attributes.emplace_back(std::move(name), decodeEntities(raw));
            i = valueEnd + 1;
        }
    }

    bool fail() {
        ok_ = false;
        return false;
    }

    std::string_view s_;
    std::size_t pos_ = 0;
    bool ok_ = true;
};

const std::string* attribute(const Element& e, std::string_view name) {
    for (const auto& [key, value] : e.attributes)
        if (key == name) return &value;
    return nullptr;
}

bool parseNumber(std::string_view s, int& out) {
    s = trimmed(s);
    if (s.empty() || s.size() > 5) return false;
    int value = 0;
    for (const char c : s) {
        if (!std::isdigit(static_cast<unsigned char>(c))) return false;
        value = value * 10 + (c - '0');
    }
    if (value < 1 || value > 65535) return false;
    out = value;
    return true;
}

MetaPolicy metaFrom(std::string_view value) {
    const std::string v = lowered(trimmed(value));
    if (v == "all") return MetaPolicy::All;
    if (v == "master-only") return MetaPolicy::MasterOnly;
    if (v == "by-content-type") return MetaPolicy::ByContentType;
    if (v == "by-ftp-filename") return MetaPolicy::ByFtpFilename;
    if (v == "none") return MetaPolicy::None;
    return MetaPolicy::Unknown;
}

}  // namespace

std::optional<std::vector<PortRange>> parsePorts(std::string_view toPorts, bool& any) {
    any = false;
    std::vector<PortRange> ranges;
    toPorts = trimmed(toPorts);
    if (toPorts == "*") {
        any = true;
        return ranges;
    }
    while (true) {
        const std::size_t comma = toPorts.find(',');
        const std::string_view item = trimmed(toPorts.substr(0, comma));
        const std::size_t dash = item.find('-');
        PortRange range;
        if (dash == std::string_view::npos) {
            if (!parseNumber(item, range.first)) return std::nullopt;
            range.last = range.first;
        } else if (!parseNumber(item.substr(0, dash), range.first) ||
                   !parseNumber(item.substr(dash + 1), range.last) || range.first > range.last) {
            return std::nullopt;
        }
        ranges.push_back(range);
        if (comma == std::string_view::npos) break;
        toPorts.remove_prefix(comma + 1);
    }
    return ranges;
}

std::optional<PolicyFile> parsePolicy(std::string_view bytes) {
    // A socket server ends its policy with a zero byte.
    const std::size_t zero = bytes.find('\0');
    if (zero != std::string_view::npos) bytes = bytes.substr(0, zero);
    if (bytes.size() > kMaxPolicyBytes) return std::nullopt;
    if (bytes.substr(0, 3) == "\xEF\xBB\xBF") bytes.remove_prefix(3);

    Reader reader(bytes);
    PolicyFile policy;
    std::vector<std::string> open;
    bool sawRoot = false;
    Element e;
    while (reader.next(e)) {
        if (e.closing) {
            if (open.empty() || open.back() != e.name) return std::nullopt;
            open.pop_back();
            continue;
        }
        if (open.empty()) {
            // One root, and it is the policy's.
            if (sawRoot || e.name != "cross-domain-policy") return std::nullopt;
            sawRoot = true;
        } else if (open.size() == 1) {
            if (e.name == "allow-access-from") {
                Grant grant;
                if (const std::string* domain = attribute(e, "domain"))
                    grant.domain = lowered(trimmed(*domain));
                if (const std::string* ports = attribute(e, "to-ports")) {
                    bool any = false;
                    if (auto ranges = parsePorts(*ports, any)) {
                        grant.anyPort = any;
                        grant.ports = std::move(*ranges);
                    }
                }
                if (const std::string* secure = attribute(e, "secure"))
                    grant.secure = lowered(trimmed(*secure)) != "false";
                policy.grants.push_back(std::move(grant));
            } else if (e.name == "site-control") {
                if (const std::string* meta = attribute(e, "permitted-cross-domain-policies"))
                    policy.meta = metaFrom(*meta);
            }
        }
        if (!e.selfClosing) open.push_back(e.name);
    }
    if (!reader.ok() || !sawRoot || !open.empty()) return std::nullopt;
    return policy;
}

bool domainMatches(std::string_view pattern, std::string_view movieHost) {
    const std::string p = lowered(withoutBrackets(trimmed(pattern)));
    const std::string host = lowered(withoutBrackets(movieHost));
    if (p.empty() || host.empty()) return false;
    if (p == "*") return true;
    if (p.size() > 2 && p[0] == '*' && p[1] == '.') {
        const std::string_view suffix = std::string_view(p).substr(2);
        if (suffix.find('*') != std::string_view::npos || isIpLiteral(host)) return false;
        if (host == suffix) return true;
        return host.size() > suffix.size() + 1 &&
               host.compare(host.size() - suffix.size(), suffix.size(), suffix) == 0 &&
               host[host.size() - suffix.size() - 1] == '.';
    }
    if (p.find('*') != std::string::npos) return false;
    return p == host;
}

bool grantsSocket(const PolicyFile& policy, int policyPort, std::string_view movieHost, int port) {
    if (policy.meta == MetaPolicy::None) return false;
    if (port < 1 || port > 65535) return false;
    // A server above 1024 may be any user's; it cannot speak for the
    // system's ports.
    if (policyPort >= 1024 && port < 1024) return false;
    for (const Grant& grant : policy.grants) {
        if (!domainMatches(grant.domain, movieHost)) continue;
        if (grant.anyPort) return true;
        for (const PortRange& range : grant.ports)
            if (port >= range.first && port <= range.last) return true;
    }
    return false;
}

bool grantsUrlLoad(const PolicyFile& policy, bool policyOverHttps, std::string_view movieHost,
                   bool movieOverHttps) {
    if (policy.meta == MetaPolicy::None) return false;
    for (const Grant& grant : policy.grants) {
        if (!domainMatches(grant.domain, movieHost)) continue;
        // Data served over https reaches a movie that came over plain http
        // only where the server says so.
        if (policyOverHttps && !movieOverHttps && grant.secure) continue;
        return true;
    }
    return false;
}

SocketPermission::SocketPermission(std::string movieHost, int port)
    : movieHost_(std::move(movieHost)), port_(port) {
    if (port_ < 1 || port_ > 65535) next_ = Next::Refuse;
}

void SocketPermission::masterAnswered(const std::optional<PolicyFile>& policy) {
    if (next_ != Next::AskMaster) return;
    if (!policy) {
        // No master: the target port may still answer for itself (there
        // is nothing more to ask when the target is the master's port).
        next_ = port_ == kMasterPolicyPort ? Next::Refuse : Next::AskTargetPort;
        return;
    }
    if (grantsSocket(*policy, kMasterPolicyPort, movieHost_, port_)) {
        next_ = Next::Connect;
        return;
    }
    // Sockets default to letting every port serve a policy; a master that
    // restricts that, or says something we do not know, speaks alone.
    const bool othersAllowed = policy->meta == MetaPolicy::Unspecified || policy->meta == MetaPolicy::All;
    next_ = othersAllowed && port_ != kMasterPolicyPort ? Next::AskTargetPort : Next::Refuse;
}

void SocketPermission::targetAnswered(const std::optional<PolicyFile>& policy) {
    if (next_ != Next::AskTargetPort) return;
    next_ = policy && grantsSocket(*policy, port_, movieHost_, port_) ? Next::Connect : Next::Refuse;
}

}  // namespace wgs::flashpolicy
