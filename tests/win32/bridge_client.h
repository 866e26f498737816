// A WebSocket client of the socket bridge for the pane's tests, as the engine
// would open one, and a TCP port that takes connections and never answers.
// Sockets are the system's, as integers; this header needs no system header.
#pragma once

#include <cstdint>
#include <string>

namespace wgs::win32::testing {

// A port of 127.0.0.1 that takes connections and never answers (a policy
// question to it waits for its whole time); -1 on failure.
std::intptr_t silentListener(int& port);
// A port of 127.0.0.1 that answers every policy question with `policy` and
// a zero byte, until closeSocket; -1 on failure.
std::intptr_t policyServer(int& port, const std::string& policy);
// A WebSocket to `viewUrl` ("ws://127.0.0.1:P/secret/N") for host:port, from
// `origin`, its handshake answered with 101; -1 otherwise. `want`: the frame
// script's question about a pair instead of a connection.
std::intptr_t openBridgeSocket(const std::string& viewUrl, const std::string& origin, const std::string& host,
                               int port, bool want = false);
// The code of the close the bridge sends within `timeoutMs`; 0 when none came.
int closeCodeWithin(std::intptr_t socket, int timeoutMs);
void closeSocket(std::intptr_t socket);

}  // namespace wgs::win32::testing
