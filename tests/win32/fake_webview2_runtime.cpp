// The fake WebView2 runtime (fake_webview2.h): built by the tests as
// EmbeddedBrowserWebView.dll, with the runtime's entry point unless
// WGS_FAKE_WITHOUT_ENTRY_POINT is defined. Answers come later, from a timer
// of the thread, as the runtime's come through the thread's messages.
#include <windows.h>

#include <algorithm>
#include <cstdlib>
#include <cstring>
#include <cwchar>
#include <functional>
#include <map>
#include <string>
#include <utility>
#include <vector>

#include "fake_devtools.h"
#include "fake_webview2.h"
#include "platform/win32/webview2_api.h"

using namespace wgs::win32::webview2;

namespace {

FakeWebView2Record record;

void resetRecord() {
    const long live = record.liveObjects;
    record = FakeWebView2Record{};
    record.liveObjects = live;
    record.statusBar = record.devTools = record.hostObjects = record.zoomControl = record.muted = -1;
    record.downloadCancelled = -1;
    record.zoom = 1.0;
}

struct RecordInit {
    RecordInit() { resetRecord(); }
} recordInit;

// Calls made later, each from a timer of the calling thread of its own.
std::map<UINT_PTR, std::function<void()>>& pending() {
    static std::map<UINT_PTR, std::function<void()>> calls;
    return calls;
}

void CALLBACK runPending(HWND, UINT, UINT_PTR id, DWORD) {
    KillTimer(nullptr, id);
    auto it = pending().find(id);
    if (it == pending().end()) return;
    std::function<void()> call = std::move(it->second);
    pending().erase(it);
    call();
}

void later(std::function<void()> call, UINT delayMs = 10) {
    const UINT_PTR id = SetTimer(nullptr, 0, delayMs, &runPending);
    if (id) pending()[id] = std::move(call);
}

wchar_t* copyOf(const wchar_t* text) {
    const std::size_t bytes = (std::wcslen(text) + 1) * sizeof(wchar_t);
    auto* copy = static_cast<wchar_t*>(CoTaskMemAlloc(bytes));
    if (copy) std::memcpy(copy, text, bytes);
    return copy;
}

// Reference counting and QueryInterface for one interface.
template <typename Interface>
class Fake : public Interface {
public:
    explicit Fake(const IID& iid, const IID* also = nullptr) : iid_(iid), also_(also) {
        InterlockedIncrement(&record.liveObjects);
    }
    virtual ~Fake() { InterlockedDecrement(&record.liveObjects); }
    HRESULT STDMETHODCALLTYPE QueryInterface(REFIID iid, void** out) override {
        if (!out) return E_POINTER;
        if (IsEqualIID(iid, IID_IUnknown) || IsEqualIID(iid, iid_) || (also_ && IsEqualIID(iid, *also_))) {
            *out = static_cast<Interface*>(this);
            this->AddRef();
            return S_OK;
        }
        *out = nullptr;
        return E_NOINTERFACE;
    }
    ULONG STDMETHODCALLTYPE AddRef() override { return static_cast<ULONG>(++references_); }
    ULONG STDMETHODCALLTYPE Release() override {
        const long left = --references_;
        if (left == 0) delete this;
        return static_cast<ULONG>(left);
    }

private:
    const IID& iid_;
    const IID* also_;
    long references_ = 1;
};

// The handlers of one event, by token.
template <typename Handler>
struct Handlers {
    std::vector<Handler*> list;
    HRESULT add(Handler* handler, EventRegistrationToken* token) {
        if (!handler || !token) return E_INVALIDARG;
        handler->AddRef();
        list.push_back(handler);
        token->value = static_cast<__int64>(list.size());
        ++record.handlers;
        return S_OK;
    }
    HRESULT remove(EventRegistrationToken token) {
        const auto at = static_cast<std::size_t>(token.value);
        if (at == 0 || at > list.size() || !list[at - 1]) return E_INVALIDARG;
        list[at - 1]->Release();
        list[at - 1] = nullptr;
        --record.handlers;
        return S_OK;
    }
    template <typename Sender, typename Args>
    void fire(Sender* sender, Args* args) {
        const std::vector<Handler*> now = list;
        for (Handler* h : now) {
            if (h) h->Invoke(sender, args);
        }
    }
    ~Handlers() {
        for (Handler* h : list) {
            if (h) {
                h->Release();
                --record.handlers;
            }
        }
    }
};

class FakeSettings : public Fake<ICoreWebView2Settings> {
public:
    FakeSettings() : Fake(IID_ICoreWebView2Settings) {}
    HRESULT STDMETHODCALLTYPE put_IsStatusBarEnabled(BOOL v) override { return put(record.statusBar, v); }
    HRESULT STDMETHODCALLTYPE put_AreDevToolsEnabled(BOOL v) override { return put(record.devTools, v); }
    HRESULT STDMETHODCALLTYPE put_AreHostObjectsAllowed(BOOL v) override {
        return put(record.hostObjects, v);
    }
    HRESULT STDMETHODCALLTYPE put_IsZoomControlEnabled(BOOL v) override { return put(record.zoomControl, v); }

private:
    static HRESULT put(int& field, BOOL value) {
        field = value ? 1 : 0;
        return S_OK;
    }
};

class FakeDeferral : public Fake<ICoreWebView2Deferral> {
public:
    FakeDeferral() : Fake(IID_ICoreWebView2Deferral) {}
    HRESULT STDMETHODCALLTYPE Complete() override {
        if (!completed) ++record.deferralsCompleted;
        completed = true;
        return S_OK;
    }
    bool completed = false;
};

class NavigationStartingArgs : public Fake<ICoreWebView2NavigationStartingEventArgs> {
public:
    explicit NavigationStartingArgs(const wchar_t* uri)
        : Fake(IID_ICoreWebView2NavigationStartingEventArgs), uri_(uri) {}
    HRESULT STDMETHODCALLTYPE get_Uri(LPWSTR* uri) override {
        *uri = copyOf(uri_);
        return S_OK;
    }
    HRESULT STDMETHODCALLTYPE put_Cancel(BOOL cancel) override {
        cancel_ = cancel != FALSE;
        return S_OK;
    }
    bool cancelled() const { return cancel_; }

private:
    const wchar_t* uri_;
    bool cancel_ = false;
};

class NavigationCompletedArgs : public Fake<ICoreWebView2NavigationCompletedEventArgs> {
public:
    NavigationCompletedArgs(int success, int status)
        : Fake(IID_ICoreWebView2NavigationCompletedEventArgs), success_(success), status_(status) {}
    HRESULT STDMETHODCALLTYPE get_IsSuccess(BOOL* success) override {
        *success = success_ ? TRUE : FALSE;
        return S_OK;
    }
    HRESULT STDMETHODCALLTYPE get_WebErrorStatus(COREWEBVIEW2_WEB_ERROR_STATUS* status) override {
        *status = static_cast<COREWEBVIEW2_WEB_ERROR_STATUS>(status_);
        return S_OK;
    }

private:
    int success_;
    int status_;
};

class NewWindowArgs : public Fake<ICoreWebView2NewWindowRequestedEventArgs> {
public:
    explicit NewWindowArgs(const wchar_t* uri)
        : Fake(IID_ICoreWebView2NewWindowRequestedEventArgs), uri_(uri) {}
    ~NewWindowArgs() override {
        if (newWindow) newWindow->Release();
        if (deferral) deferral->Release();
    }
    HRESULT STDMETHODCALLTYPE get_Uri(LPWSTR* uri) override {
        *uri = copyOf(uri_);
        return S_OK;
    }
    HRESULT STDMETHODCALLTYPE put_NewWindow(ICoreWebView2* view) override {
        if (view) ++record.newWindowsGiven;
        if (view) view->AddRef();
        if (newWindow) newWindow->Release();
        newWindow = view;
        return S_OK;
    }
    HRESULT STDMETHODCALLTYPE put_Handled(BOOL value) override {
        handled = value != FALSE;
        return S_OK;
    }
    HRESULT STDMETHODCALLTYPE GetDeferral(ICoreWebView2Deferral** out) override {
        if (!deferral) deferral = new FakeDeferral();
        deferral->AddRef();
        *out = deferral;
        return S_OK;
    }
    bool handled = false;
    ICoreWebView2* newWindow = nullptr;
    FakeDeferral* deferral = nullptr;

private:
    const wchar_t* uri_;
};

class AcceleratorArgs : public Fake<ICoreWebView2AcceleratorKeyPressedEventArgs> {
public:
    AcceleratorArgs(UINT key, int kind)
        : Fake(IID_ICoreWebView2AcceleratorKeyPressedEventArgs), key_(key), kind_(kind) {}
    HRESULT STDMETHODCALLTYPE get_KeyEventKind(COREWEBVIEW2_KEY_EVENT_KIND* kind) override {
        *kind = static_cast<COREWEBVIEW2_KEY_EVENT_KIND>(kind_);
        return S_OK;
    }
    HRESULT STDMETHODCALLTYPE get_VirtualKey(UINT* key) override {
        *key = key_;
        return S_OK;
    }
    HRESULT STDMETHODCALLTYPE get_KeyEventLParam(INT* lParam) override {
        *lParam = 1;  // one repeat, no flags
        return S_OK;
    }
    HRESULT STDMETHODCALLTYPE put_Handled(BOOL value) override {
        handled = value != FALSE;
        return S_OK;
    }
    bool handled = false;

private:
    UINT key_;
    int kind_;
};

class DownloadArgs : public Fake<ICoreWebView2DownloadStartingEventArgs> {
public:
    explicit DownloadArgs(const wchar_t* path)
        : Fake(IID_ICoreWebView2DownloadStartingEventArgs), path_(path) {}
    ~DownloadArgs() override {
        if (deferral_) deferral_->Release();
    }
    HRESULT STDMETHODCALLTYPE put_Cancel(BOOL cancel) override {
        record.downloadCancelled = cancel ? 1 : 0;
        return S_OK;
    }
    HRESULT STDMETHODCALLTYPE get_ResultFilePath(LPWSTR* path) override {
        *path = copyOf(path_.c_str());
        return S_OK;
    }
    HRESULT STDMETHODCALLTYPE put_ResultFilePath(LPCWSTR path) override {
        if (!path) return E_INVALIDARG;
        path_ = path;
        std::wcsncpy(record.downloadPath, path, 519);
        if (record.downloadCancelled < 0) record.downloadCancelled = 0;
        return S_OK;
    }
    HRESULT STDMETHODCALLTYPE GetDeferral(ICoreWebView2Deferral** out) override {
        if (!deferral_) deferral_ = new FakeDeferral();
        deferral_->AddRef();
        *out = deferral_;
        return S_OK;
    }

private:
    std::wstring path_;
    FakeDeferral* deferral_ = nullptr;
};

class ProcessFailedArgs : public Fake<ICoreWebView2ProcessFailedEventArgs> {
public:
    explicit ProcessFailedArgs(int kind) : Fake(IID_ICoreWebView2ProcessFailedEventArgs), kind_(kind) {}
    HRESULT STDMETHODCALLTYPE get_ProcessFailedKind(COREWEBVIEW2_PROCESS_FAILED_KIND* kind) override {
        *kind = static_cast<COREWEBVIEW2_PROCESS_FAILED_KIND>(kind_);
        return S_OK;
    }

private:
    int kind_;
};

// ---- requests the program answers itself (WebResourceRequested)

bool sameName(const std::wstring& a, const std::wstring& b) {
    return a.size() == b.size() && CompareStringOrdinal(a.c_str(), -1, b.c_str(), -1, TRUE) == CSTR_EQUAL;
}

class FakeRequestHeaders : public Fake<ICoreWebView2HttpRequestHeaders> {
public:
    explicit FakeRequestHeaders(const wchar_t* lines) : Fake(IID_ICoreWebView2HttpRequestHeaders) {
        std::wstring text = lines ? lines : L"";
        std::size_t at = 0;
        while (at < text.size()) {
            std::size_t end = text.find(L'\n', at);
            if (end == std::wstring::npos) end = text.size();
            const std::wstring line = text.substr(at, end - at);
            const std::size_t colon = line.find(L':');
            if (colon != std::wstring::npos) {
                std::wstring value = line.substr(colon + 1);
                while (!value.empty() && value.front() == L' ') value.erase(0, 1);
                entries_.emplace_back(line.substr(0, colon), value);
            }
            at = end + 1;
        }
    }
    HRESULT STDMETHODCALLTYPE GetHeader(LPCWSTR name, LPWSTR* value) override {
        if (!name || !value) return E_INVALIDARG;
        for (const auto& [n, v] : entries_) {
            if (sameName(n, name)) {
                *value = copyOf(v.c_str());
                return S_OK;
            }
        }
        *value = nullptr;
        return HRESULT_FROM_WIN32(ERROR_NOT_FOUND);
    }
    HRESULT STDMETHODCALLTYPE Contains(LPCWSTR name, BOOL* contains) override {
        if (!name || !contains) return E_INVALIDARG;
        *contains = FALSE;
        for (const auto& entry : entries_) {
            if (sameName(entry.first, name)) *contains = TRUE;
        }
        return S_OK;
    }

private:
    std::vector<std::pair<std::wstring, std::wstring>> entries_;
};

class FakeResourceRequest : public Fake<ICoreWebView2WebResourceRequest> {
public:
    FakeResourceRequest(const wchar_t* uri, const wchar_t* method, const wchar_t* headers, const char* body,
                        int bodyLength)
        : Fake(IID_ICoreWebView2WebResourceRequest),
          uri_(uri ? uri : L""),
          method_(method ? method : L"GET"),
          headers_(headers ? headers : L""),
          hasBody_(body != nullptr),
          body_(body ? std::string(body, static_cast<std::size_t>(bodyLength)) : std::string()) {}
    HRESULT STDMETHODCALLTYPE get_Uri(LPWSTR* uri) override {
        *uri = copyOf(uri_.c_str());
        return S_OK;
    }
    HRESULT STDMETHODCALLTYPE get_Method(LPWSTR* method) override {
        *method = copyOf(method_.c_str());
        return S_OK;
    }
    HRESULT STDMETHODCALLTYPE get_Content(IStream** content) override {
        *content = nullptr;
        if (!hasBody_) return S_OK;
        HGLOBAL memory = GlobalAlloc(GMEM_MOVEABLE, body_.size() + 1);
        if (!memory) return E_OUTOFMEMORY;
        if (void* bytes = GlobalLock(memory)) {
            std::memcpy(bytes, body_.data(), body_.size());
            GlobalUnlock(memory);
        }
        if (FAILED(CreateStreamOnHGlobal(memory, TRUE, content))) {
            GlobalFree(memory);
            return E_FAIL;
        }
        ULARGE_INTEGER size;
        size.QuadPart = body_.size();
        (*content)->SetSize(size);
        return S_OK;
    }
    HRESULT STDMETHODCALLTYPE get_Headers(ICoreWebView2HttpRequestHeaders** headers) override {
        *headers = new FakeRequestHeaders(headers_.c_str());
        return S_OK;
    }

private:
    std::wstring uri_;
    std::wstring method_;
    std::wstring headers_;
    bool hasBody_;
    std::string body_;
};

class FakeResourceResponse : public Fake<ICoreWebView2WebResourceResponse> {
public:
    FakeResourceResponse() : Fake(IID_ICoreWebView2WebResourceResponse) {}
    ~FakeResourceResponse() override {
        if (stream) stream->Release();
    }
    int status = 0;
    std::wstring reason;
    std::wstring headers;
    std::string body;
    IStream* stream = nullptr;  // kept unread where the fake drives a program (drive mode)
};

// Set where the fake runs inside a program of its own (fakeDrive below).
bool driving() {
    return std::getenv("WGS_FAKE_DRIVE") != nullptr;
}

class FakeResourceArgs : public Fake<ICoreWebView2WebResourceRequestedEventArgs> {
public:
    explicit FakeResourceArgs(FakeResourceRequest* request)
        : Fake(IID_ICoreWebView2WebResourceRequestedEventArgs), request_(request) {}
    ~FakeResourceArgs() override {
        request_->Release();
        if (response) response->Release();
        if (deferral) deferral->Release();
    }
    HRESULT STDMETHODCALLTYPE get_Request(ICoreWebView2WebResourceRequest** request) override {
        request_->AddRef();
        *request = request_;
        return S_OK;
    }
    HRESULT STDMETHODCALLTYPE put_Response(ICoreWebView2WebResourceResponse* value) override {
        // Only answers the environment made: the runtime reads its own objects.
        auto* made = static_cast<FakeResourceResponse*>(value);
        if (made) made->AddRef();
        if (response) response->Release();
        response = made;
        return S_OK;
    }
    HRESULT STDMETHODCALLTYPE GetDeferral(ICoreWebView2Deferral** out) override {
        if (!deferral) deferral = new FakeDeferral();
        deferral->AddRef();
        *out = deferral;
        return S_OK;
    }
    FakeResourceResponse* response = nullptr;
    FakeDeferral* deferral = nullptr;

private:
    FakeResourceRequest* request_;
};

std::wstring lastDocumentScript;

// A WebResourceRequested filter of a view: its address, and the source kinds
// it was added with (ICoreWebView2_22), if any.
struct ResourceFilter {
    std::wstring uri;
    COREWEBVIEW2_WEB_RESOURCE_CONTEXT context;
    bool withSourceKinds;
    unsigned sourceKinds;
};

// What every script the program runs in the page answers (JSON).
std::wstring scriptAnswer = L"null";

// The page's icon GetFavicon answers with; none: an error.
std::string favicon;
bool hasFavicon = false;

class FakeView : public Fake<ICoreWebView2_22> {
public:
    explicit FakeView(ICoreWebView2Environment* environment = nullptr)
        : Fake(IID_ICoreWebView2, &IID_ICoreWebView2_8), environment_(environment) {
        if (environment_) environment_->AddRef();
    }
    ~FakeView() override {
        record.resourceFilters -= static_cast<int>(resourceFilters.size());
        record.filtersLeftWithView += static_cast<int>(resourceFilters.size());
        if (environment_) environment_->Release();
    }
    HRESULT STDMETHODCALLTYPE get_Environment(ICoreWebView2Environment** out) override {
        if (!out) return E_POINTER;
        *out = environment_;
        if (!environment_) return E_NOINTERFACE;
        environment_->AddRef();
        return S_OK;
    }
    HRESULT STDMETHODCALLTYPE add_WebResourceRequested(ICoreWebView2WebResourceRequestedEventHandler* h,
                                                       EventRegistrationToken* t) override {
        return resources.add(h, t);
    }
    HRESULT STDMETHODCALLTYPE remove_WebResourceRequested(EventRegistrationToken t) override {
        return resources.remove(t);
    }
    HRESULT STDMETHODCALLTYPE
    AddWebResourceRequestedFilter(LPCWSTR uri, COREWEBVIEW2_WEB_RESOURCE_CONTEXT context) override {
        if (!uri) return E_INVALIDARG;
        ++record.plainFiltersAdded;
        return addFilter(ResourceFilter{uri, context, false, 0});
    }
    HRESULT STDMETHODCALLTYPE
    RemoveWebResourceRequestedFilter(LPCWSTR uri, COREWEBVIEW2_WEB_RESOURCE_CONTEXT context) override {
        if (!uri) return E_INVALIDARG;
        const HRESULT removed = removeFilter(ResourceFilter{uri, context, false, 0});
        if (SUCCEEDED(removed)) ++record.plainFiltersRemoved;
        return removed;
    }
    HRESULT STDMETHODCALLTYPE AddWebResourceRequestedFilterWithRequestSourceKinds(
        LPCWSTR uri, COREWEBVIEW2_WEB_RESOURCE_CONTEXT context,
        COREWEBVIEW2_WEB_RESOURCE_REQUEST_SOURCE_KINDS kinds) override {
        if (!uri) return E_INVALIDARG;
        ++record.sourceKindFiltersAdded;
        record.lastSourceKinds = kinds;
        return addFilter(ResourceFilter{uri, context, true, kinds});
    }
    HRESULT STDMETHODCALLTYPE RemoveWebResourceRequestedFilterWithRequestSourceKinds(
        LPCWSTR uri, COREWEBVIEW2_WEB_RESOURCE_CONTEXT context,
        COREWEBVIEW2_WEB_RESOURCE_REQUEST_SOURCE_KINDS kinds) override {
        if (!uri) return E_INVALIDARG;
        const HRESULT removed = removeFilter(ResourceFilter{uri, context, true, kinds});
        if (SUCCEEDED(removed)) ++record.sourceKindFiltersRemoved;
        return removed;
    }
    HRESULT addFilter(const ResourceFilter& filter) {
        resourceFilters.push_back(filter);
        ++record.resourceFilters;
        std::wcsncpy(record.lastResourceFilter, filter.uri.c_str(), 255);
        record.lastResourceContext = filter.context;
        return S_OK;
    }
    // Takes back a filter added the same way with the same arguments only.
    HRESULT removeFilter(const ResourceFilter& filter) {
        for (auto it = resourceFilters.begin(); it != resourceFilters.end(); ++it) {
            if (it->uri == filter.uri && it->context == filter.context &&
                it->withSourceKinds == filter.withSourceKinds && it->sourceKinds == filter.sourceKinds) {
                resourceFilters.erase(it);
                --record.resourceFilters;
                return S_OK;
            }
        }
        return E_INVALIDARG;
    }
    // Whether a filter takes `uri` (its text, a * standing for anything) of
    // the page, or of a frame of another origin in it: that one only a filter
    // with source kinds including the page's documents takes.
    bool filtered(const std::wstring& uri, bool otherOriginFrame = false) const {
        for (const ResourceFilter& filter : resourceFilters) {
            if (filter.withSourceKinds &&
                !(filter.sourceKinds & COREWEBVIEW2_WEB_RESOURCE_REQUEST_SOURCE_KINDS_DOCUMENT))
                continue;
            if (otherOriginFrame && !filter.withSourceKinds) continue;
            const std::size_t star = filter.uri.find(L'*');
            if (star == std::wstring::npos ? uri == filter.uri
                                           : uri.compare(0, star, filter.uri, 0, star) == 0)
                return true;
        }
        return false;
    }
    std::vector<ResourceFilter> resourceFilters;
    Handlers<ICoreWebView2WebResourceRequestedEventHandler> resources;
    ICoreWebView2Environment* environment_;
    HRESULT STDMETHODCALLTYPE QueryInterface(REFIID iid, void** out) override {
        const bool later = IsEqualIID(iid, IID_ICoreWebView2_3) || IsEqualIID(iid, IID_ICoreWebView2_4) ||
                           IsEqualIID(iid, IID_ICoreWebView2_8) || IsEqualIID(iid, IID_ICoreWebView2_22);
        const bool noSourceKinds = IsEqualIID(iid, IID_ICoreWebView2_22) && record.viewsWithoutSourceKinds;
        if (out && ((later && record.oldViews) || noSourceKinds)) {
            *out = nullptr;
            return E_NOINTERFACE;
        }
        if (out && IsEqualIID(iid, IID_ICoreWebView2_22)) {
            *out = static_cast<ICoreWebView2_22*>(this);
            AddRef();
            return S_OK;
        }
        if (out && IsEqualIID(iid, IID_ICoreWebView2_15)) {
            if (record.oldViews || record.viewsWithoutFavicon) {
                *out = nullptr;
                return E_NOINTERFACE;
            }
            *out = static_cast<ICoreWebView2_15*>(this);
            AddRef();
            return S_OK;
        }
        if (out && (IsEqualIID(iid, IID_ICoreWebView2_3) || IsEqualIID(iid, IID_ICoreWebView2_4))) {
            *out = static_cast<ICoreWebView2_4*>(this);
            AddRef();
            return S_OK;
        }
        return Fake::QueryInterface(iid, out);
    }
    HRESULT STDMETHODCALLTYPE SetVirtualHostNameToFolderMapping(
        LPCWSTR host, LPCWSTR folder, COREWEBVIEW2_HOST_RESOURCE_ACCESS_KIND access) override {
        if (!host || !folder) return E_INVALIDARG;
        ++record.folderMappings;
        std::wcsncpy(record.mappedHost, host, 255);
        std::wcsncpy(record.mappedFolder, folder, 519);
        record.mappedAccess = access;
        return S_OK;
    }
    HRESULT STDMETHODCALLTYPE AddScriptToExecuteOnDocumentCreated(
        LPCWSTR script, ICoreWebView2AddScriptToExecuteOnDocumentCreatedCompletedHandler* done) override {
        if (!script) return E_INVALIDARG;
        lastDocumentScript = script;
        ++record.documentScripts;
        // Each script its own id, as the runtime gives them.
        const std::wstring id = L"{fake-script-" + std::to_wstring(record.documentScripts) + L"}";
        std::wcsncpy(record.lastAddedScriptId, id.c_str(), 63);
        if (done) {
            done->AddRef();
            later([done, id] {
                ++record.documentScriptsConfirmed;
                done->Invoke(S_OK, id.c_str());
                done->Release();
            });
        }
        return S_OK;
    }
    HRESULT STDMETHODCALLTYPE RemoveScriptToExecuteOnDocumentCreated(LPCWSTR id) override {
        if (!id) return E_INVALIDARG;
        ++record.documentScriptsRemoved;
        std::wcsncpy(record.lastRemovedScriptId, id, 63);
        return S_OK;
    }
    HRESULT STDMETHODCALLTYPE add_DownloadStarting(ICoreWebView2DownloadStartingEventHandler* h,
                                                   EventRegistrationToken* t) override {
        return downloads.add(h, t);
    }
    HRESULT STDMETHODCALLTYPE remove_DownloadStarting(EventRegistrationToken t) override {
        return downloads.remove(t);
    }
    HRESULT STDMETHODCALLTYPE get_IsMuted(BOOL* value) override {
        *value = record.muted == 1 ? TRUE : FALSE;
        return S_OK;
    }
    HRESULT STDMETHODCALLTYPE put_IsMuted(BOOL value) override {
        record.muted = value ? 1 : 0;
        return S_OK;
    }
    HRESULT STDMETHODCALLTYPE get_Settings(ICoreWebView2Settings** out) override {
        *out = new FakeSettings();
        return S_OK;
    }
    HRESULT STDMETHODCALLTYPE get_Source(LPWSTR* uri) override {
        *uri = copyOf(source.c_str());
        return S_OK;
    }
    HRESULT STDMETHODCALLTYPE Navigate(LPCWSTR uri) override {
        if (!uri) return E_INVALIDARG;
        std::wcsncpy(record.lastNavigate, uri, 2047);
        ++record.navigations;
        if (record.documentScriptsConfirmed < record.documentScripts)
            record.navigatedBeforeScriptConfirmed = 1;
        if (driving()) drive(uri);
        return S_OK;
    }
    HRESULT STDMETHODCALLTYPE GetFavicon(COREWEBVIEW2_FAVICON_IMAGE_FORMAT format,
                                         ICoreWebView2GetFaviconCompletedHandler* done) override {
        if (!done || format != COREWEBVIEW2_FAVICON_IMAGE_FORMAT_PNG) return E_INVALIDARG;
        ++record.faviconAsks;
        done->AddRef();
        later([done] {
            IStream* stream = nullptr;
            if (hasFavicon) {
                HGLOBAL memory = GlobalAlloc(GMEM_MOVEABLE, favicon.size() + 1);
                if (void* bytes = memory ? GlobalLock(memory) : nullptr) {
                    std::memcpy(bytes, favicon.data(), favicon.size());
                    GlobalUnlock(memory);
                }
                if (memory && SUCCEEDED(CreateStreamOnHGlobal(memory, TRUE, &stream))) {
                    ULARGE_INTEGER size;
                    size.QuadPart = favicon.size();
                    stream->SetSize(size);
                }
            }
            done->Invoke(stream ? S_OK : E_FAIL, stream);
            if (stream) stream->Release();
            done->Release();
        });
        return S_OK;
    }
    HRESULT STDMETHODCALLTYPE add_ContentLoading(ICoreWebView2ContentLoadingEventHandler* h,
                                                 EventRegistrationToken* t) override {
        return contentLoading.add(h, t);
    }
    HRESULT STDMETHODCALLTYPE remove_ContentLoading(EventRegistrationToken t) override {
        return contentLoading.remove(t);
    }
    void drive(const std::wstring& uri);
    HRESULT STDMETHODCALLTYPE NavigateToString(LPCWSTR html) override {
        if (!html) return E_INVALIDARG;
        std::wcsncpy(record.lastOwnPage, html, 8191);
        ++record.ownPages;
        return S_OK;
    }
    HRESULT STDMETHODCALLTYPE add_NavigationStarting(ICoreWebView2NavigationStartingEventHandler* h,
                                                     EventRegistrationToken* t) override {
        return starting.add(h, t);
    }
    HRESULT STDMETHODCALLTYPE remove_NavigationStarting(EventRegistrationToken t) override {
        return starting.remove(t);
    }
    HRESULT STDMETHODCALLTYPE add_NavigationCompleted(ICoreWebView2NavigationCompletedEventHandler* h,
                                                      EventRegistrationToken* t) override {
        return completed.add(h, t);
    }
    HRESULT STDMETHODCALLTYPE remove_NavigationCompleted(EventRegistrationToken t) override {
        return completed.remove(t);
    }
    HRESULT STDMETHODCALLTYPE add_FrameNavigationStarting(ICoreWebView2NavigationStartingEventHandler* h,
                                                          EventRegistrationToken* t) override {
        return frameStarting.add(h, t);
    }
    HRESULT STDMETHODCALLTYPE remove_FrameNavigationStarting(EventRegistrationToken t) override {
        return frameStarting.remove(t);
    }
    HRESULT STDMETHODCALLTYPE add_ProcessFailed(ICoreWebView2ProcessFailedEventHandler* h,
                                                EventRegistrationToken* t) override {
        return failed.add(h, t);
    }
    HRESULT STDMETHODCALLTYPE remove_ProcessFailed(EventRegistrationToken t) override {
        return failed.remove(t);
    }
    HRESULT STDMETHODCALLTYPE ExecuteScript(LPCWSTR script,
                                            ICoreWebView2ExecuteScriptCompletedHandler* done) override {
        if (!script) return E_INVALIDARG;
        std::wcsncpy(record.lastScript, script, 511);
        ++record.scripts;
        if (done) {
            done->AddRef();
            const std::wstring answer = scriptAnswer;
            later([done, answer] {
                done->Invoke(S_OK, answer.c_str());
                done->Release();
            });
        }
        return S_OK;
    }
    HRESULT STDMETHODCALLTYPE Reload() override {
        ++record.reloads;
        return S_OK;
    }
    HRESULT STDMETHODCALLTYPE Stop() override { return S_OK; }
    HRESULT STDMETHODCALLTYPE add_NewWindowRequested(ICoreWebView2NewWindowRequestedEventHandler* h,
                                                     EventRegistrationToken* t) override {
        return newWindow.add(h, t);
    }
    HRESULT STDMETHODCALLTYPE remove_NewWindowRequested(EventRegistrationToken t) override {
        return newWindow.remove(t);
    }
    HRESULT STDMETHODCALLTYPE add_DocumentTitleChanged(ICoreWebView2DocumentTitleChangedEventHandler* h,
                                                       EventRegistrationToken* t) override {
        return title.add(h, t);
    }
    HRESULT STDMETHODCALLTYPE remove_DocumentTitleChanged(EventRegistrationToken t) override {
        return title.remove(t);
    }
    HRESULT STDMETHODCALLTYPE get_DocumentTitle(LPWSTR* out) override {
        *out = copyOf(documentTitle.c_str());
        return S_OK;
    }
    // The page's frames, storage and script worlds (fake_devtools.h).
    HRESULT STDMETHODCALLTYPE
    CallDevToolsProtocolMethod(LPCWSTR method, LPCWSTR params,
                               ICoreWebView2CallDevToolsProtocolMethodCompletedHandler* handler) override {
        return fakeDevToolsCall(source, method, params, handler);
    }
    HRESULT STDMETHODCALLTYPE add_ContainsFullScreenElementChanged(
        ICoreWebView2ContainsFullScreenElementChangedEventHandler* h, EventRegistrationToken* t) override {
        return fullScreen.add(h, t);
    }
    HRESULT STDMETHODCALLTYPE remove_ContainsFullScreenElementChanged(EventRegistrationToken t) override {
        return fullScreen.remove(t);
    }
    HRESULT STDMETHODCALLTYPE get_ContainsFullScreenElement(BOOL* out) override {
        *out = containsFullScreen ? TRUE : FALSE;
        return S_OK;
    }
    HRESULT STDMETHODCALLTYPE add_WindowCloseRequested(ICoreWebView2WindowCloseRequestedEventHandler* h,
                                                       EventRegistrationToken* t) override {
        return closeRequested.add(h, t);
    }
    HRESULT STDMETHODCALLTYPE remove_WindowCloseRequested(EventRegistrationToken t) override {
        return closeRequested.remove(t);
    }

