#include "platform/win32/pane_flash_sockets.h"

#include <cstdio>

#include "platform/flash/socket_rules.h"
#include "platform/win32/webview2_runtime.h"
#include "platform/win32/win32_files.h"
#include "platform/win32/win32_text.h"

namespace wgs::win32 {
namespace {

// The granted pairs of every game in "flash-sockets" in the user data
// folder (socketrules::RememberedPairs says what the file holds), read once.
class RememberedSockets {
public:
    static RememberedSockets& instance() {
        static RememberedSockets remembered;
        return remembered;
    }
    socketrules::RememberedPairs& pairs() { return pairs_; }
    void append(const std::string& line) {
        if (line.empty()) return;
        CreateDirectoryW(userDataFolderFor(exePath()).c_str(), nullptr);
        HANDLE file = CreateFileW(path_.c_str(), FILE_APPEND_DATA, FILE_SHARE_READ, nullptr, OPEN_ALWAYS,
                                  FILE_ATTRIBUTE_NORMAL, nullptr);
        DWORD written = 0;
        // One write of a whole line at the end: a reader never sees half of one.
        if (file == INVALID_HANDLE_VALUE ||
            !WriteFile(file, line.data(), static_cast<DWORD>(line.size()), &written, nullptr) ||
            written != line.size())
            std::fprintf(stderr, "webgame-shell: cannot remember a game's socket\n");
        if (file != INVALID_HANDLE_VALUE) CloseHandle(file);
    }

private:
    RememberedSockets() : path_(userDataFolderFor(exePath()) + L"\\flash-sockets") {
        FILE* file = _wfopen(path_.c_str(), L"rb");
        if (file == nullptr) return;
        std::string text;
        char buffer[4096];
        for (std::size_t n; text.size() < socketrules::RememberedPairs::kMaxFileBytes &&
                            (n = std::fread(buffer, 1, sizeof buffer, file)) > 0;)
            text.append(buffer, n);
        std::fclose(file);
        pairs_.read(text);
    }

    std::wstring path_;
    socketrules::RememberedPairs pairs_;
};

// A lock held for a scope.
class Held {
public:
    explicit Held(SRWLOCK& lock) : lock_(lock) { AcquireSRWLockExclusive(&lock_); }
    ~Held() { ReleaseSRWLockExclusive(&lock_); }
    Held(const Held&) = delete;
    Held& operator=(const Held&) = delete;

private:
    SRWLOCK& lock_;
};

}  // namespace

struct PaneFlashSockets::Mailbox {
    SRWLOCK lock = SRWLOCK_INIT;
    // At most kMaxPairsPerView wait: a page that makes up wishes faster than
    // the window takes them gets no more held for it.
    std::vector<GrantedSocket> granted;
    std::vector<GrantedSocket> take() {
        Held held(lock);
        std::vector<GrantedSocket> taken;
        taken.swap(granted);
        return taken;
    }
};

PaneFlashSockets::PaneFlashSockets(FlashSocketBridge* bridge, HWND window, UINT message)
    : bridge_(bridge), mailbox_(std::make_shared<Mailbox>()), pairs_(RememberedSockets::instance().pairs()) {
    number_ = bridge->openView([mailbox = mailbox_, window, message](const std::string& host, int port) {
        {
            Held held(mailbox->lock);
            if (mailbox->granted.size() >= kMaxPairsPerView) return;
            mailbox->granted.push_back(GrantedSocket{host, port});
        }
        PostMessageW(window, message, 0, 0);
    });
}

PaneFlashSockets::~PaneFlashSockets() {
    *alive_ = false;
    bridge_->endView(number_);
}

std::string PaneFlashSockets::bridgeUrl() const {
    return bridge_->viewUrl(number_);
}

void PaneFlashSockets::attach(webview2::ICoreWebView2* view, const FlashScript& script) {
    view_ = view;
    script_ = script;
}

void PaneFlashSockets::detach() {
    view_ = nullptr;
    script_.id.clear();
    pending_ = again_ = reloadAgain_ = false;
    bridge_->closeConnections(number_);
}

bool PaneFlashSockets::carryOut(const flash::SocketPairs::Change& change) {
    if (change.endConnections) {
        bridge_->closeConnections(number_);
        // Pairs the page being left was granted, not yet listed: they are
        // that page's.
        mailbox_->take();
    }
    RememberedSockets::instance().append(change.remember);
    if (change.relist) relist(change.reload);
    return change.relist && pending_;
}

bool PaneFlashSockets::gameComing(const std::wstring& address) {
    return carryOut(pairs_.gameComing(wideToUtf8(address)));
}

void PaneFlashSockets::pageStarting(const std::wstring& address) {
    carryOut(pairs_.pageStarting(wideToUtf8(address)));
}

void PaneFlashSockets::pageCommitted() {
    carryOut(pairs_.pageCommitted());
}

void PaneFlashSockets::granted() {
    list(mailbox_->take());
}

void PaneFlashSockets::list(const std::vector<GrantedSocket>& granted) {
    flash::SocketPairs::Change all;
    for (const GrantedSocket& g : granted) {
        const flash::SocketPairs::Change change = pairs_.granted(g.host, g.port);
        RememberedSockets::instance().append(change.remember);
        all.relist = all.relist || change.relist;
        all.reload = all.reload || change.reload;
    }
    carryOut(all);
}

void PaneFlashSockets::useRenderer(const std::string& renderer, bool reload) {
    script_.renderer = renderer;
    relist(reload);
}

void PaneFlashSockets::relist(bool reload) {
    if (view_ == nullptr) return;
    // One change at a time: the next takes back the script this one adds,
    // whose id comes with the runtime's confirmation.
    if (pending_) {
        again_ = true;
        reloadAgain_ = reloadAgain_ || reload;
        return;
    }
    pending_ = true;
    const bool asked = relistFlashSockets(
        view_, script_, pairs(), [this, alive = alive_, view = view_, reload](const std::wstring& id) {
            if (!*alive || view_ != view) return;
            pending_ = false;
            script_.id = id;
            if (again_) {
                again_ = false;
                const bool next = reloadAgain_ || reload;
                reloadAgain_ = false;
                relist(next);
                return;
            }
            // Once the runtime has the new script: the page's next document runs it.
            if (reload && !id.empty()) view_->Reload();
        });
    script_.id.clear();
    if (!asked) pending_ = false;
}

}  // namespace wgs::win32
