// The policy reader on whatever a hostile server answers: it never crashes,
// and what it grants keeps Flash Player's hard limits whatever the policy
// says: no port below 1024 on the word of a higher port, nothing under a
// site-control of "none", no socket through an entry without ports.
#include <cstdint>
#include <string>
#include <string_view>

#include "check.h"
#include "platform/flash/policy.h"

namespace fp = wgs::flashpolicy;

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    const std::string bytes(reinterpret_cast<const char*>(data), size);
    const auto policy = fp::parsePolicy(bytes);
    if (!policy) return 0;
    bool anyPorts = false;
    for (const fp::Grant& grant : policy->grants) {
        anyPorts = anyPorts || grant.anyPort || !grant.ports.empty();
        for (const fp::PortRange& range : grant.ports)
            FUZZ_CHECK(range.first >= 1 && range.first <= range.last && range.last <= 65535,
                       fuzzcheck::show(bytes));
    }
    const char* hosts[] = {"www.portal.example", "10.0.0.7", "portal.example", "::1"};
    for (const char* host : hosts) {
        for (const int port : {1, 80, 843, 1023, 1024, 5000, 65535}) {
            const bool fromHigh = fp::grantsSocket(*policy, 5000, host, port);
            FUZZ_CHECK(!(fromHigh && port < 1024), fuzzcheck::show(bytes));
            const bool fromMaster = fp::grantsSocket(*policy, fp::kMasterPolicyPort, host, port);
            FUZZ_CHECK(!(fromMaster && policy->meta == fp::MetaPolicy::None), fuzzcheck::show(bytes));
            FUZZ_CHECK(!(fromMaster && !anyPorts), fuzzcheck::show(bytes));
        }
        if (policy->meta == fp::MetaPolicy::None)
            FUZZ_CHECK(!fp::grantsUrlLoad(*policy, false, host, false), fuzzcheck::show(bytes));
    }
    return 0;
}