    std::wstring source = L"about:blank";
    std::wstring documentTitle;
    bool containsFullScreen = false;
    Handlers<ICoreWebView2NavigationStartingEventHandler> starting, frameStarting;
    Handlers<ICoreWebView2NavigationCompletedEventHandler> completed;
    Handlers<ICoreWebView2ProcessFailedEventHandler> failed;
    Handlers<ICoreWebView2NewWindowRequestedEventHandler> newWindow;
    Handlers<ICoreWebView2DocumentTitleChangedEventHandler> title;
    Handlers<ICoreWebView2ContainsFullScreenElementChangedEventHandler> fullScreen;
    Handlers<ICoreWebView2WindowCloseRequestedEventHandler> closeRequested;
    Handlers<ICoreWebView2DownloadStartingEventHandler> downloads;
    Handlers<ICoreWebView2ContentLoadingEventHandler> contentLoading;
};

class FakeController;
FakeController* current = nullptr;  // the newest controller, whose view the tests' events go to

class FakeController : public Fake<ICoreWebView2Controller> {
public:
    explicit FakeController(ICoreWebView2Environment* environment = nullptr)
        : Fake(IID_ICoreWebView2Controller), view_(new FakeView(environment)) {
        current = this;
    }
    ~FakeController() override {
        view_->Release();
        if (current == this) current = nullptr;
    }
    HRESULT STDMETHODCALLTYPE put_IsVisible(BOOL visible) override {
        record.visible = visible ? 1 : 0;
        return S_OK;
    }
    HRESULT STDMETHODCALLTYPE get_Bounds(RECT* bounds) override {
        *bounds = record.bounds;
        return S_OK;
    }
    HRESULT STDMETHODCALLTYPE put_Bounds(RECT bounds) override {
        record.bounds = bounds;
        return S_OK;
    }
    HRESULT STDMETHODCALLTYPE get_ZoomFactor(double* zoom) override {
        *zoom = record.zoom;
        return S_OK;
    }
    HRESULT STDMETHODCALLTYPE put_ZoomFactor(double zoom) override {
        record.zoom = zoom;
        return S_OK;
    }
    HRESULT STDMETHODCALLTYPE MoveFocus(COREWEBVIEW2_MOVE_FOCUS_REASON) override {
        ++record.focusMoves;
        return S_OK;
    }
    HRESULT STDMETHODCALLTYPE add_AcceleratorKeyPressed(ICoreWebView2AcceleratorKeyPressedEventHandler* h,
                                                        EventRegistrationToken* t) override {
        return keys.add(h, t);
    }
    HRESULT STDMETHODCALLTYPE remove_AcceleratorKeyPressed(EventRegistrationToken t) override {
        return keys.remove(t);
    }
    HRESULT STDMETHODCALLTYPE NotifyParentWindowPositionChanged() override { return S_OK; }
    HRESULT STDMETHODCALLTYPE Close() override {
        ++record.closed;
        return S_OK;
    }
    HRESULT STDMETHODCALLTYPE get_CoreWebView2(ICoreWebView2** out) override {
        view_->AddRef();
        *out = view_;
        return S_OK;
    }

