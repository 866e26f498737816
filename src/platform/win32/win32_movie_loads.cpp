#include "platform/win32/win32_movie_loads.h"

#include <optional>
#include <string>
#include <utility>

#include "platform/flash/loads.h"
#include "platform/flash/policy.h"

namespace wgs::win32 {

LoadOutcome refusedLoad(const std::string& why) {
    LoadOutcome o;
    o.why = why;
    return o;
}

namespace {

const char kBusy[] = "too many bytes of loads are held at once";
const char kExpired[] = "the load took too long";
const char kPageGone[] = "the page is gone";

// What the route learnt, shared by the loads of every view and thread.
// Never destroyed: threads of loads may still be at work while the process
// runs its exit, and must not find it gone.
SRWLOCK memoryLock = SRWLOCK_INIT;
flashloads::LoadMemory& memory() {
    static auto& learnt = *new flashloads::LoadMemory;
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
// `mustBeMovie` is set where the load is the movie's own fetch, whose bytes
// must then be a movie's.
std::optional<LoadOutcome> confirmMovie(const MovieLoad& load, bool& mustBeMovie) {
    mustBeMovie = load.mustBeMovie;
    if (mustBeMovie || knowsMovie(load.movie.text)) return std::nullopt;
    if (load.movie.text == load.target.text) {
        mustBeMovie = true;
        return std::nullopt;
    }
    MovieLoad check;
    check.movie = load.movie;
    check.target = load.movie;
    check.page = load.page;
    check.mustBeMovie = true;
    check.firstBytesOnly = true;
    check.clock = load.clock;
    const LoadOutcome checked = runMovieLoad(check);
    if (!checked.served) return refusedLoad("the movie named: " + checked.why);
    if (!knowsMovie(load.movie.text)) return refusedLoad("the movie named could not be read");
    return std::nullopt;
}

// The target origin's crossdomain.xml, from the memory or its host. An http
// policy holds for the address it was read at, the one the data is then
// fetched from; an https one for the name its certificate vouched for.
FetchAnswer::Outcome policyOf(const MovieLoad& load, const std::string& address,
                              std::optional<flashpolicy::PolicyFile>& policy) {
    const std::string key = originOf(load.target) + (load.target.https ? "" : " " + address);
    if (knownPolicy(key, policy)) return FetchAnswer::Outcome::Answered;
    FetchRequest request;
    request.to = load.target;
    request.to.path = "/crossdomain.xml";
    request.address = address;
    request.limit = flashpolicy::kMaxPolicyBytes;
    request.page = load.page;
    request.clock = load.clock;
    const FetchAnswer answer = fetchOnce(request);
    policy.reset();
    if (answer.outcome == FetchAnswer::Outcome::Answered && answer.status == 200)
        policy = flashpolicy::parsePolicy(answer.body);
    // A server that could not be reached, or a load that ended on the way,
    // is asked again next time.
    if (answer.outcome == FetchAnswer::Outcome::Answered ||
        answer.outcome == FetchAnswer::Outcome::OutOfReach ||
        answer.outcome == FetchAnswer::Outcome::TooLarge)
        rememberPolicy(key, policy);
    return answer.outcome;
}

// Why a load that ended on the way ended; null where it goes on.
const char* endedOnTheWay(const MovieLoad& load) {
    if (load.clock == nullptr) return nullptr;
    if (load.clock->pageGone()) return kPageGone;
    return load.clock->nextWaitMs() == 0 ? kExpired : nullptr;
}

}  // namespace

LoadOutcome runMovieLoad(const MovieLoad& load) {
    if (const char* why = endedOnTheWay(load)) return refusedLoad(why);
    bool mustBeMovie = false;
    if (auto refused = confirmMovie(load, mustBeMovie)) return std::move(*refused);
    // The target's name is resolved once, and its policy and its data are
    // asked of that one address (win32_web_fetch.h).
    std::string address;
    if (!load.target.https) {
        const ResolvedHost resolved = resolveHost(load.target.host, load.page);
        if (resolved.outcome == FetchAnswer::Outcome::OutOfReach)
            return refusedLoad("the page may not reach this address");
        if (resolved.outcome != FetchAnswer::Outcome::Answered)
            return refusedLoad("the server could not be reached");
        address = resolved.address;
    }
    // A movie reads its own origin's data as it likes; another origin's
    // (another port of its host too) only where that origin's policy grants
    // the movie's domain. A movie's own file may come from anywhere.
    bool mediaOnly = false;
    if (!mustBeMovie && originOf(load.movie) != originOf(load.target)) {
        std::optional<flashpolicy::PolicyFile> policy;
        const FetchAnswer::Outcome asked = policyOf(load, address, policy);
        if (asked == FetchAnswer::Outcome::OutOfReach)
            return refusedLoad("the page may not reach this address");
        if (asked == FetchAnswer::Outcome::Busy) return refusedLoad(kBusy);
        if (asked == FetchAnswer::Outcome::Expired) return refusedLoad(kExpired);
        if (asked == FetchAnswer::Outcome::PageGone) return refusedLoad(kPageGone);
        mediaOnly = flashloads::mediaOnly(policy, load.target.https, load.movie.host, load.movie.https);
    }
    FetchRequest request;
    request.to = load.target;
    request.address = address;
    request.method = load.method;
    request.hasBody = load.hasBody;
    request.body = load.body;
    request.bodyType = load.bodyType;
    request.firstBytesOnly = load.firstBytesOnly;
    request.limit = flashloads::kMaxLoadBytes;
    request.page = load.page;
    request.clock = load.clock;
    FetchAnswer answer = fetchOnce(request);
    switch (answer.outcome) {
        case FetchAnswer::Outcome::Unreachable:
            return refusedLoad("the server could not be reached");
        case FetchAnswer::Outcome::OutOfReach:
            return refusedLoad("the page may not reach this address");
        case FetchAnswer::Outcome::TooLarge:
            return refusedLoad("the answer is too large");
        case FetchAnswer::Outcome::Busy:
            return refusedLoad(kBusy);
        case FetchAnswer::Outcome::Expired:
            return refusedLoad(kExpired);
        case FetchAnswer::Outcome::PageGone:
            return refusedLoad(kPageGone);
        case FetchAnswer::Outcome::Answered:
            break;
    }
    const bool success = answer.status >= 200 && answer.status < 300;
    if (answer.status >= 300 && answer.status < 400) {
        // A redirect is a load of its own, judged where it leads.
        WebAddress next;
        if (answer.location.empty() || load.hops >= flashloads::kMaxRedirects ||
            !parseWebAddress(resolveLocation(load.target, answer.location), next))
            return refusedLoad("a redirect leads nowhere a movie may load from");
        // The body is the caller's, so a hop copies only the addresses.
        MovieLoad hop = load;
        hop.target = std::move(next);
        hop.hops = load.hops + 1;
        // 307 and 308 repeat the request as it was; the others become a GET.
        if (answer.status != 307 && answer.status != 308) {
            hop.method = "GET";
            hop.hasBody = false;
            hop.body = std::string_view();
            hop.bodyType.clear();
        }
        std::string().swap(answer.body);  // not held while the hop runs
        answer.held.release();
        return runMovieLoad(hop);
    }
    if (mediaOnly && !(success && flashloads::isMedia(answer.body)))
        return refusedLoad("the host's crossdomain.xml grants the movie nothing");
    if (mustBeMovie && success && !flashloads::isMovie(answer.body))
        return refusedLoad("the movie's address gives no movie");
    if (mustBeMovie && success) rememberMovie(load.movie.text);
    LoadOutcome served;
    served.served = true;
    served.status = answer.status;
    served.contentType = answer.contentType;
    served.body = std::move(answer.body);
    served.held = std::move(answer.held);
    return served;
}

}  // namespace wgs::win32
