// The Linux program's socket bridge (socket_bridge.h) on its own, for the
// contract cases that speak to it as an engine would
// (tests/contract/socket_bridge_contract.py); the Windows bridge has a host
// of the same words (tests/win32/flash_socket_host.cpp):
//   socket_bridge_host MASTER_POLICY_PORT [CONNECT_MS [POLICY_MS [NO_POLICY_MEMORY_MS]]]
// prints "bridge PORT URL1 URL2" (the addresses of two views), then reads one
// command a line: "close N" (view N's page goes), "end N" (view N goes),
// "count N" (prints "count N C"), "granted N" (prints "granted N" and one
// "pair HOST PORT" line for each pair granted since, then "end"), "quit".
// A granted wish prints "decided N" when the bridge hands it over.
#include <cstdio>
#include <cstdlib>
#include <string>
#include <utility>
#include <vector>

#include "platform/gtk/flash/socket_bridge.h"

using wgs::flash::SocketBridge;

namespace {

struct Host {
    std::unique_ptr<SocketBridge> bridge;
    std::vector<std::pair<std::string, int>> granted[3];
    GMainLoop* loop = nullptr;
};

gboolean onLine(GIOChannel* channel, GIOCondition, gpointer data) {
    Host* host = static_cast<Host*>(data);
    gchar* line = nullptr;
    if (g_io_channel_read_line(channel, &line, nullptr, nullptr, nullptr) != G_IO_STATUS_NORMAL) {
        g_main_loop_quit(host->loop);
        return G_SOURCE_REMOVE;
    }
    char command[32] = {};
    int view = 0;
    const int fields = std::sscanf(line, "%31s %d", command, &view);
    g_free(line);
    if (fields < 1) return G_SOURCE_CONTINUE;
    const std::string what = command;
    if (what == "quit") {
        g_main_loop_quit(host->loop);
        return G_SOURCE_REMOVE;
    }
    if (what == "close") host->bridge->closeConnections(view);
    if (what == "end") host->bridge->endView(view);
    if (what == "count") std::printf("count %d %d\n", view, host->bridge->connections(view));
    if (what == "granted" && view >= 1 && view <= 2) {
        std::printf("granted %d\n", view);
        for (const auto& [name, port] : host->granted[view]) std::printf("pair %s %d\n", name.c_str(), port);
        host->granted[view].clear();
        std::printf("end\n");
    }
    std::fflush(stdout);
    return G_SOURCE_CONTINUE;
}

}  // namespace

int main(int argc, char** argv) {
    if (argc < 2) return 2;
    wgs::flash::BridgeOptions options;
    options.masterPolicyPort = std::atoi(argv[1]);
    if (argc > 2) options.connectTimeoutMs = std::atoi(argv[2]);
    options.policyTimeoutMs = argc > 3 ? std::atoi(argv[3]) : 1500;
    if (argc > 4) options.noPolicyMemoryMs = std::atoi(argv[4]);
    Host host;
    host.bridge = SocketBridge::start(options);
    if (!host.bridge) {
        std::printf("no bridge\n");
        return 1;
    }
    int views[3] = {};
    for (int view : {1, 2}) {
        views[view] = host.bridge->openView([&host, view](const std::string& name, int port) {
            host.granted[view].emplace_back(name, port);
            std::printf("decided %d\n", view);
            std::fflush(stdout);
        });
    }
    std::printf("bridge %d %s %s\n", host.bridge->port(), host.bridge->viewUrl(views[1]).c_str(),
                host.bridge->viewUrl(views[2]).c_str());
    std::fflush(stdout);
    host.loop = g_main_loop_new(nullptr, FALSE);
    GIOChannel* input = g_io_channel_unix_new(0);
    g_io_add_watch(input, static_cast<GIOCondition>(G_IO_IN | G_IO_HUP | G_IO_ERR), onLine, &host);
    g_main_loop_run(host.loop);
    g_io_channel_unref(input);
    host.bridge.reset();
    // What the bridge ended is let go by the loop.
    while (g_main_context_iteration(nullptr, FALSE)) {
    }
    g_main_loop_unref(host.loop);
    return 0;
}