    FakeView* view() { return view_; }
    Handlers<ICoreWebView2AcceleratorKeyPressedEventHandler> keys;

private:
    FakeView* view_;
};

class FakeEnvironment : public Fake<ICoreWebView2Environment> {
public:
    FakeEnvironment() : Fake(IID_ICoreWebView2Environment) {}
    HRESULT STDMETHODCALLTYPE CreateCoreWebView2Controller(
        HWND parent, ICoreWebView2CreateCoreWebView2ControllerCompletedHandler* handler) override {
        if (!handler) return E_INVALIDARG;
        record.parent = parent;
        if (record.mode == kFakeControllerNeverAnswers) return S_OK;
        AddRef();  // held until the controller's handler has run
        handler->AddRef();
        later([this, handler] {
            if (record.mode == kFakeControllerFails) {
                handler->Invoke(E_FAIL, nullptr);
            } else {
                auto* controller = new FakeController(this);
                ++record.controllersCreated;
                handler->Invoke(S_OK, controller);
                controller->Release();
            }
            handler->Release();
            Release();
        });
        return S_OK;
    }
    HRESULT STDMETHODCALLTYPE get_BrowserVersionString(LPWSTR* version) override {
        *version = copyOf(L"120.0.2210.91");
        return S_OK;
    }
    HRESULT STDMETHODCALLTYPE CreateWebResourceResponse(IStream* content, int status, LPCWSTR reason,
                                                        LPCWSTR headers,
                                                        ICoreWebView2WebResourceResponse** out) override {
        if (!out) return E_POINTER;
        auto* response = new FakeResourceResponse();
        response->status = status;
        response->reason = reason ? reason : L"";
        response->headers = headers ? headers : L"";
        if (content && driving()) {
            // Read later, a piece at a time, as the runtime reads it.
            content->AddRef();
            response->stream = content;
        } else if (content) {
            char chunk[4096];
            ULONG read = 0;
            while (SUCCEEDED(content->Read(chunk, sizeof chunk, &read)) && read > 0)
                response->body.append(chunk, read);
        }
        *out = response;
        return S_OK;
    }
};

// The whole body of the last answer fakeWebResourceAnswer gave.
std::string lastAnswerBody;

// The requests fired, by number, until the test's DLL goes.
std::map<int, FakeResourceArgs*>& resourceRequests() {
    static std::map<int, FakeResourceArgs*> requests;
    return requests;
}
std::map<int, bool>& resourceCompletedWithoutDeferral() {
    static std::map<int, bool> completed;
    return completed;
}

FakeView* currentView() {
    return current ? current->view() : nullptr;
}

}  // namespace

