// The views a socket bridge serves, and what it answers a request before its
// WebSocket opens: both programs' bridges keep their views here and judge
// every request here, and only listen, read and write themselves.
//
// A view's address on the bridge is "/<secret>/<view>-<key>": the secret is
// made for the bridge's run, the key for the view, both by the system's
// random source (the backend's), so that no page can guess the bridge nor
// speak in another view's name. A request is answered, in this order:
//   404 where its path is not a served view's address with its key,
//   403 where its Origin (which the engine writes) is not of an http or https
//       page: its host is the movie's domain, and any such origin is taken,
//       the reach rule and the policy deciding what it gets,
//   400 where its query is not "host=H&port=P" (with "want" before them for
//       a wish) with a host name a bridge takes and a port, each given once,
//   503 where the view already holds socketrules::kMaxConnectionsPerPage
//       connections and wishes being decided;
// otherwise its WebSocket opens, and a SocketAdmission decides the rest.
//
// A connection counts for its view from its admission until the backend
// releases it, which it does once the connection's last resources are gone,
// so that a page that comes and goes cannot pile up threads or sockets
// still finishing. Not safe for threads: the Windows bridge holds its lock
// around every call.
#pragma once

#include <functional>
#include <map>
#include <memory>
#include <set>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include "platform/flash/socket_admission.h"
#include "platform/flash/socket_rules.h"

namespace wgs::flash {

struct BridgeRequest {
    int status = 0;  // 0: the WebSocket opens; otherwise the HTTP status refusing it
    int view = 0;
    SocketAsk ask;
};

// The movie's domain for a request with this Origin: the host of an http or
// https origin, in lower case; empty for any other (none, "null", file,
// another scheme, or anything that is not an origin alone).
std::string movieHostOfOrigin(std::string_view origin);

// The view a path names, "/<secret>/<view>-<key>", with `keyOf` giving a
// view's key (null for a view not served); -1 for any other path.
int viewOfPath(std::string_view path, std::string_view secret,
               const std::function<const std::string*(int view)>& keyOf);

// A request judged as described above; `connections` gives the view's.
BridgeRequest judgeBridgeRequest(std::string_view path, std::string_view origin, std::string_view query,
                                 std::string_view secret,
                                 const std::function<const std::string*(int view)>& keyOf,
                                 const std::function<int(int view)>& connections);

template <typename Connection>
class BridgeViews {
public:
    using Ref = std::shared_ptr<Connection>;
    // Called with every pair a wish of the view's pages was granted.
    using Granted = std::function<void(const std::string& host, int port)>;

    explicit BridgeViews(std::string secret) : secret_(std::move(secret)) {}

    // A new view's number; a view without a key is never served.
    int open(std::string key, Granted granted) {
        const int number = next_++;
        views_[number] = View{std::move(key), std::move(granted), {}};
        return number;
    }
    std::string path(int view) const {
        auto found = views_.find(view);
        return "/" + secret_ + "/" + std::to_string(view) + "-" +
               (found != views_.end() ? found->second.key : std::string());
    }

    BridgeRequest judge(std::string_view path, std::string_view origin, std::string_view query) const {
        return judgeBridgeRequest(
            path, origin, query, secret_,
            [this](int view) -> const std::string* {
                auto found = views_.find(view);
                return found != views_.end() ? &found->second.key : nullptr;
            },
            [this](int view) { return count(view); });
    }
    // The request judged; where its WebSocket opens, `connection` counts for
    // its view from now.
    BridgeRequest admit(std::string_view path, std::string_view origin, std::string_view query,
                        const Ref& connection) {
        BridgeRequest request = judge(path, origin, query);
        if (request.status == 0) views_[request.view].connections.insert(connection);
        return request;
    }

    // The view's page goes: the connections to end. They count until released.
    std::vector<Ref> connections(int view) const {
        auto found = views_.find(view);
        if (found == views_.end()) return {};
        return std::vector<Ref>(found->second.connections.begin(), found->second.connections.end());
    }
    // The view goes: it is served no more; the connections to end.
    std::vector<Ref> end(int view) {
        std::vector<Ref> ending = connections(view);
        views_.erase(view);
        return ending;
    }
    // The bridge goes: every view's connections to end.
    std::vector<Ref> endAll() {
        std::vector<Ref> ending;
        for (auto& [number, view] : views_)
            ending.insert(ending.end(), view.connections.begin(), view.connections.end());
        views_.clear();
        return ending;
    }
    void release(int view, const Connection* connection) {
        if (Ref held = find(view, connection)) views_[view].connections.erase(held);
    }
    // The view's connection, while it counts for the view.
    Ref find(int view, const Connection* connection) const {
        auto found = views_.find(view);
        if (found == views_.end()) return nullptr;
        for (const Ref& c : found->second.connections) {
            if (c.get() == connection) return c;
        }
        return nullptr;
    }
    int count(int view) const {
        auto found = views_.find(view);
        return found == views_.end() ? 0 : static_cast<int>(found->second.connections.size());
    }
    // Whom a granted wish of the view's goes to; empty once the view is gone.
    Granted granted(int view) const {
        auto found = views_.find(view);
        return found != views_.end() ? found->second.granted : Granted();
    }

private:
    struct View {
        std::string key;
        Granted granted;
        std::set<Ref> connections;
    };
    std::string secret_;
    std::map<int, View> views_;
    int next_ = 1;
};

}  // namespace wgs::flash
