// What the network is asked before a movie's socket, on GIO: a host's socket
// policy, asked as Flash Player asked it ("<policy-file-request/>" and a zero
// byte, the answer read up to its zero byte within its own time), and the
// addresses of a lookup as the Flash core judges them. Which port is asked,
// when, what an answer grants and how long it is remembered are decided by
// the core (platform/flash/socket_admission.h); this file only asks.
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

using PolicyAnswer = std::function<void(std::optional<flashpolicy::PolicyFile>)>;
// Asks `port` of `address` for its socket policy. The answer is whatever the
// server sent up to its zero byte or the end of the connection, at most
// flashpolicy::kMaxPolicyBytes, read within `timeoutMs`; nothing when the
// connection fails, times out or the bytes are not a policy.
void fetchSocketPolicy(GInetAddress* address, int port, int timeoutMs, GCancellable* cancellable,
                       PolicyAnswer answered);

// An address's bytes, as the Flash core takes them.
flashreach::AddressBytes addressBytes(GInetAddress* address);

// Where an address lies, for the reach rule of platform/flash/reach.h.
flashreach::Reach addressReach(GInetAddress* address);

// The one address of a name's lookup (not empty) that is checked and, if
// allowed, connected to, as the core chooses it (flash::chooseAddress); a
// second answer of the name never counts. Not referenced: it lives as long
// as `addresses`.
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