extern "C" {

__declspec(dllexport) FakeWebView2Record* __cdecl fakeWebView2Record() {
    return &record;
}

__declspec(dllexport) const wchar_t* __cdecl fakeLastDocumentScript() {
    return lastDocumentScript.c_str();
}

__declspec(dllexport) void __cdecl fakeWebView2Reset(int mode) {
    resetRecord();
    scriptAnswer = L"null";
    lastDocumentScript.clear();
    record.mode = mode;
}

#ifndef WGS_FAKE_WITHOUT_ENTRY_POINT
__declspec(dllexport) HRESULT __stdcall CreateWebViewEnvironmentWithOptionsInternal(
    bool checkRunningInstance, int runtimeType, PCWSTR userDataFolder, IUnknown* options,
    ICoreWebView2CreateCoreWebView2EnvironmentCompletedHandler* handler) {
    ++record.createCalls;
    record.checkRunningInstance = checkRunningInstance ? 1 : 0;
    record.runtimeType = runtimeType;
    record.hadOptions = options ? 1 : 0;
    std::wcsncpy(record.userDataFolder, userDataFolder ? userDataFolder : L"", 519);
    if (!handler) return E_INVALIDARG;
    if (record.mode == kFakeEnvironmentFailsAtOnce) return HRESULT_FROM_WIN32(ERROR_FILE_NOT_FOUND);
    if (record.mode == kFakeEnvironmentNeverAnswers) return S_OK;
    handler->AddRef();
    later(
        [handler] {
            if (record.mode == kFakeEnvironmentFailsLater) {
                handler->Invoke(E_ACCESSDENIED, nullptr);
            } else {
                auto* environment = new FakeEnvironment();
                handler->Invoke(S_OK, environment);
                environment->Release();
            }
            handler->Release();
        },
        record.mode == kFakeEnvironmentAnswersLate ? 1500 : 10);
    return S_OK;
}
#endif

__declspec(dllexport) int __cdecl fakeFireNavigationStarting(const wchar_t* uri, int frame) {
    FakeView* view = currentView();
    if (!view) return -1;
    auto* args = new NavigationStartingArgs(uri);
    if (frame) {
        view->frameStarting.fire(static_cast<ICoreWebView2*>(view), args);
    } else {
        view->starting.fire(static_cast<ICoreWebView2*>(view), args);
        if (!args->cancelled()) view->source = uri;
    }
    const int cancelled = args->cancelled() ? 1 : 0;
    args->Release();
    return cancelled;
}

__declspec(dllexport) int __cdecl fakeFireNewWindow(const wchar_t* uri, int* newWindowGiven) {
    FakeView* view = currentView();
    if (!view) return -1;
    auto* args = new NewWindowArgs(uri);
    view->newWindow.fire(static_cast<ICoreWebView2*>(view), args);
    const int handled = args->handled ? 1 : 0;
    if (newWindowGiven) *newWindowGiven = args->newWindow ? 1 : 0;
    args->Release();
    return handled;
}

__declspec(dllexport) int __cdecl fakeFireAcceleratorKey(UINT virtualKey, int kind) {
    if (!current) return -1;
    auto* args = new AcceleratorArgs(virtualKey, kind);
    current->keys.fire(static_cast<ICoreWebView2Controller*>(current), args);
    const int handled = args->handled ? 1 : 0;
    args->Release();
    return handled;
}

__declspec(dllexport) void __cdecl fakeFireNavigationCompleted(int success, int status) {
    FakeView* view = currentView();
    if (!view) return;
    auto* args = new NavigationCompletedArgs(success, status);
    view->completed.fire(static_cast<ICoreWebView2*>(view), args);
    args->Release();
}

__declspec(dllexport) void __cdecl fakeFireProcessFailed(int kind) {
    FakeView* view = currentView();
    if (!view) return;
    auto* args = new ProcessFailedArgs(kind);
    view->failed.fire(static_cast<ICoreWebView2*>(view), args);
    args->Release();
}

__declspec(dllexport) void __cdecl fakeFireTitle(const wchar_t* title) {
    FakeView* view = currentView();
    if (!view) return;
    view->documentTitle = title;
    view->title.fire(static_cast<ICoreWebView2*>(view), static_cast<IUnknown*>(nullptr));
}

__declspec(dllexport) void __cdecl fakeFireFullScreen(int contains) {
    FakeView* view = currentView();
    if (!view) return;
    view->containsFullScreen = contains != 0;
    view->fullScreen.fire(static_cast<ICoreWebView2*>(view), static_cast<IUnknown*>(nullptr));
}

__declspec(dllexport) void __cdecl fakeFireDownload(const wchar_t* defaultPath) {
    FakeView* view = currentView();
    if (!view) return;
    auto* args = new DownloadArgs(defaultPath);
    view->downloads.fire(static_cast<ICoreWebView2*>(view), args);
    args->Release();
}

}  // extern "C"

