// What both programs' socket bridges for Flash movies share, apart from the
// system calls: how a bridge tells the page why it closed a WebSocket, every
// bound on what a page may make a bridge hold, which host names a page may
// hand it, what the hosts answered to policy questions, and the file of
// granted pairs remembered per game.
//
// A movie's wish for a pair nobody listed reaches a bridge the same way on
// both programs: the frame script opens a WebSocket to the view's address on
// the bridge with "?want&host=H&port=P". The engine writes that request's
// Origin, so a page can lie about what it wants but never about who it is;
// the bridge decides the pair as it would a connection, without connecting.
#pragma once

#include <cstddef>
#include <map>
#include <optional>
#include <set>
#include <string>
#include <string_view>
#include <tuple>
#include <utility>
#include <vector>

#include "platform/flash/policy.h"

namespace wgs::socketrules {

// Why a bridge closed a WebSocket before its TCP connection was up.
enum BridgeCloseCode : int {
    kCloseRefused = 4403,      // no policy granted it, or the address is out of the page's reach
    kCloseUnresolved = 4404,   // the name does not resolve
    kCloseUnreachable = 4502,  // the host refused the connection or cannot be reached
    kCloseTimedOut = 4504,     // no connection within the time
    kCloseProtocol = 4400,     // data before the connection was up
};

// Connections a page may hold at once, its wishes being decided included:
// a page that makes up wishes has no more questions asked at once than this.
inline constexpr int kMaxConnectionsPerPage = 16;
// Host and port pairs listed for one view: a page that makes up names gets
// no more reloads made and lines remembered for it than this.
inline constexpr std::size_t kMaxPairsPerView = 64;
// The largest message a page may send through a connection (one write of a
// movie travels as one message). Games write a few kilobytes at once; the
// reader of a message may hold it several times over, for every connection.
inline constexpr std::size_t kMaxMessageBytes = 1024 * 1024;
// The page's bytes a connection holds while the server is slow to take them;
// beyond this the connection ends (1009) rather than the program growing.
inline constexpr std::size_t kMaxHeldBytesPerConnection = 4 * kMaxMessageBytes;

// The port a page or a remembered line writes: one to five digits without a
// leading zero, 1 to 65535, as the program writes ports; 0 for anything else,
// so that one port has one text and a pair one spelling.
int portOf(std::string_view text);

// Whether a host name given by a page is one a bridge takes: letters,
// digits, dots and dashes, or an IP address (IPv6 without brackets or zone);
// at most 253 characters.
bool isSocketHostName(std::string_view host);

// Whether an origin may be written as the first field of a remembered line:
// printable, no space, at most 300 characters.
bool isOriginText(std::string_view origin);

// The granted pairs of every game, one line each, "origin host port": the
// file only ever grows by whole lines, and lines that cannot be read are
// skipped. The backend reads and appends the file; this holds what it says.
// The answers of hosts to policy questions, per address and policy port, for
// the program's run: a policy is kept, no policy (no answer, or bytes that
// are none) only for a while, so that a server that was down is asked again.
// Bounded in number and in the memory the policies take: a page that makes
// up addresses and ports, or servers that answer with large policies, push
// out the oldest answers, which are then simply asked again.
class PolicyAnswers {
public:
    static constexpr std::size_t kMaxEntries = 4096;
    static constexpr std::size_t kMaxBytes = 8 * 1024 * 1024;

    struct Answer {
        std::optional<flashpolicy::PolicyFile> policy;  // nothing: none, or not a policy
        long long atMs = 0;                             // of a monotonic clock
    };

    explicit PolicyAnswers(long long noPolicyMemoryMs) : noPolicyMemoryMs_(noPolicyMemoryMs) {}
    // The answer `port` of `address` gave, where it still counts at `nowMs`.
    std::optional<Answer> find(const std::string& address, int port, long long nowMs) const;
    void remember(const std::string& address, int port, std::optional<flashpolicy::PolicyFile> policy,
                  long long nowMs);
    std::size_t size() const { return answers_.size(); }
    // About what the kept policies take in memory.
    std::size_t bytes() const { return bytes_; }

private:
    struct Kept {
        Answer answer;
        std::size_t bytes = 0;
    };
    long long noPolicyMemoryMs_;
    std::map<std::pair<std::string, int>, Kept> answers_;
    std::size_t bytes_ = 0;
};

class RememberedPairs {
public:
    static constexpr std::size_t kMaxEntries = 4096;
    // A file grown by hand is read no further than this.
    static constexpr std::size_t kMaxFileBytes = kMaxEntries * 600;

    // Takes the lines of the file's text that can be read.
    void read(std::string_view text);
    std::vector<std::pair<std::string, int>> of(const std::string& origin) const;
    // The line to append for a newly granted pair; empty where nothing is to
    // be written (known already, no origin to write, or the file is full).
    std::string add(const std::string& origin, const std::string& host, int port);

private:
    std::set<std::tuple<std::string, std::string, int>> entries_;
};

}  // namespace wgs::socketrules
