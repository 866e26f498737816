// The Windows program's socket bridge (flash_sockets.h) on its own, for the
// black-box test that speaks to it as an engine would (flash_sockets_test.py):
//   flash_socket_host.exe MASTER_POLICY_PORT [CONNECT_TIMEOUT_MS]
// prints "bridge PORT URL1 URL2" (the addresses of two views), then reads one
// command a line: "close N" (view N's page goes), "end N" (view N goes),
// "count N" (prints "count N C"), "granted N" (prints "granted N" and one
// "pair ORIGIN HOST PORT" line for each pair granted since, then "end"), "quit".
// A granted wanted pair prints "decided N" when the bridge hands it over.
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>

#include "platform/win32/flash_sockets.h"

using wgs::win32::FlashSocketBridge;

int main(int argc, char** argv) {
    if (argc < 2) return 2;
    wgs::win32::FlashSocketOptions options;
    options.masterPolicyPort = std::atoi(argv[1]);
    if (argc > 2) options.connectTimeoutMs = std::atoi(argv[2]);
    options.policyTimeoutMs = 1500;
    auto bridge = FlashSocketBridge::start(options);
    if (!bridge) {
        std::printf("no bridge\n");
        return 1;
    }
    const int first = bridge->openView([] {
        std::printf("decided 1\n");
        std::fflush(stdout);
    });
    const int second = bridge->openView([] {
        std::printf("decided 2\n");
        std::fflush(stdout);
    });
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
        if (what == "count") std::printf("count %d %d\n", view, bridge->connections(view));
        if (what == "granted") {
            std::printf("granted %d\n", view);
            for (const auto& pair : bridge->takeGranted(view))
                std::printf("pair %s %s %d\n", pair.origin.c_str(), pair.host.c_str(), pair.port);
            std::printf("end\n");
        }
        std::fflush(stdout);
    }
    bridge.reset();
    return 0;
}
