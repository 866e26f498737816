// One HTTP exchange of the route of movies' loads from other hosts
// (webview2_loads.h), made with WinHTTP so that nothing of the user's goes
// with it: a session of its own per exchange, no proxy, and cookies,
// redirects, authentication, keep-alive and automatic logon switched off.
// Addresses with a user name or password are no web addresses here.
//
// Reach (platform/flash/reach.h): an address literal out of reach, or a name
// any of whose addresses is, is refused before anything is sent. A name is
// resolved once (resolveHost), and an http request goes to the address that
// was checked, with the name in its Host header: a name whose answer changes
// in between (a rebinding to the loopback) gets nothing sent where it now
// leads. An https request goes by name, since its certificate is checked
// against the name and the name goes in the handshake: an address the name
// was rebound to cannot show a valid certificate for it, and the handshake
// fails before a byte of the request is sent. The address WinHTTP reached is
// checked all the same, once the answer's head has come and before a byte
// of its body is read.
#pragma once

#include <windows.h>

#include <atomic>
#include <chrono>
#include <cstddef>
#include <string>
#include <string_view>

#include "platform/flash/load_bounds.h"
#include "platform/flash/reach.h"

namespace wgs::win32 {

// An http or https address: its parts as the exchange uses them.
struct WebAddress {
    bool https = false;
    std::string host;  // lower case; an IPv6 address without its brackets
    int port = 0;
    std::string path;  // path and query, never empty, no fragment
    std::string text;  // the whole address as it was given
};

// False for anything but an http or https address with a host, and for one
// naming a user or a password.
bool parseWebAddress(const std::string& text, WebAddress& out);
// "scheme://host:port", the port always written.
std::string originOf(const WebAddress& address);
// A redirect's Location, which may be relative, as an address of its own.
std::string resolveLocation(const WebAddress& base, const std::string& location);

// The bytes of request and answer bodies the route holds at once, across the
// process (platform/flash/load_bounds.h). A page may start loads without end,
// each with a body of up to flashloads::kMaxPostBytes and an answer of up to
// kMaxLoadBytes; in a 32-bit process their sum would run out of memory and
// end the program. A load that would pass this is refused instead. WinHTTP
// is never asked to inflate an answer, so the bytes counted are the bytes
// held.
inline const std::size_t kMaxHeldBodyBytes = flashloads::RouteLimits().heldBytes;

// A share of that budget (flashloads::routeBytes()), given back when it goes;
// moved with the bytes.
class HeldBytes {
public:
    HeldBytes() = default;
    HeldBytes(HeldBytes&& other) noexcept : bytes_(other.bytes_) { other.bytes_ = 0; }
    HeldBytes& operator=(HeldBytes&& other) noexcept;
    HeldBytes(const HeldBytes&) = delete;
    HeldBytes& operator=(const HeldBytes&) = delete;
    ~HeldBytes() { release(); }
    // Takes `more` bytes of the budget; false, taking nothing, where the
    // budget would be passed.
    bool add(std::size_t more);
    void release();
    std::size_t size() const { return bytes_; }

private:
    std::size_t bytes_ = 0;
};

// The most bytes of bodies ever held at once, for tests.
std::size_t mostBodyBytesHeld();

// The time of one load of the route, every exchange of it included, and
// whether its page has gone: each exchange waits for the server at most the
// idle limit or what is left of the load's whole time, and none starts or
// reads on once the load is over.
struct LoadClock {
    ULONGLONG started = 0;  // GetTickCount64() when the load began
    flashloads::RouteLimits limits;
    const std::atomic<bool>* ended = nullptr;  // set from the view's thread when its page goes

    // How long the next step may wait for the server; 0 once the load is over.
    DWORD nextWaitMs() const;
    bool pageGone() const { return ended != nullptr && ended->load(); }
};

struct FetchRequest {
    WebAddress to;
    // The address the host was resolved to (resolveHost); empty: resolved
    // by the exchange itself. Used for http only.
    std::string address;
    std::string method = "GET";
    bool hasBody = false;
    std::string_view body;  // not owned: held by the caller for the exchange
    std::string bodyType;   // one line, or empty
    bool firstBytesOnly = false;
    std::size_t limit = 0;  // the most bytes of body read
    flashreach::Reach page = flashreach::Reach::Public;
    const LoadClock* clock = nullptr;  // none: each step waits 30 s at most
};

struct FetchAnswer {
    // Busy: the answer would pass the bytes the route may hold at once.
    // Expired: the load's time was up; PageGone: its page went.
    enum class Outcome { Answered, Unreachable, OutOfReach, TooLarge, Busy, Expired, PageGone };
    Outcome outcome = Outcome::Unreachable;
    DWORD status = 0;
    std::string contentType;
    std::string location;
    std::string body;
    HeldBytes held;       // the body's share of the budget
    std::string address;  // the address connected to, as text
};

// Where a host leads: Answered with the one address to connect to (as text,
// an IPv6 address without brackets), OutOfReach, or Unreachable where the
// name has no address.
struct ResolvedHost {
    FetchAnswer::Outcome outcome = FetchAnswer::Outcome::Unreachable;
    std::string address;
};

// Resolves `host` once: an address literal is itself; a name is refused
// where any of its addresses is out of the page's reach, and otherwise leads
// to its first IPv4 address, or its first IPv6 one where it has none.
ResolvedHost resolveHost(const std::string& host, flashreach::Reach page);

// Sends the request and reads the answer, on the calling thread.
FetchAnswer fetchOnce(const FetchRequest& request);

}  // namespace wgs::win32
