#include "platform/win32/webview2_loads.h"

#include <objbase.h>

#include <algorithm>
#include <atomic>
#include <cstring>
#include <deque>
#include <map>
#include <new>
#include <optional>
#include <string>
#include <utility>
#include <vector>

#include "platform/flash/load_bounds.h"
#include "platform/flash/loads.h"
#include "platform/flash/reach.h"
#include "platform/win32/com_object.h"
#include "platform/win32/win32_movie_loads.h"
#include "platform/win32/win32_text.h"
#include "platform/win32/win32_web_fetch.h"

namespace wgs::win32 {

using namespace webview2;

const wchar_t kLoadHost[] = L"load.webgame-shell.example";

std::string loadRoutePrefix() {
    return "https://" + wideToUtf8(kLoadHost) + "/";
}

namespace {

// The answers come back to the view's thread through this window: a message
// when a load is done, and a timer while loads are out, so that an answer
// whose message could not be posted is handed over all the same.
const wchar_t kAnswerClass[] = L"WgsFlashLoadAnswers";
constexpr UINT kAnswered = WM_APP + 1;
constexpr UINT_PTR kAnswerTimer = 1;
constexpr UINT kAnswerTimerMs = 250;
// The stack each load's thread reserves.
constexpr SIZE_T kLoadStack = 512 * 1024;

using ViewId = flashloads::RouteAdmission::ViewId;
using LoadId = flashloads::RouteAdmission::LoadId;

// One request of a page, from the event to its answer.
struct Pending {
    ICoreWebView2WebResourceRequestedEventArgs* args = nullptr;
    ICoreWebView2Deferral* deferral = nullptr;
    ICoreWebView2Environment* environment = nullptr;
    std::string uri;
    std::string method;
    std::string origin;
    std::string contentType;
    bool bodyTooLarge = false;
    bool bodyBusy = false;
    std::string body;
    HeldBytes bodyHeld;  // the body's share of the bytes the route may hold
    bool preflight = false;
    LoadOutcome outcome;
    Pending* nextDone = nullptr;  // in the list of loads done
    ViewId view = 0;
    LoadId id = 0;                   // the route's number for it, once admitted
    std::atomic<bool> ended{false};  // its page went while it ran
    LoadClock clock;

