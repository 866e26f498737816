#include "platform/gtk/gtk_recovery.h"

#include "platform/gtk/gbk.h"

namespace wgs::gtkbackend {

namespace {

constexpr gint64 kMinute = G_GINT64_CONSTANT(60) * G_USEC_PER_SEC;
// Deaths within a minute after which the pane stops loading the page again.
constexpr std::size_t kDeathsToGiveUp = 3;
constexpr guint kReloadAfterDeathMs = 500;

std::string escaped(const std::string& text) {
    gchar* e = g_markup_escape_text(text.c_str(), -1);
    std::string s = e;
    g_free(e);
    return s;
}

// The program's own pages: the words are GBK in the program, UTF-8 for the engine.
std::string page(const std::string& gbkTitle, const std::string& utf8Body) {
    return "<!doctype html><html><head><meta charset=\"utf-8\"><title>" + escaped(gbkToUtf8(gbkTitle)) +
           "</title><style>html,body{margin:0;height:100%;background:#203040;color:#e8e8e8;"
           "font:16px sans-serif}div{padding:48px}</style></head><body><div>" +
           utf8Body + "</div></body></html>";
}

std::string deathPage(std::size_t deaths) {
    return page("游戏页面已停止", "<h2>" + gbkToUtf8("游戏页面的进程一再意外结束") + "</h2><p>" +
                                      gbkToUtf8("它在一分钟内结束了 ") + std::to_string(deaths) +
                                      gbkToUtf8(" 次，程序不再自动重新载入。") + "</p><p>" +
                                      gbkToUtf8("按 F5 重新载入游戏。") + "</p>");
}

std::string outagePage(const std::string& uri, int seconds, int attempt) {
    char* host = nullptr;
    if (GUri* parsed = g_uri_parse(uri.c_str(), G_URI_FLAGS_NONE, nullptr)) {
        host = g_strdup(g_uri_get_host(parsed));
        g_uri_unref(parsed);
    }
    const std::string where = host != nullptr ? host : uri;
    g_free(host);
    return page("正在等待游戏服务器",
                "<h2>" + gbkToUtf8("无法连接到游戏服务器") + " " + escaped(where) +
                    "</h2><p><span id=\"s\">" + std::to_string(seconds) + "</span>" +
                    gbkToUtf8(" 秒后自动重试（第 ") + std::to_string(attempt) + gbkToUtf8(" 次）。") +
                    "</p><p>" + gbkToUtf8("网络或服务器恢复后，游戏会自动载入，无需任何操作。") +
                    "</p><script>var n=" + std::to_string(seconds) +
                    ";setInterval(function(){if(n>0)document.getElementById('s').textContent=--n;},1000);"
                    "</script>");
}

bool isWeb(const std::string& uri) {
    return g_ascii_strncasecmp(uri.c_str(), "http:", 5) == 0 ||
           g_ascii_strncasecmp(uri.c_str(), "https:", 6) == 0;
}

// Failures that say nothing about the network or the server: a load that was
// cancelled (the user went elsewhere), refused by the pane's own policy, a
// download, a plugin, a certificate.
bool isOutage(const GError* error) {
    if (error == nullptr) return false;
    if (error->domain == WEBKIT_NETWORK_ERROR) {
        return error->code != WEBKIT_NETWORK_ERROR_CANCELLED &&
               error->code != WEBKIT_NETWORK_ERROR_UNKNOWN_PROTOCOL &&
               error->code != WEBKIT_NETWORK_ERROR_FILE_DOES_NOT_EXIST;
    }
    return error->domain != WEBKIT_POLICY_ERROR && error->domain != WEBKIT_PLUGIN_ERROR &&
           error->domain != WEBKIT_DOWNLOAD_ERROR && error->domain != G_TLS_ERROR;
}

}  // namespace

PageKeeper::PageKeeper(WebKitWebView* view) : view_(view) {
    g_signal_connect(view_, "web-process-terminated", G_CALLBACK(onTerminated), this);
    g_signal_connect(view_, "load-failed", G_CALLBACK(onLoadFailed), this);
    g_signal_connect(view_, "load-changed", G_CALLBACK(onLoadChanged), this);
}

PageKeeper::~PageKeeper() {
    stopTimers();
    g_signal_handlers_disconnect_by_data(view_, this);
}

void PageKeeper::stopTimers() {
    if (reloadTimer_ != 0) g_source_remove(reloadTimer_);
    if (retryTimer_ != 0) g_source_remove(retryTimer_);
    reloadTimer_ = retryTimer_ = 0;
}

void PageKeeper::programNavigated() {
    stopTimers();
    retry_.reset();
    standingInFor_.clear();
    ownPageLoading_ = false;
}

void PageKeeper::showOwnPage(const std::string& html, const std::string& forUri) {
    standingInFor_ = forUri;
    ownPageLoading_ = true;
    // Under the game's own address, so that the address shown and F5 are the game's.
    webkit_web_view_load_alternate_html(view_, html.c_str(), forUri.c_str(), nullptr);
}

void PageKeeper::onTerminated(WebKitWebView* view, WebKitWebProcessTerminationReason, gpointer data) {
    PageKeeper* self = static_cast<PageKeeper*>(data);
    const gint64 now = g_get_monotonic_time();
    self->deaths_.push_back(now);
    while (!self->deaths_.empty() && self->deaths_.front() < now - kMinute) self->deaths_.pop_front();
    const gchar* uri = webkit_web_view_get_uri(view);
    const std::string shown = !self->standingInFor_.empty() ? self->standingInFor_
                              : uri != nullptr              ? uri
                                                            : "";
    self->stopTimers();
    if (self->deaths_.size() >= kDeathsToGiveUp) {
        self->showOwnPage(deathPage(self->deaths_.size()), shown);
        return;
    }
    self->reloadUri_ = shown;
    self->reloadTimer_ = g_timeout_add(kReloadAfterDeathMs, onReloadAfterDeath, self);
}

gboolean PageKeeper::onReloadAfterDeath(gpointer data) {
    PageKeeper* self = static_cast<PageKeeper*>(data);
    self->reloadTimer_ = 0;
    self->standingInFor_.clear();
    if (!self->reloadUri_.empty()) webkit_web_view_load_uri(self->view_, self->reloadUri_.c_str());
    return G_SOURCE_REMOVE;
}

gboolean PageKeeper::onLoadFailed(WebKitWebView*, WebKitLoadEvent, gchar* uri, GError* error, gpointer data) {
    PageKeeper* self = static_cast<PageKeeper*>(data);
    const std::string failed = uri != nullptr ? uri : "";
    if (!isWeb(failed) || !isOutage(error)) return FALSE;  // the engine's own page says why
    const int seconds = self->retry_.failed(failed);
    self->stopTimers();
    self->showOwnPage(outagePage(failed, seconds, self->retry_.failures()), failed);
    self->retryTimer_ = g_timeout_add_seconds(static_cast<guint>(seconds), onRetry, self);
    return TRUE;
}

gboolean PageKeeper::onRetry(gpointer data) {
    PageKeeper* self = static_cast<PageKeeper*>(data);
    self->retryTimer_ = 0;
    webkit_web_view_load_uri(self->view_, self->retry_.address().c_str());
    return G_SOURCE_REMOVE;
}

void PageKeeper::onLoadChanged(WebKitWebView*, WebKitLoadEvent event, gpointer data) {
    PageKeeper* self = static_cast<PageKeeper*>(data);
    if (event != WEBKIT_LOAD_COMMITTED) return;
    if (self->ownPageLoading_) {
        self->ownPageLoading_ = false;  // the program's page is on show
        return;
    }
    // A page of the game's came: whatever stood in for it is gone.
    self->retry_.reset();
    self->standingInFor_.clear();
}

}  // namespace wgs::gtkbackend
