// What the socket bridge (flash_sockets.h) asks the network for a movie's
// connection, on Winsock: a name's addresses, a host's socket policy (asked
// as Flash Player asked it, "<policy-file-request/>" and a zero byte, the
// answer read up to its zero byte within its own time), and the connection
// itself. Which address, which port, when, and what an answer grants are
// decided by the Flash core (platform/flash/socket_admission.h).
//
// Everything here blocks the calling thread (one of the bridge's own, never
// the window thread); every wait is cut into short slices between which the
// caller's `stop` is asked, so that a connection ends soon after its page or
// the program does.
#pragma once

#include <cstdint>
#include <functional>
#include <optional>
#include <string>
#include <vector>

#include "platform/flash/policy.h"
#include "platform/flash/reach.h"

namespace wgs::win32::flashsockets {

// True when the waiting should end (the connection, its page or the bridge
// is gone).
using Stop = std::function<bool()>;

// One address of a name, as resolved: what is checked is what is connected.
struct Address {
    int family = 0;                   // AF_INET or AF_INET6
    flashreach::AddressBytes bytes;   // 4 or 16
    unsigned char sockaddr[28] = {};  // the system's form, port 0
    int sockaddrLength = 0;
};

// The IPv4 and IPv6 addresses of a name's lookup, in the system's order;
// none where it does not resolve. Needs Winsock started.
std::vector<Address> resolveAll(const std::string& host);

// A connected socket (as an integer, the system's SOCKET) to `port` of
// `address`, made within `timeoutMs`; -1 where it cannot be made in time or
// `stop` says so. `timedOut` tells the two failures apart.
std::intptr_t connectWithin(const Address& address, int port, int timeoutMs, const Stop& stop,
                            bool& timedOut);

// The socket policy `port` of `address` answers with: whatever it sent up to
// its zero byte or the end of the connection, at most kMaxPolicyBytes, within
// `timeoutMs`; nothing when it does not answer in time or the bytes are no
// policy.
std::optional<flashpolicy::PolicyFile> fetchSocketPolicy(const Address& address, int port, int timeoutMs,
                                                         const Stop& stop);

}  // namespace wgs::win32::flashsockets
