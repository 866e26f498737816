// Whether a movie may open a socket to a host's port, decided as Flash Player
// decided it: the host's socket policy files (the master on port 843 first,
// then the target port), asked over TCP with "<policy-file-request/>" and a
// zero byte, each within its own time. The rules themselves are the
// platform-neutral ones of platform/flash/policy.h; this file only asks the
// network and remembers the answers.
//
// Answers are remembered per address (socketrules::PolicyAnswers, bounded):
// a policy granted by one address never speaks for another address the same
// name may resolve to later. The caller resolves the name once and hands in
// the address it will connect to, so that what is checked is what is reached.
#pragma once

#include <gio/gio.h>

#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <utility>

#include "platform/flash/policy.h"
#include "platform/flash/reach.h"
#include "platform/flash/socket_rules.h"

namespace wgs::flash {

class SocketPermissions : public std::enable_shared_from_this<SocketPermissions> {
public:
    // Time for each policy question: connecting, asking and reading the
    // answer. A policy is remembered for the run; a question without one (no
    // answer, or bytes that are no policy) for `noPolicyMemoryMs` only, so
    // that a server that was down or starting is asked again.
    explicit SocketPermissions(int policyTimeoutMs = 3000, int masterPort = flashpolicy::kMasterPolicyPort,
                               int noPolicyMemoryMs = 30000)
        : policyTimeoutMs_(policyTimeoutMs), masterPort_(masterPort), answers_(noPolicyMemoryMs) {}

    using Decision = std::function<void(bool granted)>;
    // Decides whether a movie from `movieHost` may connect to `port` of
    // `address`; `decided` is called once, possibly before this returns.
    // `cancellable` (may be null) ends the questions early with a refusal:
    // the connections to the policy ports close at once.
    // The object must be owned by a shared_ptr: answers in flight keep it.
    void check(GInetAddress* address, const std::string& movieHost, int port, GCancellable* cancellable,
               Decision decided);

    SocketPermissions(const SocketPermissions&) = delete;
    SocketPermissions& operator=(const SocketPermissions&) = delete;

private:
    struct Check;
    void ask(std::shared_ptr<Check> check);

    int policyTimeoutMs_;
    int masterPort_;
    // by address text and policy port
    socketrules::PolicyAnswers answers_;
};

using PolicyAnswer = std::function<void(std::optional<flashpolicy::PolicyFile>)>;
// Asks `port` of `address` for its socket policy. The answer is whatever the
// server sent up to its zero byte or the end of the connection, at most
// flashpolicy::kMaxPolicyBytes, read within `timeoutMs`; nothing when the
// connection fails, times out or the bytes are not a policy.
void fetchSocketPolicy(GInetAddress* address, int port, int timeoutMs, GCancellable* cancellable,
                       PolicyAnswer answered);

// Where an address lies, for the reach rule of platform/flash/reach.h.
flashreach::Reach addressReach(GInetAddress* address);

// The one address of a name's lookup that is checked and, if allowed,
// connected to; a second answer of the name never counts. IPv4 first where
// the name has both: the servers of Flash's time listen there, and often
// there only. Not referenced: it lives as long as `addresses`.
GInetAddress* chosenAddress(GList* addresses);

// A shared object carried through one GIO callback's user data: hold() before
// the call, take() once in the callback.
template <typename T>
gpointer hold(const std::shared_ptr<T>& object) {
    return new std::shared_ptr<T>(object);
}
template <typename T>
std::shared_ptr<T> take(gpointer data) {
    std::unique_ptr<std::shared_ptr<T>> held(static_cast<std::shared_ptr<T>*>(data));
    return *held;
}

}  // namespace wgs::flash
