// Flash Player's cross-domain policy files, as the program applies them on a
// movie's behalf: what a movie may connect to with a socket, and which other
// hosts' data it may read. A policy file comes from a server the movie names,
// so everything here treats its bytes as hostile.
//
// The rules follow Flash Player's published behaviour:
//  - a policy is a <cross-domain-policy> root whose <allow-access-from>
//    children each name a domain ("*", "*.example.com", a name, an IP) and,
//    for sockets, the ports granted in to-ports ("*", "507", "516-523", lists);
//  - "*.example.com" also matches example.com itself; wildcards never match
//    an IP address, and a name never matches a movie loaded by IP;
//  - a socket policy served from a port at or above 1024 grants no port below
//    1024;
//  - sockets: the master policy (port 843) is asked first, then the target
//    port itself, unless the master's site-control forbids other policies;
//  - URL loads: the host's /crossdomain.xml; a policy fetched over https
//    grants a movie from plain http only where its entry says secure="false".
#pragma once

#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace wgs::flashpolicy {

// Larger answers are not policies: nothing legitimate comes close, and the
// reader never holds more than this of a hostile server's bytes.
constexpr std::size_t kMaxPolicyBytes = 64 * 1024;
// The port of a host's socket master policy.
constexpr int kMasterPolicyPort = 843;

struct PortRange {
    int first = 0;
    int last = 0;
};

// One <allow-access-from>.
struct Grant {
    std::string domain;            // lower case, as the policy wrote it
    bool anyPort = false;          // to-ports="*"
    std::vector<PortRange> ports;  // empty where to-ports is missing or invalid
    bool secure = true;            // secure="false" opens an https policy to http movies
};

// <site-control permitted-cross-domain-policies="...">.
enum class MetaPolicy { Unspecified, All, MasterOnly, ByContentType, ByFtpFilename, None, Unknown };

struct PolicyFile {
    std::vector<Grant> grants;
    MetaPolicy meta = MetaPolicy::Unspecified;
};

// The policy in `bytes` (a socket answer may end with its zero byte), or
// nothing where the bytes are not a well-formed policy file.
std::optional<PolicyFile> parsePolicy(std::string_view bytes);

// Whether a policy's domain entry covers a movie loaded from `movieHost`.
bool domainMatches(std::string_view pattern, std::string_view movieHost);

// The ports of a to-ports attribute; nothing where any part of it is invalid.
std::optional<std::vector<PortRange>> parsePorts(std::string_view toPorts, bool& any);

// Whether `policy`, served from `policyPort` of the target host, lets a movie
// from `movieHost` open a socket to `port` of that host.
bool grantsSocket(const PolicyFile& policy, int policyPort, std::string_view movieHost, int port);

// Whether a host's /crossdomain.xml, fetched over https or not, lets a movie
// from `movieHost` (itself loaded over https or not) read that host's data.
bool grantsUrlLoad(const PolicyFile& policy, bool policyOverHttps, std::string_view movieHost,
                   bool movieOverHttps);

// The questions asked before one socket connection, in order. The caller asks
// where `next()` says, reports each answer (nothing: no answer, a timeout, or
// bytes that are not a policy) and connects only on Connect.
class SocketPermission {
public:
    enum class Next { AskMaster, AskTargetPort, Connect, Refuse };

    SocketPermission(std::string movieHost, int port);

    Next next() const { return next_; }
    void masterAnswered(const std::optional<PolicyFile>& policy);
    void targetAnswered(const std::optional<PolicyFile>& policy);

private:
    std::string movieHost_;
    int port_;
    Next next_ = Next::AskMaster;
};

}  // namespace wgs::flashpolicy
