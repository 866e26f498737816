// The sockets the movies of one web view may open: the view's pairs as the
// Flash core keeps them (platform/flash/socket_pairs.h says how a movie's
// first connection to a new pair comes to work, and when a page's
// connections end), carried out on WebKitGTK and the program's data folder.
#pragma once

#include <webkit2/webkit2.h>

#include <functional>
#include <memory>
#include <string>

#include "platform/flash/socket_pairs.h"
#include "platform/gtk/flash/socket_bridge.h"

namespace wgs::flash {

class ViewSockets {
public:
    // `changed` installs the view's frame script again (its list has grown).
    ViewSockets(SocketBridge* bridge, WebKitWebView* view, std::function<void()> changed);
    ~ViewSockets();

    // The marks of the frame script: the address of this view's pages on the
    // bridge (empty without a bridge), and the granted pairs as
    // "host port;host port".
    std::string bridgeUrl() const;
    std::string pairs() const { return pairs_.pairs(); }

    // A load starts, commits, finishes (or fails).
    void loadStarted();
    void loadCommitted();
    void loadFinished() { pairs_.pageFinished(); }

    ViewSockets(const ViewSockets&) = delete;
    ViewSockets& operator=(const ViewSockets&) = delete;

    static constexpr std::size_t kMaxPairs = SocketPairs::kMaxPairs;

private:
    void carryOut(const SocketPairs::Change& change);

    SocketBridge* bridge_;
    WebKitWebView* view_;
    std::function<void()> changed_;
    int number_ = 0;  // on the bridge
    SocketPairs pairs_;
};

}  // namespace wgs::flash
