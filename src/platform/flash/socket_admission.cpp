#include "platform/flash/socket_admission.h"

#include <utility>

namespace wgs::flash {

using socketrules::kCloseProtocol;
using socketrules::kCloseRefused;
using socketrules::kCloseTimedOut;
using socketrules::kCloseUnreachable;
using socketrules::kCloseUnresolved;
using Next = flashpolicy::SocketPermission::Next;

std::optional<std::size_t> chooseAddress(const std::vector<AddressBytes>& addresses) {
    for (std::size_t i = 0; i < addresses.size(); ++i) {
        if (addresses[i].size() == 4) return i;
    }
    for (std::size_t i = 0; i < addresses.size(); ++i) {
        if (addresses[i].size() == 16) return i;
    }
    return std::nullopt;
}

SocketAdmission::SocketAdmission(SocketAsk ask, const BridgeOptions& options, long long nowMs)
    : ask_(std::move(ask)),
      options_(options),
      deadlineMs_(nowMs + options.connectTimeoutMs),
      permission_(ask_.movieHost, ask_.port) {}

SocketAdmission::Do SocketAdmission::end(int code) {
    phase_ = Phase::Ended;
    closeCode_ = code;
    return Do::Close;
}

SocketAdmission::Do SocketAdmission::start() {
    if (phase_ != Phase::Starting) return Do::Nothing;
    // The request's checks let none of these through; a bridge that asked
    // anyway gets a refusal, never a lookup.
    if (ask_.movieHost.empty() || !socketrules::isSocketHostName(ask_.host) || ask_.port < 1 ||
        ask_.port > 65535)
        return end(kCloseRefused);
    phase_ = Phase::Resolving;
    return Do::Resolve;
}

SocketAdmission::Do SocketAdmission::resolved(const std::vector<AddressBytes>& addresses,
                                              socketrules::PolicyAnswers& answers, long long nowMs) {
    if (phase_ != Phase::Resolving) return Do::Nothing;
    // A lookup that took the whole time (the Windows bridge's blocks) counts
    // as what it is, whatever it found.
    if (nowMs >= deadlineMs_) return end(kCloseTimedOut);
    const std::optional<std::size_t> chosen = chooseAddress(addresses);
    if (!chosen) return end(kCloseUnresolved);
    addressIndex_ = *chosen;
    address_ = addresses[*chosen];
    addressKey_.assign(address_.begin(), address_.end());
    if (!flashreach::mayReach(flashreach::pageReach(ask_.movieHost), flashreach::addressReach(address_)))
        return end(kCloseRefused);
    phase_ = Phase::Asking;
    return nextQuestion(answers, nowMs);
}

SocketAdmission::Do SocketAdmission::nextQuestion(socketrules::PolicyAnswers& answers, long long nowMs) {
    for (;;) {
        const Next next = permission_.next();
        if (next == Next::Refuse) return end(kCloseRefused);
        if (next == Next::Connect) {
            if (ask_.wish) {
                phase_ = Phase::Ended;
                closeCode_ = kNormal;
                return Do::Grant;
            }
            phase_ = Phase::Connecting;
            return Do::Connect;
        }
        policyPort_ = next == Next::AskMaster ? options_.masterPolicyPort : ask_.port;
        const auto known = answers.find(addressKey_, policyPort_, nowMs);
        if (!known) return Do::AskPolicy;
        if (next == Next::AskMaster)
            permission_.masterAnswered(known->policy);
        else
            permission_.targetAnswered(known->policy);
    }
}

SocketAdmission::Do SocketAdmission::policyAnswered(const std::optional<flashpolicy::PolicyFile>& policy,
                                                    socketrules::PolicyAnswers& answers, long long nowMs) {
    if (phase_ != Phase::Asking) return Do::Nothing;
    if (nowMs >= deadlineMs_) return end(kCloseTimedOut);
    answers.remember(addressKey_, policyPort_, policy, nowMs);
    if (permission_.next() == Next::AskMaster)
        permission_.masterAnswered(policy);
    else
        permission_.targetAnswered(policy);
    return nextQuestion(answers, nowMs);
}

SocketAdmission::Do SocketAdmission::connected() {
    if (phase_ != Phase::Connecting) return Do::Nothing;
    phase_ = Phase::Open;
    return Do::Open;
}

SocketAdmission::Do SocketAdmission::connectFailed(long long nowMs) {
    if (phase_ != Phase::Connecting) return Do::Nothing;
    return end(nowMs >= deadlineMs_ ? kCloseTimedOut : kCloseUnreachable);
}

SocketAdmission::Do SocketAdmission::timePassed(long long nowMs) {
    if (phase_ == Phase::Open || phase_ == Phase::Ended || nowMs < deadlineMs_) return Do::Nothing;
    return end(kCloseTimedOut);
}

SocketAdmission::Do SocketAdmission::pageSent(std::size_t bytes) {
    if (phase_ == Phase::Ended || pageClosed_) return Do::Nothing;
    // The page speaks only once the bridge has said "connected": nothing of
    // it may go anywhere before the policy has allowed it.
    if (phase_ != Phase::Open) return end(kCloseProtocol);
    // A server that does not read while the page keeps sending: its bytes
    // are not held without end.
    if (bytes > socketrules::kMaxHeldBytesPerConnection - held_) return end(kTooBig);
    held_ += bytes;
    return Do::Forward;
}

SocketAdmission::Do SocketAdmission::written(std::size_t bytes) {
    if (phase_ != Phase::Open) return Do::Nothing;
    held_ -= bytes < held_ ? bytes : held_;
    // The page closed meanwhile: the server's connection ends once the last
    // of its bytes are written.
    if (pageClosed_ && held_ == 0) return end(pageCloseCode_);
    return Do::Nothing;
}

SocketAdmission::Do SocketAdmission::pageClosed(int code) {
    if (phase_ == Phase::Ended || pageClosed_) return Do::Nothing;
    pageClosed_ = true;
    pageCloseCode_ = code == kNoCode || code == 0 ? kNormal : code;
    if (phase_ == Phase::Open && held_ > 0) return Do::Nothing;
    return end(pageCloseCode_);
}

SocketAdmission::Do SocketAdmission::serverClosed(bool cleanly) {
    if (phase_ != Phase::Open) return Do::Nothing;
    // What the server sent went before; then the close.
    return end(cleanly ? kNormal : kGoingAway);
}

SocketAdmission::Do SocketAdmission::failed(int code) {
    if (phase_ == Phase::Ended) return Do::Nothing;
    return end(code);
}

SocketAdmission::Do SocketAdmission::pageGone() {
    if (phase_ == Phase::Ended) return Do::Nothing;
    return end(kGoingAway);
}

}  // namespace wgs::flash