    ~Pending() {
        if (deferral) deferral->Release();
        if (args) args->Release();
        if (environment) environment->Release();
    }
};

std::wstring headerLines(const LoadOutcome& o) {
    std::string lines;
    if (o.served) {
        // One line of the server's, or none.
        if (!o.contentType.empty() && o.contentType.find_first_of("\r\n") == std::string::npos)
            lines += "Content-Type: " + o.contentType + "\n";
        lines += "Access-Control-Allow-Origin: *\n";
    }
    // Never kept by the engine: what one page's reach fetched must not be
    // handed from a cache to a page of less reach. Data for the emulator,
    // never a document: shown as a page, it would run in an origin of its
    // own with the scripts its server put there.
    lines += "Cache-Control: no-store\nContent-Security-Policy: sandbox\nX-Content-Type-Options: nosniff";
    return utf8ToWide(lines);
}

void respond(Pending* p) {
    std::wstring headers;
    int status = 403;
    // A refusal says why in its reason phrase, for whoever looks at the
    // page's network log; the page's script cannot read it.
    std::wstring reason = utf8ToWide(p->outcome.why.empty() ? "Forbidden" : p->outcome.why);
    IStream* stream = nullptr;
    if (p->preflight) {
        status = 204;
        reason = L"No Content";
        headers =
            L"Access-Control-Allow-Origin: *\nAccess-Control-Allow-Methods: GET, POST\n"
            L"Access-Control-Allow-Headers: Content-Type\nCache-Control: no-store";
    } else {
        headers = headerLines(p->outcome);
        if (p->outcome.served) {
            status = static_cast<int>(p->outcome.status);
            reason = status < 300 ? L"OK" : status < 500 ? L"Client Error" : L"Server Error";
            // The copy the stream is made of counts while both are held.
            HeldBytes copy;
            HGLOBAL memory =
                copy.add(p->outcome.body.size())
                    ? GlobalAlloc(GMEM_MOVEABLE, p->outcome.body.size() ? p->outcome.body.size() : 1)
                    : nullptr;
            if (memory) {
                if (void* bytes = GlobalLock(memory)) {
                    if (!p->outcome.body.empty())
                        std::memcpy(bytes, p->outcome.body.data(), p->outcome.body.size());
                    GlobalUnlock(memory);
                }
                if (FAILED(CreateStreamOnHGlobal(memory, TRUE, &stream))) {
                    GlobalFree(memory);
                    stream = nullptr;
                } else {
                    ULARGE_INTEGER size;
                    size.QuadPart = p->outcome.body.size();
                    stream->SetSize(size);
                }
            }
            std::string().swap(p->outcome.body);
            p->outcome.held.release();
            if (!stream) {
                status = 403;
                reason = L"the answer could not be held";
                headers = headerLines(LoadOutcome());
            }
        }
    }
    ICoreWebView2WebResourceResponse* response = nullptr;
    if (SUCCEEDED(p->environment->CreateWebResourceResponse(stream, status, reason.c_str(), headers.c_str(),
                                                            &response)) &&
        response) {
        p->args->put_Response(response);
        response->Release();
    }
    if (stream) stream->Release();
}

// Hands the answer to the runtime and lets the load go. Out of memory, the
// request is completed without an answer, which the page sees fail.
void answer(Pending* p) noexcept {
    try {
        respond(p);
    } catch (const std::bad_alloc&) {
    }
    p->deferral->Complete();
    delete p;
}

// The loads done, for the view's thread to answer, linked through the loads
// themselves so that adding one never needs memory; and how many loads are
// out, which only the view's thread counts.
SRWLOCK doneLock = SRWLOCK_INIT;
Pending* doneFirst = nullptr;
Pending* doneLast = nullptr;
std::size_t loadsOut = 0;

void finish(Pending* p) {
    AcquireSRWLockExclusive(&doneLock);
    p->nextDone = nullptr;
    if (doneLast) {
        doneLast->nextDone = p;
    } else {
        doneFirst = p;
    }
    doneLast = p;
    ReleaseSRWLockExclusive(&doneLock);
}

void answerDone(HWND window) {
    AcquireSRWLockExclusive(&doneLock);
    Pending* p = doneFirst;
    doneFirst = doneLast = nullptr;
    ReleaseSRWLockExclusive(&doneLock);
    while (p) {
        Pending* next = p->nextDone;
        answer(p);
        --loadsOut;
        p = next;
    }
    if (loadsOut == 0) KillTimer(window, kAnswerTimer);
}

LRESULT CALLBACK answerProc(HWND window, UINT message, WPARAM wParam, LPARAM lParam) {
    // What the message carries is never used: the loads done are in the
    // list, and whoever else posts here finds nothing of theirs taken.
    if (message == kAnswered || (message == WM_TIMER && wParam == kAnswerTimer)) {
        answerDone(window);
        return 0;
    }
    return DefWindowProcW(window, message, wParam, lParam);
}

// The window of the thread the views live on, made once.
HWND answerWindow() {
    static HWND window = [] {
        WNDCLASSW windowClass{};
        windowClass.lpfnWndProc = answerProc;
        windowClass.hInstance = GetModuleHandleW(nullptr);
        windowClass.lpszClassName = kAnswerClass;
        RegisterClassW(&windowClass);
        return CreateWindowExW(0, kAnswerClass, L"", 0, 0, 0, 0, 0, HWND_MESSAGE, nullptr,
                               GetModuleHandleW(nullptr), nullptr);
    }();
    return window;
}

void runPending(Pending* p) {
    if (p->preflight) return;
    if (p->ended) {
        p->outcome = refusedLoad("the page is gone");
        return;
    }
    {
        MovieLoad load;
        const std::optional<flashloads::RouteAddresses> route =
            flashloads::parseRoute(p->uri, loadRoutePrefix());
        if (!route) {
            p->outcome = refusedLoad("not a movie's load");
        } else if (!parseWebAddress(route->movie, load.movie) ||
                   !parseWebAddress(route->target, load.target)) {
            p->outcome = refusedLoad("not an http or https address");
        } else if (p->bodyTooLarge) {
            p->outcome = refusedLoad("the request's body is too large");
        } else {
            load.page = flashreach::pageReach(flashloads::pageHostOfOrigin(p->origin));
            load.method = p->method;
            load.clock = &p->clock;
            load.hasBody = p->method == "POST";
            load.body = p->body;
            // One line of text: it goes into the request as it is.
            if (p->contentType.find_first_of("\r\n") == std::string::npos) load.bodyType = p->contentType;
            p->outcome = runMovieLoad(load);
        }
    }
}

// Which loads run, wait or are refused (platform/flash/load_bounds.h), the
// loads admitted to run that wait for a thread, and the threads at work: at
// most as many as loads may run, so that a page starting loads without end
// gets them queued or refused, never a thread each. A load's work may take a
// moment to stop when its page goes (it notices at its next bytes, or when
// it has waited the idle limit): it keeps its place until then.
// Never destroyed: threads of loads may still take from it while the
// process runs its exit, and must not find it gone.
SRWLOCK queueLock = SRWLOCK_INIT;
struct Route {
    flashloads::RouteLimits limits;
    flashloads::RouteAdmission admission;
    std::deque<Pending*> ready;          // admitted to run, not yet on a thread
    std::map<LoadId, Pending*> waiting;  // admitted to wait for a place
    std::map<LoadId, Pending*> running;  // ready, or on a thread
    int workers = 0;
};
Route& route() {
    static auto& state = *new Route;
    return state;
}

// The loads that run now in the place of one that ended (under the lock).
void runNext(const std::vector<LoadId>& next) {
    for (LoadId id : next) {
        const auto found = route().waiting.find(id);
        if (found == route().waiting.end()) continue;
        route().running.emplace(id, found->second);
        route().ready.push_back(found->second);
        route().waiting.erase(found);
    }
}

DWORD WINAPI work(void*) {
    for (;;) {
        AcquireSRWLockExclusive(&queueLock);
        if (route().ready.empty()) {
            --route().workers;
            ReleaseSRWLockExclusive(&queueLock);
            return 0;
        }
        Pending* p = route().ready.front();
        route().ready.pop_front();
        p->clock.limits = route().limits;
        ReleaseSRWLockExclusive(&queueLock);
        p->clock.started = GetTickCount64();
        p->clock.ended = &p->ended;
        try {
            runPending(p);
        } catch (const std::bad_alloc&) {
            // Refused, without a reason that would need memory of its own.
            p->outcome = LoadOutcome();
        }
        AcquireSRWLockExclusive(&queueLock);
        route().running.erase(p->id);
        runNext(route().admission.end(p->id));
        ReleaseSRWLockExclusive(&queueLock);
        finish(p);
        // Where the message cannot be posted, the timer finds the load.
        PostMessageW(answerWindow(), kAnswered, 0, 0);
    }
}

// Admits the load: it runs, waits for a place, or is refused (why).
const char* startLoad(Pending* p) {
    AcquireSRWLockExclusive(&queueLock);
    const flashloads::RouteAdmission::Admitted admitted = route().admission.admit(p->view);
    if (admitted.decision == flashloads::RouteAdmission::Decision::Refuse) {
        ReleaseSRWLockExclusive(&queueLock);
        return "too many loads at once";
    }
    p->id = admitted.load;
    try {
        if (admitted.decision == flashloads::RouteAdmission::Decision::Wait) {
            route().waiting.emplace(p->id, p);
            ReleaseSRWLockExclusive(&queueLock);
            return nullptr;
        }
        route().running.emplace(p->id, p);
        route().ready.push_back(p);
    } catch (const std::bad_alloc&) {
        route().waiting.erase(p->id);
        route().running.erase(p->id);
        runNext(route().admission.end(p->id));
        ReleaseSRWLockExclusive(&queueLock);
        throw;
    }
    const bool another = route().workers < static_cast<int>(route().limits.runningInAll);
    if (another) ++route().workers;
    ReleaseSRWLockExclusive(&queueLock);
    if (!another) return nullptr;
    // A small stack: each waits on the network with little on its stack.
    HANDLE thread =
        CreateThread(nullptr, kLoadStack, work, nullptr, STACK_SIZE_PARAM_IS_A_RESERVATION, nullptr);
    if (thread) {
        CloseHandle(thread);
        return nullptr;
    }
    AcquireSRWLockExclusive(&queueLock);
    --route().workers;
    // Taken back unless a thread at work has already taken it.
    const auto queued = std::find(route().ready.begin(), route().ready.end(), p);
    const bool taken = queued != route().ready.end();
    if (taken) {
        route().ready.erase(queued);
        route().running.erase(p->id);
        runNext(route().admission.end(p->id));
    }
    ReleaseSRWLockExclusive(&queueLock);
    return taken ? "no thread for the load" : nullptr;
}

// The numbers the route knows the views by, on the views' thread.
std::map<ICoreWebView2*, ViewId>& viewIds() {
    static auto& ids = *new std::map<ICoreWebView2*, ViewId>;
    return ids;
}

// Every load of the view's page ends: the waiting ones are answered now, the
// running ones as soon as their work has stopped.
void endLoadsOf(ViewId view) {
    std::vector<Pending*> waited;
    AcquireSRWLockExclusive(&queueLock);
    const flashloads::RouteAdmission::PageLoads gone = route().admission.pageGone(view);
    for (LoadId id : gone.waiting) {
        const auto found = route().waiting.find(id);
        if (found == route().waiting.end()) continue;
        waited.push_back(found->second);
        route().waiting.erase(found);
    }
    for (LoadId id : gone.running) {
        const auto found = route().running.find(id);
        if (found != route().running.end()) found->second->ended = true;
    }
    ReleaseSRWLockExclusive(&queueLock);
    for (Pending* p : waited) {
        p->outcome = refusedLoad("the page is gone");
        answer(p);
        if (--loadsOut == 0) KillTimer(answerWindow(), kAnswerTimer);
    }
}

std::string takeText(LPWSTR text) {
    std::string result = text ? wideToUtf8(text) : std::string();
    CoTaskMemFree(text);
    return result;
}

std::string headerOf(ICoreWebView2HttpRequestHeaders* headers, const wchar_t* name, bool& present) {
    BOOL contains = FALSE;
    present = headers && SUCCEEDED(headers->Contains(name, &contains)) && contains;
    LPWSTR value = nullptr;
    if (!present || FAILED(headers->GetHeader(name, &value))) return std::string();
    return takeText(value);
}

// Reads a request's body, up to the limit, counting the room it takes.
void readBody(ICoreWebView2WebResourceRequest* request, Pending* p) {
    IStream* content = nullptr;
    if (FAILED(request->get_Content(&content)) || !content) return;
    // Where the stream tells its size, room for just that is taken.
    STATSTG stat{};
    if (SUCCEEDED(content->Stat(&stat, STATFLAG_NONAME)) && stat.cbSize.QuadPart > 0 &&
        stat.cbSize.QuadPart <= flashloads::kMaxPostBytes) {
        const auto size = static_cast<std::size_t>(stat.cbSize.QuadPart);
        if (p->bodyHeld.add(size)) {
            p->body.reserve(size);
        } else {
            p->bodyBusy = true;
        }
    }
    std::vector<char> chunk(64 * 1024);
    while (!p->bodyBusy) {
        ULONG read = 0;
        const HRESULT result = content->Read(chunk.data(), static_cast<ULONG>(chunk.size()), &read);
        if (p->body.size() + read > flashloads::kMaxPostBytes) {
            p->bodyTooLarge = true;
            break;
        }
        if (p->body.size() + read > p->body.capacity()) {
            const std::size_t room =
                std::min<std::size_t>(flashloads::kMaxPostBytes,
                                      std::max<std::size_t>(p->body.capacity() * 2, p->body.size() + read));
            if (!p->bodyHeld.add(room - p->bodyHeld.size())) {
                p->bodyBusy = true;
                break;
            }
            p->body.reserve(room);
        }
        if (read > 0) p->body.append(chunk.data(), read);
        if (FAILED(result) || read == 0) break;
    }
    content->Release();
    if (p->bodyTooLarge || p->bodyBusy) {
        std::string().swap(p->body);
        p->bodyHeld.release();
    }
}

class Handler : public ComObject<ICoreWebView2WebResourceRequestedEventHandler> {
public:
    Handler(ICoreWebView2Environment* environment, ViewId view)
        : ComObject(IID_ICoreWebView2WebResourceRequestedEventHandler),
          environment_(environment),
          view_(view) {
        environment_->AddRef();
    }
    HRESULT STDMETHODCALLTYPE Invoke(ICoreWebView2*,
                                     ICoreWebView2WebResourceRequestedEventArgs* args) override {
        Pending* p = nullptr;
        try {
            receive(args, p);
        } catch (const std::bad_alloc&) {
            // Out of memory: refused where the request was taken, else left
            // to the runtime, which finds no server under the route's host.
            if (p && p->deferral) {
                p->outcome = LoadOutcome();
                answer(p);
            } else {
                delete p;
            }
        }
        return S_OK;
    }

private:
    // Takes the request; `p` is the load while it is still the handler's.
    void receive(ICoreWebView2WebResourceRequestedEventArgs* args, Pending*& p) {
        ICoreWebView2WebResourceRequest* request = nullptr;
        if (!args || FAILED(args->get_Request(&request)) || !request) return;
        struct Let {
            IUnknown* go;
            ~Let() { go->Release(); }
        } letRequest{request};
        p = new Pending();
        p->view = view_;
        LPWSTR text = nullptr;
        if (SUCCEEDED(request->get_Uri(&text))) p->uri = takeText(text);
        // The view's other hosts of the program's own have handlers of their own (webview2_emulator.h).
        const std::string prefix = loadRoutePrefix();
        if (p->uri.compare(0, prefix.size(), prefix) != 0) {
            delete p;
            p = nullptr;
            return;
        }
        text = nullptr;
        if (SUCCEEDED(request->get_Method(&text))) p->method = takeText(text);
        ICoreWebView2HttpRequestHeaders* headers = nullptr;
        if (FAILED(request->get_Headers(&headers))) headers = nullptr;
        bool hasOrigin = false;
        bool hasType = false;
        p->origin = headerOf(headers, L"Origin", hasOrigin);
        p->contentType = headerOf(headers, L"Content-Type", hasType);
        if (headers) headers->Release();
        if (p->method == "POST") readBody(request, p);
        // The emulator fetches in CORS mode, which always says who asks; a
        // request without an Origin is a navigation or an element's load,
        // which the route does not serve.
        if (!hasOrigin) {
            p->outcome = refusedLoad("only the emulator's fetches are served");
        } else if (p->method == "OPTIONS") {
            p->preflight = true;
        } else if (p->method != "GET" && p->method != "POST") {
            p->outcome = refusedLoad("only GET and POST are sent");
        } else if (p->bodyBusy) {
            p->outcome = refusedLoad("too many bytes of loads are held at once");
        }
        p->args = args;
        args->AddRef();
        p->environment = environment_;
        environment_->AddRef();
        if (FAILED(args->GetDeferral(&p->deferral)) || !p->deferral) {
            p->deferral = nullptr;
            delete p;
            p = nullptr;
            return;
        }
        const HWND window = answerWindow();
        // Decided here: a preflight, or a refusal.
        if (p->preflight || !p->outcome.why.empty()) {
            answer(std::exchange(p, nullptr));
            return;
        }
        if (const char* why = startLoad(p)) {
            p->outcome = refusedLoad(why);
            answer(std::exchange(p, nullptr));
            return;
        }
        p = nullptr;  // the thread's now
        if (loadsOut++ == 0) SetTimer(window, kAnswerTimer, kAnswerTimerMs, nullptr);
    }

