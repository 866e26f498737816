#include "platform/win32/win32_movie_loads.h"

#include <map>
#include <optional>
#include <string>

#include "platform/flash_loads.h"
#include "platform/flash_policy.h"

namespace wgs::win32 {

LoadOutcome refusedLoad(const std::string& why) {
    LoadOutcome o;
    o.why = why;
    return o;
}

namespace {

// What the route learnt, shared by the loads of every view and thread.
SRWLOCK memoryLock = SRWLOCK_INIT;
flashloads::LoadMemory& memory() {
    static flashloads::LoadMemory learnt;
    return learnt;
}

bool knowsMovie(const std::string& movie) {
    AcquireSRWLockShared(&memoryLock);
    const bool known = memory().knowsMovie(movie);
    ReleaseSRWLockShared(&memoryLock);
    return known;
}

void rememberMovie(const std::string& movie) {
    AcquireSRWLockExclusive(&memoryLock);
    memory().rememberMovie(movie);
    ReleaseSRWLockExclusive(&memoryLock);
}

bool knownPolicy(const std::string& key, std::optional<flashpolicy::PolicyFile>& policy) {
    AcquireSRWLockShared(&memoryLock);
    const auto* known = memory().policyFor(key);
    if (known) policy = *known;
    ReleaseSRWLockShared(&memoryLock);
    return known != nullptr;
}

void rememberPolicy(const std::string& key, const std::optional<flashpolicy::PolicyFile>& policy) {
    AcquireSRWLockExclusive(&memoryLock);
    memory().rememberPolicy(key, policy);
    ReleaseSRWLockExclusive(&memoryLock);
}

// The movie a load names must be one: fetched by the route, without
// credentials and within the page's reach, and its bytes a movie's.
std::optional<LoadOutcome> confirmMovie(MovieLoad& load) {
    if (load.mustBeMovie || knowsMovie(load.movie.text)) return std::nullopt;
    if (load.movie.text == load.target.text) {
        load.mustBeMovie = true;
        return std::nullopt;
    }
    MovieLoad check;
    check.movie = load.movie;
    check.target = load.movie;
    check.page = load.page;
    check.mustBeMovie = true;
    check.firstBytesOnly = true;
    const LoadOutcome checked = runMovieLoad(check);
    if (!checked.served) return refusedLoad("the movie named: " + checked.why);
    if (!knowsMovie(load.movie.text)) return refusedLoad("the movie named could not be read");
    return std::nullopt;
}

// The address each origin's policy last came from: WinHTTP resolves the name
// itself, so a remembered policy is found through the address it was read
// at. Bounded as the memory of policies is.
std::map<std::string, std::string>& policyAddresses() {
    static std::map<std::string, std::string> addresses;
    return addresses;
}

std::string policyAddressOf(const std::string& origin) {
    AcquireSRWLockShared(&memoryLock);
    const auto found = policyAddresses().find(origin);
    std::string address = found != policyAddresses().end() ? found->second : std::string();
    ReleaseSRWLockShared(&memoryLock);
    return address;
}

void rememberPolicyAddress(const std::string& origin, const std::string& address) {
    AcquireSRWLockExclusive(&memoryLock);
    auto& addresses = policyAddresses();
    if (address.empty()) {
        addresses.erase(origin);
    } else {
        if (addresses.size() >= flashloads::LoadMemory::kMaxRemembered && addresses.count(origin) == 0)
            addresses.clear();
        addresses[origin] = address;
    }
    ReleaseSRWLockExclusive(&memoryLock);
}

// The target origin's crossdomain.xml, from the memory or its host.
FetchAnswer::Outcome policyOf(const MovieLoad& load, std::optional<flashpolicy::PolicyFile>& policy,
                              std::string& address) {
    const std::string origin = originOf(load.target);
    address = policyAddressOf(origin);
    if (!address.empty() && knownPolicy(origin + " " + address, policy))
        return FetchAnswer::Outcome::Answered;
    FetchRequest request;
    request.to = load.target;
    request.to.path = "/crossdomain.xml";
    request.limit = flashpolicy::kMaxPolicyBytes;
    request.page = load.page;
    const FetchAnswer answer = fetchOnce(request);
    address = answer.address;
    policy.reset();
    if (answer.outcome == FetchAnswer::Outcome::Answered && answer.status == 200)
        policy = flashpolicy::parsePolicy(answer.body);
    // A server that could not be reached is asked again next time.
    if (answer.outcome != FetchAnswer::Outcome::Unreachable && !address.empty()) {
        rememberPolicy(origin + " " + address, policy);
        rememberPolicyAddress(origin, address);
    }
    return answer.outcome;
}

}  // namespace

LoadOutcome runMovieLoad(MovieLoad load) {
    if (auto refused = confirmMovie(load)) return *refused;
    // A movie reads its own origin's data as it likes; another origin's
    // (another port of its host too) only where that origin's policy grants
    // the movie's domain. A movie's own file may come from anywhere.
    bool mediaOnly = false;
    std::string grantedAddress;
    if (!load.mustBeMovie && originOf(load.movie) != originOf(load.target)) {
        std::optional<flashpolicy::PolicyFile> policy;
        if (policyOf(load, policy, grantedAddress) == FetchAnswer::Outcome::OutOfReach)
            return refusedLoad("the page may not reach this address");
        mediaOnly = flashloads::mediaOnly(policy, load.target.https, load.movie.host, load.movie.https);
        if (mediaOnly) grantedAddress.clear();
    }
    FetchRequest request;
    request.to = load.target;
    request.method = load.method;
    request.hasBody = load.hasBody;
    request.body = load.body;
    request.bodyType = load.bodyType;
    request.firstBytesOnly = load.firstBytesOnly;
    request.limit = flashloads::kMaxLoadBytes;
    request.page = load.page;
    const FetchAnswer answer = fetchOnce(request);
    switch (answer.outcome) {
        case FetchAnswer::Outcome::Unreachable:
            return refusedLoad("the server could not be reached");
        case FetchAnswer::Outcome::OutOfReach:
            return refusedLoad("the page may not reach this address");
        case FetchAnswer::Outcome::TooLarge:
            return refusedLoad("the answer is too large");
        case FetchAnswer::Outcome::Answered:
            break;
    }
    // A policy holds for the address it came from; data from another one
    // would be read under a grant nobody there gave.
    if (!grantedAddress.empty() && answer.address != grantedAddress) {
        rememberPolicyAddress(originOf(load.target), std::string());
        return refusedLoad("the host's address changed after its crossdomain.xml");
    }
    const bool success = answer.status >= 200 && answer.status < 300;
    if (answer.status >= 300 && answer.status < 400) {
        // A redirect is a load of its own, judged where it leads.
        WebAddress next;
        if (answer.location.empty() || load.hops >= flashloads::kMaxRedirects ||
            !parseWebAddress(resolveLocation(load.target, answer.location), next))
            return refusedLoad("a redirect leads nowhere a movie may load from");
        MovieLoad hop = load;
        hop.target = next;
        hop.hops = load.hops + 1;
        // 307 and 308 repeat the request as it was; the others become a GET.
        if (answer.status != 307 && answer.status != 308) {
            hop.method = "GET";
            hop.hasBody = false;
            hop.body.clear();
            hop.bodyType.clear();
        }
        return runMovieLoad(hop);
    }
    if (mediaOnly && !(success && flashloads::isMedia(answer.body)))
        return refusedLoad("the host's crossdomain.xml grants the movie nothing");
    if (load.mustBeMovie && success && !flashloads::isMovie(answer.body))
        return refusedLoad("the movie's address gives no movie");
    if (load.mustBeMovie && success) rememberMovie(load.movie.text);
    LoadOutcome served;
    served.served = true;
    served.status = answer.status;
    served.contentType = answer.contentType;
    served.body = answer.body;
    return served;
}

}  // namespace wgs::win32
