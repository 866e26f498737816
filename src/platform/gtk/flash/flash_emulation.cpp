#include "platform/gtk/flash/flash_emulation.h"

#include <gio/gio.h>
#include <libsoup/soup.h>
#include <unistd.h>

#include <cstring>
#include <memory>
#include <set>
#include <utility>
#include <vector>

#include "platform/flash/frame_script.h"
#include "platform/flash/renderer.h"
#include "platform/gtk/flash/frame_files.h"
#include "platform/gtk/flash/local_games.h"
#include "platform/gtk/flash/movie_loads.h"
#include "platform/gtk/flash/scheme_response.h"
#include "platform/gtk/flash/socket_bridge.h"
#include "platform/gtk/flash/view_sockets.h"
#include "platform/gtk/report_error.h"

namespace wgs::flash {
namespace {

constexpr const char* kViewStateKey = "wgs-flash-view-state";

// What every frame gets at its start (frame.js) and every frame's style sheet
// (frame.css), embedded at build time; both explain themselves.
constexpr const char* kFrameSource = embedded::kFrameScript;
constexpr const char* kFrameStyle = embedded::kFrameStyle;

constexpr const char* kContextKey = "wgs-flash-emulation";

// Where pages find the device font: a host of the asset scheme of its own.
constexpr const char* kFontHost = "font";

// Single-face fonts with Chinese and Latin letters, as Debian installs them,
// best first. (The emulator reads the first face of a file only, and draws a
// text with one font: a face of Chinese alone would lose the Latin letters
// and digits, which is why the distribution's fallback fonts are no choice.)
// A Song face, as Chinese systems drew Flash's device fonts; GB 2312 covers
// the simplified characters of everyday text.
const FlashOptions::DeviceFont kDeviceFontCandidates[] = {
    {"/usr/share/fonts/truetype/arphic-gbsn00lp/gbsn00lp.ttf", "AR PL SungtiL GB"},
};

struct ViewState {
    const FlashEmulation* emulation = nullptr;
    WebKitWebView* view = nullptr;
    WebKitUserContentManager* manager = nullptr;  // a reference of our own
    WebKitUserScript* emulator = nullptr;
    WebKitUserStyleSheet* style = nullptr;
    gulong messageHandler = 0;
    std::string token;  // in the frames' script, and in every report of its watchdog
    // The renderer the view's pages start with and are configured with now,
    // and what the watchdog's reports change about it.
    flashrenderer::RendererChoice renderer;
    FlashObserver observer;
    std::unique_ptr<ViewSockets> sockets;
};

void destroyViewState(gpointer data) {
    ViewState* state = static_cast<ViewState*>(data);
    if (state->messageHandler != 0) g_signal_handler_disconnect(state->manager, state->messageHandler);
    webkit_user_content_manager_unregister_script_message_handler(state->manager, kWatchdogChannel);
    if (state->emulator != nullptr) {
        webkit_user_content_manager_remove_script(state->manager, state->emulator);
        webkit_user_script_unref(state->emulator);
    }
    if (state->style != nullptr) {
        webkit_user_content_manager_remove_style_sheet(state->manager, state->style);
        webkit_user_style_sheet_unref(state->style);
    }
    g_object_unref(state->manager);
    delete state;
}

ViewState* viewState(WebKitWebView* view) {
    return static_cast<ViewState*>(g_object_get_data(G_OBJECT(view), kViewStateKey));
}

std::string folderOf(const char* path) {
    char* folder = g_path_get_dirname(path);
    std::string s = folder;
    g_free(folder);
    return s;
}

void installEmulatorScript(ViewState* state) {
    if (state->emulator != nullptr) {
        webkit_user_content_manager_remove_script(state->manager, state->emulator);
        webkit_user_script_unref(state->emulator);
    }
    state->emulator = webkit_user_script_new(
        state->emulation
            ->frameSource(state->renderer.renderer(), state->token, state->sockets->bridgeUrl(),
                          state->sockets->pairs())
            .c_str(),
        WEBKIT_USER_CONTENT_INJECT_ALL_FRAMES, WEBKIT_USER_SCRIPT_INJECT_AT_DOCUMENT_START, nullptr, nullptr);
    webkit_user_content_manager_add_script(state->manager, state->emulator);
}

void notify(ViewState* state, const std::string& event, const std::string& frame) {
    if (state->observer) state->observer(event, frame);
}

// The renderer the choice now configures, in the view's script.
void switchRenderer(ViewState* state, const std::string& page) {
    installEmulatorScript(state);
    notify(state, "renderer " + state->renderer.renderer(), page);
}

std::string uriOf(WebKitWebView* view) {
    const gchar* uri = webkit_web_view_get_uri(view);
    return uri != nullptr ? uri : "";
}

std::string objectProperty(JSCValue* object, const char* name) {
    JSCValue* value = jsc_value_object_get_property(object, name);
    std::string text;
    if (value != nullptr && jsc_value_is_string(value)) {
        char* s = jsc_value_to_string(value);
        text = s != nullptr ? s : "";
        g_free(s);
    }
    if (value != nullptr) g_object_unref(value);
    return text;
}

// The watchdog's reports. A page sees the channel and may post anything on
// it; only the frames' script knows the view's token. Whatever a report
// says, the most it can make the program do is fall back to the other
// renderer once for the page on show, and nothing of it is kept.
void onWatchdogMessage(WebKitUserContentManager*, WebKitJavascriptResult* result, gpointer data) {
    ViewState* state = static_cast<ViewState*>(data);
    JSCValue* message = webkit_javascript_result_get_js_value(result);
    if (message == nullptr || !jsc_value_is_object(message)) return;
    if (objectProperty(message, "token") != state->token) return;
    const std::string kind = objectProperty(message, "kind");
    if (kind != flashrenderer::kFirstFrame && kind != flashrenderer::kStalled &&
        kind != flashrenderer::kPanic && kind != flashrenderer::kRefused)
        return;
    // The frame's address only for an observer (the tests), never kept.
    const std::string frame = state->observer ? objectProperty(message, "frame") : std::string();
    if (kind == flashrenderer::kFirstFrame) {
        if (state->renderer.leaving()) return;
        state->renderer.report(kind, uriOf(state->view));
        notify(state, kind, frame);
        return;
    }
    if (kind == flashrenderer::kRefused) {
        notify(state, kind, frame);
        return;
    }
    notify(state, state->renderer.leaving() ? kind + " while leaving" : kind, frame);
    // At most one fallback, and one reload, per page (flash_renderer.h).
    const std::string uri = uriOf(state->view);
    if (!state->renderer.report(kind, uri)) return;
    switchRenderer(state, uri);
    webkit_web_view_reload(state->view);
}

void onLoadChanged(WebKitWebView* view, WebKitLoadEvent event, gpointer data) {
    ViewState* state = static_cast<ViewState*>(data);
    if (event == WEBKIT_LOAD_COMMITTED || event == WEBKIT_LOAD_FINISHED) state->renderer.loadCommitted();
    if (event == WEBKIT_LOAD_COMMITTED) state->sockets->loadCommitted();
    if (event == WEBKIT_LOAD_FINISHED) state->sockets->loadFinished();
    if (event != WEBKIT_LOAD_STARTED) return;
    state->sockets->loadStarted();
    // The other renderer stays for the page that needed it, reloads included;
    // another page starts with the preferred one again.
    if (state->renderer.loadStarted(uriOf(view))) switchRenderer(state, std::string());
}

// A file name of the emulator's own folder: no separators, no dot files.
bool isAssetName(const std::string& name) {
    if (name.empty() || name[0] == '.') return false;
    for (char ch : name) {
        if (!g_ascii_isalnum(ch) && ch != '.' && ch != '-' && ch != '_') return false;
    }
    return true;
}

bool isFamilyName(const std::string& name) {
    if (name.empty()) return false;
    for (char ch : name) {
        if (!g_ascii_isalnum(ch) && ch != ' ' && ch != '-' && ch != '_') return false;
    }
    return true;
}

std::string fontFileName(const std::string& path) {
    return path.substr(path.rfind('/') + 1);
}

bool isLanguageTag(const std::string& tag) {
    // A primary language of two or three letters, then subtags of letters and digits.
    size_t dash = tag.find('-');
    std::string primary = tag.substr(0, dash);
    if (primary.size() < 2 || primary.size() > 3) return false;
    for (char ch : primary) {
        if (!g_ascii_isalpha(ch)) return false;
    }
    for (size_t i = primary.size(); i < tag.size(); ++i) {
        char ch = tag[i];
        if (!g_ascii_isalnum(ch) && ch != '-') return false;
        if (ch == '-' && (i + 1 == tag.size() || tag[i + 1] == '-')) return false;
    }
    return true;
}

}  // namespace

std::string findAssetDirectory() {
    char* program = g_file_read_link("/proc/self/exe", nullptr);
    if (program == nullptr) return std::string();
    std::string folder = folderOf(program);
    g_free(program);
    // Beside the program (the build folder, or a copied program folder), or
    // where an installed program keeps its data.
    const std::string candidates[] = {folder + "/ruffle", folder + "/../share/webgame-shell/ruffle"};
    for (const std::string& dir : candidates) {
        if (g_file_test((dir + "/ruffle.js").c_str(), G_FILE_TEST_IS_REGULAR)) return dir;
    }
    return std::string();
}

FlashOptions::DeviceFont findDeviceFont() {
    for (const FlashOptions::DeviceFont& font : kDeviceFontCandidates) {
        if (g_file_test(font.path.c_str(), G_FILE_TEST_IS_REGULAR)) return font;
    }
    return FlashOptions::DeviceFont();
}

std::vector<std::string> preferredLanguageTags() {
    std::vector<std::string> tags;
    for (const gchar* const* name = g_get_language_names(); *name != nullptr; ++name) {
        std::string n = *name;
        // Skip the codeset and modifier variants ("zh_CN.UTF-8", "sr@latin"):
        // the plain forms follow in the list.
        if (n.find_first_of(".@") != std::string::npos) continue;
        for (char& ch : n) {
            if (ch == '_') ch = '-';
        }
        if (!isLanguageTag(n)) continue;
        bool known = false;
        for (const std::string& t : tags) known = known || g_ascii_strcasecmp(t.c_str(), n.c_str()) == 0;
        if (!known) tags.push_back(n);
    }
    if (tags.empty()) tags.push_back("en-US");
    return tags;
}

void FlashEmulation::onAssetRequest(WebKitURISchemeRequest* request, gpointer self) {
    const FlashEmulation* emulation = static_cast<const FlashEmulation*>(self);
    std::string path = webkit_uri_scheme_request_get_path(request);
    std::string name = path.substr(path.rfind('/') + 1);
    if (!isAssetName(name)) {
        respondNotFound(request);
        return;
    }
    // The device font, by the name of its file and nothing else.
    const std::string fontPrefix = std::string(kAssetScheme) + "://" + kFontHost + "/";
    if (g_str_has_prefix(webkit_uri_scheme_request_get_uri(request), fontPrefix.c_str())) {
        const std::string& font = emulation->deviceFont_.path;
        if (font.empty() || path != "/" + fontFileName(font)) {
            respondNotFound(request);
            return;
        }
        respondWithFile(request, font, contentTypeForName(font), "*");
        return;
    }
    // Pages of every origin load the emulator.
    respondWithFile(request, emulation->assetDirectory_ + "/" + name, contentTypeForName(name), "*");
}

FlashEmulation::FlashEmulation() = default;
FlashEmulation::~FlashEmulation() = default;

std::string FlashEmulation::frameSource(const std::string& renderer, const std::string& token,
                                        const std::string& bridge, const std::string& sockets) const {
    FrameMarks marks;
    marks.emulator = std::string(kAssetScheme) + "://ruffle/";
    marks.renderer = renderer;
    marks.channel = kWatchdogChannel;
    marks.token = token;
    marks.foundAnimation = kFoundAnimation;
    marks.watchdogMs = firstFrameTimeoutMs_;
    if (!deviceFont_.path.empty()) {
        marks.font = std::string(kAssetScheme) + "://" + kFontHost + "/" + fontFileName(deviceFont_.path);
        marks.fontFamily = deviceFont_.family;
    }
    marks.loads = kLoadPrefix;
    marks.bridge = bridge;
    marks.sockets = sockets;
    return frameScript(kFrameSource, marks);
}

FlashEmulation* FlashEmulation::of(WebKitWebContext* context) {
    return static_cast<FlashEmulation*>(g_object_get_data(G_OBJECT(context), kContextKey));
}

FlashEmulation* FlashEmulation::enable(WebKitWebContext* context, const FlashOptions& options) {
    if (FlashEmulation* existing = of(context)) return existing;
    std::unique_ptr<FlashEmulation> emulation(new FlashEmulation);
    emulation->assetDirectory_ =
        options.assetDirectory.empty() ? findAssetDirectory() : options.assetDirectory;
    emulation->firstFrameTimeoutMs_ = options.firstFrameTimeoutMs;
    emulation->preferredRenderer_ = options.preferredRenderer;
    emulation->deviceFont_ = options.deviceFont.path.empty() ? findDeviceFont() : options.deviceFont;
    // Both go into the frames' script, inside strings.
    if (!isAssetName(fontFileName(emulation->deviceFont_.path)) ||
        !isFamilyName(emulation->deviceFont_.family)) {
        emulation->deviceFont_ = FlashOptions::DeviceFont();
    }
    if (emulation->assetDirectory_.empty()) return nullptr;
    // Served to the frames that hold Flash (the ruffle-asset scheme), never read here.
    if (!g_file_test((emulation->assetDirectory_ + "/ruffle.js").c_str(), G_FILE_TEST_IS_REGULAR))
        return nullptr;
    // Without the bridge movies get no sockets, as before it existed.
    emulation->bridge_ = SocketBridge::start();
    FlashEmulation* self = emulation.release();
    g_object_set_data_full(G_OBJECT(context), kContextKey, self,
                           [](gpointer data) { delete static_cast<FlashEmulation*>(data); });

    webkit_web_context_register_uri_scheme(context, kAssetScheme, onAssetRequest, self, nullptr);
    WebKitSecurityManager* security = webkit_web_context_get_security_manager(context);
    // Secure, so that https pages may load the emulator without mixed-content
    // blocking; CORS-enabled, so that fetch() of the WebAssembly works.
    webkit_security_manager_register_uri_scheme_as_secure(security, kAssetScheme);
    webkit_security_manager_register_uri_scheme_as_cors_enabled(security, kAssetScheme);
    // Movies and their data from other hosts (movie_loads.h).
    MovieLoads::enable(context);

    // Under the C locale the engine reports "C" as navigator.language, which
    // the emulator refuses as a language tag.
    std::vector<std::string> tags = preferredLanguageTags();
    std::vector<const gchar*> list;
    for (const std::string& t : tags) list.push_back(t.c_str());
    list.push_back(nullptr);
    webkit_web_context_set_preferred_languages(context, list.data());
    return self;
}

void FlashEmulation::enableOnView(WebKitWebView* view) {
    if (viewState(view) != nullptr) return;
    ViewState* state = new ViewState;
    state->emulation = this;
    state->view = view;
    state->renderer = flashrenderer::RendererChoice(preferredRenderer_);
    state->manager =
        WEBKIT_USER_CONTENT_MANAGER(g_object_ref(webkit_web_view_get_user_content_manager(view)));
    char token[33];
    g_snprintf(token, sizeof token, "%08x%08x%08x%08x", g_random_int(), g_random_int(), g_random_int(),
               g_random_int());
    state->token = token;
    state->sockets =
        std::make_unique<ViewSockets>(bridge_.get(), view, [state] { installEmulatorScript(state); });
    webkit_user_content_manager_register_script_message_handler(state->manager, kWatchdogChannel);
    state->messageHandler = g_signal_connect(
        state->manager, (std::string("script-message-received::") + kWatchdogChannel).c_str(),
        G_CALLBACK(onWatchdogMessage), state);
    const std::string style = frameStyle(kFrameStyle, kFoundAnimation);
    state->style = webkit_user_style_sheet_new(style.c_str(), WEBKIT_USER_CONTENT_INJECT_ALL_FRAMES,
                                               WEBKIT_USER_STYLE_LEVEL_USER, nullptr, nullptr);
    webkit_user_content_manager_add_style_sheet(state->manager, state->style);
    installEmulatorScript(state);
    g_signal_connect(view, "load-changed", G_CALLBACK(onLoadChanged), state);
    g_object_set_data_full(G_OBJECT(view), kViewStateKey, state, destroyViewState);
}

void observeFlash(WebKitWebView* view, FlashObserver observer) {
    ViewState* state = viewState(view);
    if (state != nullptr) state->observer = std::move(observer);
}

std::string flashRenderer(WebKitWebView* view) {
    ViewState* state = viewState(view);
    return state != nullptr ? state->renderer.renderer() : std::string();
}

void useFullRenderer(WebKitWebView* view, bool full) {
    ViewState* state = viewState(view);
    if (state == nullptr || state->renderer.full() == full) return;
    state->renderer.useFull(full);
    switchRenderer(state, std::string());
    if (webkit_web_view_get_uri(view) != nullptr) webkit_web_view_reload(view);
}

bool usesFullRenderer(WebKitWebView* view) {
    ViewState* state = viewState(view);
    return state != nullptr && state->renderer.full();
}

}  // namespace wgs::flash
