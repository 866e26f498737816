#include "platform/outage_retry.h"

namespace wgs {

int OutageRetry::delaySeconds(int failures) {
    int seconds = kFirstDelaySeconds;
    for (int i = 1; i < failures && seconds < kLongestDelaySeconds; ++i) seconds *= 2;
    return seconds < kLongestDelaySeconds ? seconds : kLongestDelaySeconds;
}

int OutageRetry::failed(const std::string& address) {
    failures_ = address == address_ ? failures_ + 1 : 1;
    address_ = address;
    return delaySeconds(failures_);
}

void OutageRetry::reset() {
    address_.clear();
    failures_ = 0;
}

}  // namespace wgs
