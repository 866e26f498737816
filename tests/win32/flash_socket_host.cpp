// The Windows program's socket bridge (flash_sockets.h) on its own, for the
// contract cases that speak to it as an engine would
// (tests/contract/socket_bridge_contract.py); the Linux bridge has a host of
// the same words (tests/flash/socket_bridge_host.cpp):
//   flash_socket_host.exe MASTER_POLICY_PORT [CONNECT_MS [POLICY_MS [NO_POLICY_MEMORY_MS]]]
// prints "bridge PORT URL1 URL2" (the addresses of two views), then reads one
// command a line: "close N" (view N's page goes), "end N" (view N goes),
// "count N" (prints "count N C"), "granted N" (prints "granted N" and one
// "pair HOST PORT" line for each pair granted since, then "end"), "quit".
// A granted wish prints "decided N" when the bridge hands it over.
#include <windows.h>

#include <cstdio>
#include <cstdlib>
#include <string>
#include <utility>
#include <vector>

#include "platform/win32/flash_sockets.h"

using wgs::win32::FlashSocketBridge;

namespace {

SRWLOCK lock = SRWLOCK_INIT;
std::vector<std::pair<std::string, int>> granted[3];

FlashSocketBridge::Granted grantsOf(int view) {
    return [view](const std::string& host, int port) {
        AcquireSRWLockExclusive(&lock);
        granted[view].emplace_back(host, port);
        std::printf("decided %d\n", view);
        std::fflush(stdout);
        ReleaseSRWLockExclusive(&lock);
    };
}

}  // namespace

int main(int argc, char** argv) {
    if (argc < 2) return 2;
    wgs::win32::FlashSocketOptions options;
    options.masterPolicyPort = std::atoi(argv[1]);
    if (argc > 2) options.connectTimeoutMs = std::atoi(argv[2]);
    options.policyTimeoutMs = argc > 3 ? std::atoi(argv[3]) : 1500;
    if (argc > 4) options.noPolicyMemoryMs = std::atoi(argv[4]);
    auto bridge = FlashSocketBridge::start(options);
    if (!bridge) {
        std::printf("no bridge\n");
        return 1;
    }
    const int first = bridge->openView(grantsOf(1));
    const int second = bridge->openView(grantsOf(2));
    std::printf("bridge %d %s %s\n", bridge->port(), bridge->viewUrl(first).c_str(),
                bridge->viewUrl(second).c_str());
    std::fflush(stdout);
    char line[256];
    while (std::fgets(line, sizeof line, stdin)) {
        char command[32] = {};
        int view = 0;
        if (std::sscanf(line, "%31s %d", command, &view) < 1) continue;
        const std::string what = command;
        if (what == "quit") break;
        if (what == "close") bridge->closeConnections(view);
        if (what == "end") bridge->endView(view);
        AcquireSRWLockExclusive(&lock);
        if (what == "count") std::printf("count %d %d\n", view, bridge->connections(view));
        if (what == "granted" && view >= 1 && view <= 2) {
            std::printf("granted %d\n", view);
            for (const auto& [host, port] : granted[view]) std::printf("pair %s %d\n", host.c_str(), port);
            granted[view].clear();
            std::printf("end\n");
        }
        std::fflush(stdout);
        ReleaseSRWLockExclusive(&lock);
    }
    bridge.reset();
    return 0;
}
