#include "platform/flash/bridge_views.h"

#include <optional>

#include "platform/flash/websocket_frames.h"

namespace wgs::flash {
namespace {

// The pair a query asks for; nothing where the host or the port is missing,
// given twice or badly escaped, or is none a bridge takes. "want" once makes
// it a wish; anything else about "want" makes it a connection, which is
// decided exactly as a wish and never gets more.
std::optional<SocketAsk> askIn(std::string_view query) {
    const std::optional<std::string> host = websocket::queryValue(query, "host");
    const std::optional<std::string> port = websocket::queryValue(query, "port");
    if (!host || !port || !socketrules::isSocketHostName(*host) || socketrules::portOf(*port) == 0)
        return std::nullopt;
    SocketAsk ask;
    ask.host = *host;
    ask.port = socketrules::portOf(*port);
    ask.wish = websocket::queryValue(query, "want").has_value();
    return ask;
}

}  // namespace

std::string movieHostOfOrigin(std::string_view origin) {
    const std::optional<websocket::OriginParts> parts = websocket::parseOrigin(origin);
    if (!parts || (parts->scheme != "http" && parts->scheme != "https")) return std::string();
    return parts->host;
}

int viewOfPath(std::string_view path, std::string_view secret,
               const std::function<const std::string*(int view)>& keyOf) {
    if (secret.empty() || path.size() < secret.size() + 2 || path[0] != '/' ||
        path.substr(1, secret.size()) != secret || path[secret.size() + 1] != '/')
        return -1;
    const std::string_view rest = path.substr(secret.size() + 2);
    const std::size_t dash = rest.find('-');
    if (dash == std::string_view::npos || dash == 0 || dash > 9) return -1;
    int view = 0;
    for (std::size_t i = 0; i < dash; ++i) {
        if (rest[i] < '0' || rest[i] > '9') return -1;
        view = view * 10 + (rest[i] - '0');
    }
    const std::string* key = keyOf(view);
    if (key == nullptr || key->empty() || rest.substr(dash + 1) != *key) return -1;
    return view;
}

BridgeRequest judgeBridgeRequest(std::string_view path, std::string_view origin, std::string_view query,
                                 std::string_view secret,
                                 const std::function<const std::string*(int view)>& keyOf,
                                 const std::function<int(int view)>& connections) {
    BridgeRequest request;
    request.view = viewOfPath(path, secret, keyOf);
    if (request.view < 0) {
        request.status = 404;
        return request;
    }
    request.ask.movieHost = movieHostOfOrigin(origin);
    if (request.ask.movieHost.empty()) {
        request.status = 403;
        return request;
    }
    const std::optional<SocketAsk> ask = askIn(query);
    if (!ask) {
        request.status = 400;
        return request;
    }
    request.ask.host = ask->host;
    request.ask.port = ask->port;
    request.ask.wish = ask->wish;
    if (connections(request.view) >= socketrules::kMaxConnectionsPerPage) request.status = 503;
    return request;
}

}  // namespace wgs::flash