namespace {

int fireResourceRequest(const wchar_t* uri, const wchar_t* method, const wchar_t* headers, const char* body,
                        int bodyLength, bool otherOriginFrame) {
    FakeView* view = currentView();
    if (!view || !uri || !view->filtered(uri, otherOriginFrame)) return 0;
    auto* args = new FakeResourceArgs(new FakeResourceRequest(uri, method, headers, body, bodyLength));
    const int id = static_cast<int>(resourceRequests().size()) + 1;
    resourceRequests()[id] = args;
    view->resources.fire(static_cast<ICoreWebView2*>(view), args);
    resourceCompletedWithoutDeferral()[id] = args->deferral == nullptr;
    return id;
}

}  // namespace

extern "C" {

__declspec(dllexport) int __cdecl fakeFireWebResourceRequested(const wchar_t* uri, const wchar_t* method,
                                                               const wchar_t* headers, const char* body,
                                                               int bodyLength) {
    return fireResourceRequest(uri, method, headers, body, bodyLength, false);
}

__declspec(dllexport) int __cdecl fakeFireFrameWebResourceRequested(const wchar_t* uri, const wchar_t* method,
                                                                    const wchar_t* headers, const char* body,
                                                                    int bodyLength) {
    return fireResourceRequest(uri, method, headers, body, bodyLength, true);
}

__declspec(dllexport) int __cdecl fakeWebResourceAnswer(int id, FakeWebResourceAnswer* out) {
    const auto found = resourceRequests().find(id);
    if (found == resourceRequests().end() || !found->second || !out) return 0;
    FakeResourceArgs* args = found->second;
    *out = FakeWebResourceAnswer{};
    out->completed = resourceCompletedWithoutDeferral()[id] || (args->deferral && args->deferral->completed);
    if (!out->completed) return 0;
    if (FakeResourceResponse* response = args->response) {
        out->answered = 1;
        out->status = response->status;
        std::wcsncpy(out->reason, response->reason.c_str(), 63);
        std::wcsncpy(out->headers, response->headers.c_str(), 2047);
        out->bodyLength = static_cast<int>(response->body.size());
        std::memcpy(out->body, response->body.data(),
                    std::min<std::size_t>(response->body.size(), sizeof out->body));
        lastAnswerBody = response->body;
    } else {
        lastAnswerBody.clear();
    }
    // Answered: the request is let go.
    args->Release();
    resourceRequests()[id] = nullptr;
    return 1;
}

__declspec(dllexport) void __cdecl fakeFireContentLoading() {
    FakeView* view = currentView();
    if (!view) return;
    view->contentLoading.fire(static_cast<ICoreWebView2*>(view), static_cast<IUnknown*>(nullptr));
}

__declspec(dllexport) void __cdecl fakeSetScriptAnswer(const wchar_t* json) {
    scriptAnswer = json ? json : L"null";
}

__declspec(dllexport) void __cdecl fakeSetFavicon(const char* bytes, int length) {
    hasFavicon = bytes != nullptr && length >= 0;
    favicon = hasFavicon ? std::string(bytes, static_cast<std::size_t>(length)) : std::string();
}

__declspec(dllexport) int __cdecl fakeLastAnswerBody(const char** bytes) {
    *bytes = lastAnswerBody.data();
    return static_cast<int>(lastAnswerBody.size());
}

__declspec(dllexport) void __cdecl fakeFireWindowCloseRequested() {
    FakeView* view = currentView();
    if (!view) return;
    view->closeRequested.fire(static_cast<ICoreWebView2*>(view), static_cast<IUnknown*>(nullptr));
}
}

