// One WebSocket a page opens on a socket bridge, from the moment it opens to
// its end: every decision the bridge makes about it, and no I/O. Both
// programs' bridges drive it the same way, the Linux one from callbacks of
// its main loop, the Windows one from the blocking thread of the connection:
// they tell it what happened (the name resolved, a policy answered, the TCP
// connection made or not, the page's bytes, a close, the time) and do what it
// answers (resolve the name, ask a policy port, connect, open the relay, hand
// a wish to the view, close with a code).
//
// The order, which no page can change:
//   - the name is resolved once, and the one address chosen is the one judged
//     and connected to (IPv4 first where it has both: the servers of Flash's
//     time listen there, and often there only);
//   - an address out of the page's reach (platform/flash/reach.h) is refused
//     before anything is asked of it;
//   - the host's socket policy is asked as Flash Player asked it, the master
//     first, then the target port (platform/flash/policy.h); the answers are
//     remembered per address for the bridge (socketrules::PolicyAnswers), so
//     that one address's policy never speaks for another the name may
//     resolve to later;
//   - only then is the port connected to, or, for a wish, the pair handed to
//     the view without connecting;
//   - nothing the page sends goes anywhere before the bridge said
//     "connected", and the page's bytes waiting for a slow server are
//     bounded;
//   - all of it within the connection's time.
#pragma once

#include <cstddef>
#include <optional>
#include <string>
#include <vector>

#include "platform/flash/policy.h"
#include "platform/flash/reach.h"
#include "platform/flash/socket_rules.h"

namespace wgs::flash {

using flashreach::AddressBytes;

struct BridgeOptions {
    int connectTimeoutMs = 20000;  // Flash Player's default for a socket
    int policyTimeoutMs = 3000;    // each policy question: connecting, asking, reading
    // The master's place is a setting only for the tests: the real one is on
    // a port a test cannot open.
    int masterPolicyPort = flashpolicy::kMasterPolicyPort;
    int noPolicyMemoryMs = 30000;  // how long a host without a policy is not asked again
};

// What a page asks of a bridge: who asks (the host of the request's Origin,
// which the engine writes), and what it wants (which the page chose).
struct SocketAsk {
    std::string movieHost;
    std::string host;
    int port = 0;
    bool wish = false;  // decide the pair only, never connect
};

// The one address of a name's lookup that is judged and, if allowed,
// connected to: the first IPv4 one where there is one, else the first.
// Nothing where the lookup gave no address.
std::optional<std::size_t> chooseAddress(const std::vector<AddressBytes>& addresses);

class SocketAdmission {
public:
    // What the bridge does next.
    enum class Do {
        Nothing,    // wait for the next event
        Resolve,    // look host() up, then resolved()
        AskPolicy,  // ask policyPort() of address() within the policy time, then policyAnswered()
        Connect,    // connect to port() of address() within timeLeftMs(), then connected() or connectFailed()
        Open,       // say "connected" to the page; the bytes travel both ways from now
        Forward,    // write the page's message to the server, then written()
        Grant,      // hand host():port() to the view, then close with closeCode()
        Close,      // close the WebSocket with closeCode(), and the server's connection
    };

    SocketAdmission(SocketAsk ask, const BridgeOptions& options, long long nowMs);

    // The WebSocket is open: the first step.
    Do start();
    // The name's addresses (none: it did not resolve). `answers` is the
    // bridge's memory of policies, consulted and kept here; the caller
    // makes sure no other thread uses it during the call.
    Do resolved(const std::vector<AddressBytes>& addresses, socketrules::PolicyAnswers& answers,
                long long nowMs);
    // The answer of the policy port asked (nothing: no answer in time, or
    // bytes that are no policy). An answer arriving after the end says
    // nothing of the host and is not remembered.
    Do policyAnswered(const std::optional<flashpolicy::PolicyFile>& policy,
                      socketrules::PolicyAnswers& answers, long long nowMs);
    Do connected();
    Do connectFailed(long long nowMs);
    Do timePassed(long long nowMs);
    // A data message of the page, `bytes` long.
    Do pageSent(std::size_t bytes);
    // `bytes` of the page's were written to the server.
    Do written(std::size_t bytes);
    // The page closed the WebSocket with `code` (kCloseNoCode where it gave none).
    Do pageClosed(int code);
    // The server closed its connection (`cleanly`: its end came; otherwise an error).
    Do serverClosed(bool cleanly);
    // The WebSocket's own transport ended it with `code` (a frame that breaks
    // the protocol, a message beyond the bound, a write that failed).
    Do failed(int code);
    // The page went (or its view, or the program).
    Do pageGone();

    const std::string& host() const { return ask_.host; }
    int port() const { return ask_.port; }
    bool wish() const { return ask_.wish; }
    // The chosen address: its place in the lookup's list and its bytes.
    std::size_t addressIndex() const { return addressIndex_; }
    const AddressBytes& address() const { return address_; }
    int policyPort() const { return policyPort_; }
    long long timeLeftMs(long long nowMs) const { return nowMs >= deadlineMs_ ? 0 : deadlineMs_ - nowMs; }
    bool open() const { return phase_ == Phase::Open; }
    bool ended() const { return phase_ == Phase::Ended; }
    int closeCode() const { return closeCode_; }
    // The page's bytes given to the server and not yet written.
    std::size_t heldBytes() const { return held_; }

    // Close codes of the WebSocket protocol the bridge ends with.
    static constexpr int kNormal = 1000;
    static constexpr int kGoingAway = 1001;
    static constexpr int kTooBig = 1009;
    static constexpr int kServerError = 1011;
    static constexpr int kNoCode = 1005;

private:
    enum class Phase { Starting, Resolving, Asking, Connecting, Open, Ended };
    Do end(int code);
    // Goes through the questions whose answers are remembered; asks the
    // first that is not, or decides.
    Do nextQuestion(socketrules::PolicyAnswers& answers, long long nowMs);

    SocketAsk ask_;
    BridgeOptions options_;
    long long deadlineMs_;
    Phase phase_ = Phase::Starting;
    flashpolicy::SocketPermission permission_;
    std::size_t addressIndex_ = 0;
    AddressBytes address_;
    std::string addressKey_;  // of the policy memory
    int policyPort_ = 0;
    std::size_t held_ = 0;
    bool pageClosed_ = false;
    int pageCloseCode_ = kNormal;
    int closeCode_ = 0;
};

}  // namespace wgs::flash
