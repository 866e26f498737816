// One HTTP exchange of the route of movies' loads from other hosts
// (webview2_loads.h), made with WinHTTP so that nothing of the user's goes
// with it: a session of its own per exchange, no proxy, and cookies,
// redirects, authentication, keep-alive and automatic logon switched off.
// Addresses with a user name or password are no web addresses here.
//
// Reach (platform/flash_reach.h): an address literal out of reach, or a name
// any of whose addresses is, is refused before anything is sent. WinHTTP
// then resolves the name again itself, so the address it reached is checked
// too, once the answer's head has come and before a byte of its body is
// read: a name whose answer changes in between to an address out of reach
// gets its request sent there, but nothing of the answer read. https
// certificates are checked by WinHTTP against the host's name, as it always
// does.
#pragma once

#include <windows.h>

#include <cstddef>
#include <string>

#include "platform/flash_reach.h"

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

struct FetchRequest {
    WebAddress to;
    std::string method = "GET";
    bool hasBody = false;
    std::string body;
    std::string bodyType;  // one line, or empty
    bool firstBytesOnly = false;
    std::size_t limit = 0;  // the most bytes of body read
    flashreach::Reach page = flashreach::Reach::Public;
};

struct FetchAnswer {
    enum class Outcome { Answered, Unreachable, OutOfReach, TooLarge };
    Outcome outcome = Outcome::Unreachable;
    DWORD status = 0;
    std::string contentType;
    std::string location;
    std::string body;
    std::string address;  // the address connected to, as text
};

// Sends the request and reads the answer, on the calling thread.
FetchAnswer fetchOnce(const FetchRequest& request);

}  // namespace wgs::win32
