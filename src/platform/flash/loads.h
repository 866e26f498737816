// The route of a movie's loads from other hosts, in the parts that hold on
// every system: what the route's address names, which bytes are a movie's or
// a medium's, what another origin's crossdomain.xml leaves the movie, the
// limits, and the memory of what loads learnt. The backends fetch; the rules
// they fetch under (who may ask, what is sent, where it may go) are written
// out in gtk/flash/movie_loads.h and hold for the Windows program too.
#pragma once

#include <cstddef>
#include <map>
#include <optional>
#include <set>
#include <string>
#include <string_view>

#include "platform/flash/policy.h"

namespace wgs::flashloads {

// Larger answers are refused: a movie of Flash's time stays far below.
inline constexpr std::size_t kMaxLoadBytes = 64 * 1024 * 1024;
// Larger bodies of a movie's POST are refused.
inline constexpr std::size_t kMaxPostBytes = 16 * 1024 * 1024;
// Redirects followed for one load; each is a load of its own.
inline constexpr int kMaxRedirects = 5;

// What a route's address names: <prefix><the movie's address, escaped>/<the
// address to load, as the emulator wrote it>. Both as text; the backend
// parses them as web addresses.
struct RouteAddresses {
    std::string movie;
    std::string target;
};
// Nothing where `uri` does not start with `prefix`, has no slash after the
// movie, or the movie's escapes are broken or hide a zero byte.
std::optional<RouteAddresses> parseRoute(std::string_view uri, std::string_view prefix);

// Whether bytes begin as a movie does: uncompressed, zlib or LZMA.
bool isMovie(std::string_view bytes);
// Whether bytes begin as a movie, an image, a sound or a video of Flash's
// does: SWF, JPEG, PNG, GIF, MP3 (a tag or a frame), FLV.
bool isMedia(std::string_view bytes);

// Whether an origin's data reaches the movie as media only: no policy (or
// none granting the movie's host) lets it read that origin's bytes. Flash
// Player showed another host's movies and images and played its sounds and
// videos without a policy (only reading their bytes needed one); text, XML,
// variables and other data it refused.
bool mediaOnly(const std::optional<flashpolicy::PolicyFile>& policy, bool targetOverHttps,
               std::string_view movieHost, bool movieOverHttps);

// The host of the page that asked, from the request's Origin header, lower
// case, an IPv6 address without its brackets; empty for an opaque origin
// ("null", a sandboxed frame) or anything that is no origin, which the reach
// rule takes for a page from the internet.
std::string pageHostOfOrigin(std::string_view origin);

// What the loads learnt, for the run: "scheme://host:port address" -> the
// /crossdomain.xml found there (nothing: none, or not a policy), and the
// addresses whose bytes were a movie's. A page can make the route fetch any
// number of addresses; what is learnt is forgotten wholesale once this much
// has gathered, so that the memory stays bounded and a forgotten entry only
// costs one more request.
class LoadMemory {
public:
    static constexpr std::size_t kMaxRemembered = 256;

    void rememberPolicy(const std::string& key, const std::optional<flashpolicy::PolicyFile>& policy);
    void rememberMovie(const std::string& movie);
    // The policy remembered for `key`, if one was.
    const std::optional<flashpolicy::PolicyFile>* policyFor(const std::string& key) const;
    bool knowsMovie(const std::string& movie) const { return movies_.count(movie) != 0; }
    std::size_t policies() const { return policies_.size(); }
    std::size_t movies() const { return movies_.size(); }

private:
    std::map<std::string, std::optional<flashpolicy::PolicyFile>> policies_;
    std::set<std::string> movies_;
};

}  // namespace wgs::flashloads
