// What both programs' socket bridges for Flash movies share, apart from the
// system calls: how a bridge tells the page why it closed a WebSocket, how
// many connections and pairs a page may hold, which host names a page may
// hand it, and the file of granted pairs remembered per game.
#pragma once

#include <cstddef>
#include <set>
#include <string>
#include <string_view>
#include <tuple>
#include <utility>
#include <vector>

namespace wgs::socketrules {

// Why a bridge closed a WebSocket before its TCP connection was up.
enum BridgeCloseCode : int {
    kCloseRefused = 4403,      // no policy granted it, or the address is out of the page's reach
    kCloseUnresolved = 4404,   // the name does not resolve
    kCloseUnreachable = 4502,  // the host refused the connection or cannot be reached
    kCloseTimedOut = 4504,     // no connection within the time
    kCloseProtocol = 4400,     // data before the connection was up
};

// Connections a page may hold at once.
inline constexpr int kMaxConnectionsPerPage = 16;
// Host and port pairs listed for one view: a page that makes up names gets
// no more policy questions asked and reloads made for it than this.
inline constexpr std::size_t kMaxPairsPerView = 64;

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