    ~Handler() override { environment_->Release(); }
    ICoreWebView2Environment* environment_;
    ViewId view_;
};

// The filter that brings the route's requests to the handler.
std::wstring routeFilter() {
    return L"https://" + std::wstring(kLoadHost) + L"/*";
}

// The sources the route serves: the page and every frame of it, frames of
// other origins included (most portals show the game in one), with the
// dedicated workers they start. The emulator fetches from the document it
// plays in (its one worker only keeps time); shared and service workers
// never run its loads.
constexpr COREWEBVIEW2_WEB_RESOURCE_REQUEST_SOURCE_KINDS kRouteSources =
    COREWEBVIEW2_WEB_RESOURCE_REQUEST_SOURCE_KINDS_DOCUMENT;

ICoreWebView2_22* withSourceKinds(ICoreWebView2* view) {
    ICoreWebView2_22* view22 = nullptr;
    if (FAILED(view->QueryInterface(IID_ICoreWebView2_22, reinterpret_cast<void**>(&view22)))) return nullptr;
    return view22;
}

// The runtime's own filter raises the event for the page and the frames of
// its origin only: a frame of another origin runs in a process of its own,
// whose requests only a filter with source kinds (ICoreWebView2_22) takes.
// An older runtime gets the filter it has.
HRESULT addRouteFilter(ICoreWebView2* view) {
    const std::wstring filter = routeFilter();
    if (ICoreWebView2_22* view22 = withSourceKinds(view)) {
        const HRESULT added = view22->AddWebResourceRequestedFilterWithRequestSourceKinds(
            filter.c_str(), COREWEBVIEW2_WEB_RESOURCE_CONTEXT_ALL, kRouteSources);
        view22->Release();
        if (SUCCEEDED(added)) return added;
    }
    return view->AddWebResourceRequestedFilter(filter.c_str(), COREWEBVIEW2_WEB_RESOURCE_CONTEXT_ALL);
}

// Takes back the filter addRouteFilter added, the way it was added.
HRESULT removeRouteFilter(ICoreWebView2* view) {
    const std::wstring filter = routeFilter();
    if (ICoreWebView2_22* view22 = withSourceKinds(view)) {
        const HRESULT removed = view22->RemoveWebResourceRequestedFilterWithRequestSourceKinds(
            filter.c_str(), COREWEBVIEW2_WEB_RESOURCE_CONTEXT_ALL, kRouteSources);
        view22->Release();
        if (SUCCEEDED(removed)) return removed;
    }
    return view->RemoveWebResourceRequestedFilter(filter.c_str(), COREWEBVIEW2_WEB_RESOURCE_CONTEXT_ALL);
}

}  // namespace

void endPageLoads(ICoreWebView2* view) {
    const auto found = viewIds().find(view);
    if (found != viewIds().end()) endLoadsOf(found->second);
}

void stopServingLoads(ICoreWebView2* view) {
    if (!view) return;
    removeRouteFilter(view);
    endPageLoads(view);
    viewIds().erase(view);
}

void useRouteLimits(const flashloads::RouteLimits& limits) {
    AcquireSRWLockExclusive(&queueLock);
    route().limits = limits;
    route().admission = flashloads::RouteAdmission(limits);
    ReleaseSRWLockExclusive(&queueLock);
}

bool serveLoads(ICoreWebView2* view) {
    if (!view) return false;
    ICoreWebView2_3* view3 = nullptr;
    if (FAILED(view->QueryInterface(IID_ICoreWebView2_3, reinterpret_cast<void**>(&view3))) || !view3)
        return false;
    ICoreWebView2Environment* environment = nullptr;
    const HRESULT got = view3->get_Environment(&environment);
    view3->Release();
    if (FAILED(got) || !environment) return false;
    static ViewId lastView = 0;
    auto* handler = new Handler(environment, ++lastView);
    environment->Release();  // the handler holds its own
    EventRegistrationToken token{};
    const bool added = SUCCEEDED(view->add_WebResourceRequested(handler, &token));
    handler->Release();
    if (!added) return false;
    if (FAILED(addRouteFilter(view))) {
        view->remove_WebResourceRequested(token);
        return false;
    }
    viewIds()[view] = lastView;
    return true;
}

}  // namespace wgs::win32
