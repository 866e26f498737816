// How far a movie's network traffic may go through the program, by where the
// page holding it came from. The program fetches on a movie's behalf what the
// emulator in the page cannot (other hosts' data without CORS headers, TCP
// sockets); a script of the page can find and use that route as well, so the
// route must never reach what a server on the internet could not reach for
// itself: the user's loopback and private network stay out of reach of a page
// from the internet.
//
// The rule: a page whose host is written as a loopback address or is
// "localhost" (or a name under .localhost) may reach loopback and private
// addresses; a page whose host is written as a private address may reach
// private addresses; a page from any other host (a name, or a public
// address) reaches public addresses only. A page's host name is never
// resolved for this: what a name resolves to is the name's owner's choice, and
// a hostile one would answer with a private address to open the network.
// Targets are judged by the one address the program resolved and then
// connects to.
#pragma once

#include <cstddef>
#include <optional>
#include <string_view>
#include <vector>

namespace wgs::flashreach {

enum class Reach { Public, Private, Loopback };

// An address's bytes, 4 (IPv4) or 16 (IPv6); nothing else is an address.
using AddressBytes = std::vector<unsigned char>;

// The address written in `text` ("10.0.0.7", "::1", "[::1]" as URLs write
// it), or nothing where the text is not an address literal.
std::optional<AddressBytes> parseAddress(std::string_view text);

// Where an address lies: loopback (127/8, ::1, and the unspecified addresses,
// which reach the machine itself); private: every block of IANA's
// special-purpose registries that is not globally reachable (10/8,
// 172.16/12, 192.168/16, 169.254/16, 100.64/10, 0/8, 198.18/15, the
// documentation blocks, 240/4, fc00::/7, fe80::/10, 2001::/23 ...),
// multicast, and IPv6 space not given out for unicast; or public. An
// address that carries an IPv4 address (mapped ::ffff:0:0/96, compatible
// ::/96, NAT64 64:ff9b::/96 and 64:ff9b:1::/48, 6to4 2002::/16, Teredo
// 2001::/32) goes where that address goes and is judged by it, a prefix of
// the local network never better than private.
Reach addressReach(const AddressBytes& address);

// How far a page from `host` (as its address writes it) may reach.
Reach pageReach(std::string_view host);

// Whether a page of reach `page` may reach an address of reach `target`.
bool mayReach(Reach page, Reach target);

}  // namespace wgs::flashreach