// ---- the fake inside a program of its own
//
// A test script cannot reach into the program the way the tests reach into
// the fake: there, WGS_FAKE_DRIVE names a folder; every Navigate adds a line
// "navigate <ms since 1970> <address>" to its "events" file, and after the
// first one the addresses in WGS_FAKE_FETCH ('|' between them) are asked for
// as the page would ask, one after the other, each answer written to
// "<n>.answer" (the status, then the headers) and "<n>.body" (the program's
// stream read a piece at a time, as the runtime reads it); "done" comes last.
namespace {

std::wstring environmentText(const wchar_t* name) {
    wchar_t value[8192];
    const DWORD length = GetEnvironmentVariableW(name, value, 8192);
    return length > 0 && length < 8192 ? std::wstring(value, length) : std::wstring();
}

void appendFile(const std::wstring& path, const std::string& bytes) {
    HANDLE file = CreateFileW(path.c_str(), FILE_APPEND_DATA, FILE_SHARE_READ, nullptr, OPEN_ALWAYS,
                              FILE_ATTRIBUTE_NORMAL, nullptr);
    if (file == INVALID_HANDLE_VALUE) return;
    DWORD written = 0;
    WriteFile(file, bytes.data(), static_cast<DWORD>(bytes.size()), &written, nullptr);
    CloseHandle(file);
}

std::string narrow(const std::wstring& text) {
    std::string out;
    for (wchar_t c : text) out += c < 0x80 ? static_cast<char>(c) : '?';
    return out;
}

void fetchAll(const std::wstring& folder, const std::wstring& list) {
    std::size_t at = 0;
    for (int n = 1; at <= list.size() && !list.empty(); ++n) {
        std::size_t end = list.find(L'|', at);
        if (end == std::wstring::npos) end = list.size();
        const std::wstring address = list.substr(at, end - at);
        at = end + 1;
        const std::wstring base = folder + L"\\" + std::to_wstring(n);
        const int id =
            fireResourceRequest(address.c_str(), L"GET", L"Origin: http://game.example", nullptr, 0, false);
        FakeResourceArgs* args = id ? resourceRequests()[id] : nullptr;
        FakeResourceResponse* response = args ? args->response : nullptr;
        if (!response || (args->deferral && !args->deferral->completed)) {
            appendFile(base + L".answer", id ? "unanswered\n" : "not filtered\n");
            continue;
        }
        appendFile(base + L".answer",
                   std::to_string(response->status) + "\n" + narrow(response->headers) + "\n");
        appendFile(base + L".body", response->body);
        if (response->stream) {
            std::string chunk(64 * 1024, '\0');
            for (;;) {
                ULONG read = 0;
                const HRESULT result =
                    response->stream->Read(&chunk[0], static_cast<ULONG>(chunk.size()), &read);
                if (read > 0) appendFile(base + L".body", chunk.substr(0, read));
                if (FAILED(result) || read == 0) break;
            }
        }
        args->Release();
        resourceRequests()[id] = nullptr;
    }
    appendFile(folder + L"\\done", "done\n");
}

}  // namespace

void FakeView::drive(const std::wstring& uri) {
    const std::wstring folder = environmentText(L"WGS_FAKE_DRIVE");
    if (folder.empty()) return;
    FILETIME now;
    GetSystemTimeAsFileTime(&now);
    const ULONGLONG ticks = (static_cast<ULONGLONG>(now.dwHighDateTime) << 32) | now.dwLowDateTime;
    const ULONGLONG ms = (ticks - 116444736000000000ULL) / 10000;
    appendFile(folder + L"\\events", "navigate " + std::to_string(ms) + " " + narrow(uri) + "\n");
    static bool fetched = false;
    if (fetched) return;
    fetched = true;
    const std::wstring list = environmentText(L"WGS_FAKE_FETCH");
    later([folder, list] { fetchAll(folder, list); }, 200);
}
