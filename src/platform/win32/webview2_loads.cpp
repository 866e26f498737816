#include "platform/win32/webview2_loads.h"

#include <objbase.h>

#include <cstring>
#include <map>
#include <optional>
#include <string>
#include <utility>

#include "platform/flash_loads.h"
#include "platform/flash_policy.h"
#include "platform/flash_reach.h"
#include "platform/win32/com_object.h"
#include "platform/win32/win32_text.h"
#include "platform/win32/win32_web_fetch.h"

namespace wgs::win32 {

using namespace webview2;

const wchar_t kLoadHost[] = L"load.webgame-shell.example";

std::string loadRoutePrefix() {
    return "https://" + wideToUtf8(kLoadHost) + "/";
}

namespace {

// The answers come back to the view's thread through this window.
const wchar_t kAnswerClass[] = L"WgsFlashLoadAnswers";
constexpr UINT kAnswered = WM_APP + 1;

// What the route learnt, shared by the loads of every view and thread.
SRWLOCK memoryLock = SRWLOCK_INIT;
flashloads::LoadMemory& memory() {
    static flashloads::LoadMemory learnt;
    return learnt;
}

bool knowsMovie(const std::string& movie) {
    AcquireSRWLockShared(&memoryLock);
    const bool known = memory().knowsMovie(movie);
    ReleaseSRWLockShared(&memoryLock);
    return known;
}

void rememberMovie(const std::string& movie) {
    AcquireSRWLockExclusive(&memoryLock);
    memory().rememberMovie(movie);
    ReleaseSRWLockExclusive(&memoryLock);
}

bool knownPolicy(const std::string& key, std::optional<flashpolicy::PolicyFile>& policy) {
    AcquireSRWLockShared(&memoryLock);
    const auto* known = memory().policyFor(key);
    if (known) policy = *known;
    ReleaseSRWLockShared(&memoryLock);
    return known != nullptr;
}

void rememberPolicy(const std::string& key, const std::optional<flashpolicy::PolicyFile>& policy) {
    AcquireSRWLockExclusive(&memoryLock);
    memory().rememberPolicy(key, policy);
    ReleaseSRWLockExclusive(&memoryLock);
}

// One load of the route, as the worker thread sees it.
struct Load {
    WebAddress movie;
    WebAddress target;
    flashreach::Reach page = flashreach::Reach::Public;
    std::string method = "GET";
    bool hasBody = false;
    std::string body;
    std::string bodyType;
    bool mustBeMovie = false;
    bool firstBytesOnly = false;
    int hops = 0;
};

struct Outcome {
    bool served = false;
    std::string why;
    DWORD status = 0;
    std::string contentType;
    std::string body;
};

Outcome refuse(const std::string& why) {
    Outcome o;
    o.why = why;
    return o;
}

Outcome run(Load load);

// The movie a load names must be one: fetched by the route, without
// credentials and within the page's reach, and its bytes a movie's.
std::optional<Outcome> confirmMovie(Load& load) {
    if (load.mustBeMovie || knowsMovie(load.movie.text)) return std::nullopt;
    if (load.movie.text == load.target.text) {
        load.mustBeMovie = true;
        return std::nullopt;
    }
    Load check;
    check.movie = load.movie;
    check.target = load.movie;
    check.page = load.page;
    check.mustBeMovie = true;
    check.firstBytesOnly = true;
    const Outcome checked = run(check);
    if (!checked.served) return refuse("the movie named: " + checked.why);
    if (!knowsMovie(load.movie.text)) return refuse("the movie named could not be read");
    return std::nullopt;
}

// The address each origin's policy last came from: WinHTTP resolves the name
// itself, so a remembered policy is found through the address it was read
// at. Bounded as the memory of policies is.
std::map<std::string, std::string>& policyAddresses() {
    static std::map<std::string, std::string> addresses;
    return addresses;
}

std::string policyAddressOf(const std::string& origin) {
    AcquireSRWLockShared(&memoryLock);
    const auto found = policyAddresses().find(origin);
    std::string address = found != policyAddresses().end() ? found->second : std::string();
    ReleaseSRWLockShared(&memoryLock);
    return address;
}

void rememberPolicyAddress(const std::string& origin, const std::string& address) {
    AcquireSRWLockExclusive(&memoryLock);
    auto& addresses = policyAddresses();
    if (address.empty()) {
        addresses.erase(origin);
    } else {
        if (addresses.size() >= flashloads::LoadMemory::kMaxRemembered && addresses.count(origin) == 0)
            addresses.clear();
        addresses[origin] = address;
    }
    ReleaseSRWLockExclusive(&memoryLock);
}

// The target origin's crossdomain.xml, from the memory or its host.
FetchAnswer::Outcome policyOf(const Load& load, std::optional<flashpolicy::PolicyFile>& policy,
                              std::string& address) {
    const std::string origin = originOf(load.target);
    address = policyAddressOf(origin);
    if (!address.empty() && knownPolicy(origin + " " + address, policy))
        return FetchAnswer::Outcome::Answered;
    FetchRequest request;
    request.to = load.target;
    request.to.path = "/crossdomain.xml";
    request.limit = flashpolicy::kMaxPolicyBytes;
    request.page = load.page;
    const FetchAnswer answer = fetchOnce(request);
    address = answer.address;
    policy.reset();
    if (answer.outcome == FetchAnswer::Outcome::Answered && answer.status == 200)
        policy = flashpolicy::parsePolicy(answer.body);
    // A server that could not be reached is asked again next time.
    if (answer.outcome != FetchAnswer::Outcome::Unreachable && !address.empty()) {
        rememberPolicy(origin + " " + address, policy);
        rememberPolicyAddress(origin, address);
    }
    return answer.outcome;
}

Outcome run(Load load) {
    if (auto refused = confirmMovie(load)) return *refused;
    // A movie reads its own origin's data as it likes; another origin's
    // (another port of its host too) only where that origin's policy grants
    // the movie's domain. A movie's own file may come from anywhere.
    bool mediaOnly = false;
    std::string grantedAddress;
    if (!load.mustBeMovie && originOf(load.movie) != originOf(load.target)) {
        std::optional<flashpolicy::PolicyFile> policy;
        if (policyOf(load, policy, grantedAddress) == FetchAnswer::Outcome::OutOfReach)
            return refuse("the page may not reach this address");
        mediaOnly = flashloads::mediaOnly(policy, load.target.https, load.movie.host, load.movie.https);
        if (mediaOnly) grantedAddress.clear();
    }
    FetchRequest request;
    request.to = load.target;
    request.method = load.method;
    request.hasBody = load.hasBody;
    request.body = load.body;
    request.bodyType = load.bodyType;
    request.firstBytesOnly = load.firstBytesOnly;
    request.limit = flashloads::kMaxLoadBytes;
    request.page = load.page;
    const FetchAnswer answer = fetchOnce(request);
    switch (answer.outcome) {
        case FetchAnswer::Outcome::Unreachable:
            return refuse("the server could not be reached");
        case FetchAnswer::Outcome::OutOfReach:
            return refuse("the page may not reach this address");
        case FetchAnswer::Outcome::TooLarge:
            return refuse("the answer is too large");
        case FetchAnswer::Outcome::Answered:
            break;
    }
    // A policy holds for the address it came from; data from another one
    // would be read under a grant nobody there gave.
    if (!grantedAddress.empty() && answer.address != grantedAddress) {
        rememberPolicyAddress(originOf(load.target), std::string());
        return refuse("the host's address changed after its crossdomain.xml");
    }
    const bool success = answer.status >= 200 && answer.status < 300;
    if (answer.status >= 300 && answer.status < 400) {
        // A redirect is a load of its own, judged where it leads.
        WebAddress next;
        if (answer.location.empty() || load.hops >= flashloads::kMaxRedirects ||
            !parseWebAddress(resolveLocation(load.target, answer.location), next))
            return refuse("a redirect leads nowhere a movie may load from");
        Load hop = load;
        hop.target = next;
        hop.hops = load.hops + 1;
        // 307 and 308 repeat the request as it was; the others become a GET.
        if (answer.status != 307 && answer.status != 308) {
            hop.method = "GET";
            hop.hasBody = false;
            hop.body.clear();
            hop.bodyType.clear();
        }
        return run(hop);
    }
    if (mediaOnly && !(success && flashloads::isMedia(answer.body)))
        return refuse("the host's crossdomain.xml grants the movie nothing");
    if (load.mustBeMovie && success && !flashloads::isMovie(answer.body))
        return refuse("the movie's address gives no movie");
    if (load.mustBeMovie && success) rememberMovie(load.movie.text);
    Outcome served;
    served.served = true;
    served.status = answer.status;
    served.contentType = answer.contentType;
    served.body = answer.body;
    return served;
}

// One request of a page, from the event to its answer.
struct Pending {
    ICoreWebView2WebResourceRequestedEventArgs* args = nullptr;
    ICoreWebView2Deferral* deferral = nullptr;
    ICoreWebView2Environment* environment = nullptr;
    std::string uri;
    std::string method;
    std::string origin;
    std::string contentType;
    bool hasBody = false;
    bool bodyTooLarge = false;
    std::string body;
    bool preflight = false;
    Outcome outcome;

    ~Pending() {
        if (deferral) deferral->Release();
        if (args) args->Release();
        if (environment) environment->Release();
    }
};

std::wstring headerLines(const Outcome& o) {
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

void answer(Pending* p) {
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
            HGLOBAL memory = GlobalAlloc(GMEM_MOVEABLE, p->outcome.body.size() ? p->outcome.body.size() : 1);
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
            if (!stream) {
                status = 403;
                reason = L"the answer could not be held";
                headers = headerLines(Outcome());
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
    p->deferral->Complete();
    delete p;
}

LRESULT CALLBACK answerProc(HWND window, UINT message, WPARAM wParam, LPARAM lParam) {
    if (message == kAnswered) {
        answer(reinterpret_cast<Pending*>(lParam));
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

DWORD WINAPI work(void* data) {
    auto* p = static_cast<Pending*>(data);
    if (!p->preflight) {
        Load load;
        const std::optional<flashloads::RouteAddresses> route =
            flashloads::parseRoute(p->uri, loadRoutePrefix());
        if (!route) {
            p->outcome = refuse("not a movie's load");
        } else if (!parseWebAddress(route->movie, load.movie) ||
                   !parseWebAddress(route->target, load.target)) {
            p->outcome = refuse("not an http or https address");
        } else if (p->bodyTooLarge) {
            p->outcome = refuse("the request's body is too large");
        } else {
            load.page = flashreach::pageReach(flashloads::pageHostOfOrigin(p->origin));
            load.method = p->method;
            load.hasBody = p->method == "POST";
            load.body = p->body;
            // One line of text: it goes into the request as it is.
            if (p->contentType.find_first_of("\r\n") == std::string::npos) load.bodyType = p->contentType;
            p->outcome = run(load);
        }
    }
    HWND window = answerWindow();
    // The view's thread has gone: nothing is left to answer.
    if (!window || !PostMessageW(window, kAnswered, 0, reinterpret_cast<LPARAM>(p))) {
        // The runtime's objects belong to that thread; they are let go with the process.
    }
    return 0;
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

// Reads a request's body, at most one byte past the limit.
bool readBody(ICoreWebView2WebResourceRequest* request, std::string& body) {
    IStream* content = nullptr;
    if (FAILED(request->get_Content(&content)) || !content) return true;
    bool fits = true;
    char chunk[64 * 1024];
    for (;;) {
        ULONG read = 0;
        const HRESULT result = content->Read(chunk, sizeof chunk, &read);
        if (read > 0) body.append(chunk, read);
        if (body.size() > flashloads::kMaxPostBytes) {
            fits = false;
            break;
        }
        if (FAILED(result) || read == 0) break;
    }
    content->Release();
    return fits;
}

class Handler : public ComObject<ICoreWebView2WebResourceRequestedEventHandler> {
public:
    explicit Handler(ICoreWebView2Environment* environment)
        : ComObject(IID_ICoreWebView2WebResourceRequestedEventHandler), environment_(environment) {
        environment_->AddRef();
    }
    HRESULT STDMETHODCALLTYPE Invoke(ICoreWebView2*,
                                     ICoreWebView2WebResourceRequestedEventArgs* args) override {
        ICoreWebView2WebResourceRequest* request = nullptr;
        if (!args || FAILED(args->get_Request(&request)) || !request) return S_OK;
        auto* p = new Pending();
        LPWSTR text = nullptr;
        if (SUCCEEDED(request->get_Uri(&text))) p->uri = takeText(text);
        text = nullptr;
        if (SUCCEEDED(request->get_Method(&text))) p->method = takeText(text);
        ICoreWebView2HttpRequestHeaders* headers = nullptr;
        if (FAILED(request->get_Headers(&headers))) headers = nullptr;
        bool hasOrigin = false;
        bool hasType = false;
        p->origin = headerOf(headers, L"Origin", hasOrigin);
        p->contentType = headerOf(headers, L"Content-Type", hasType);
        if (headers) headers->Release();
        if (p->method == "POST") p->bodyTooLarge = !readBody(request, p->body);
        request->Release();
        // The emulator fetches in CORS mode, which always says who asks; a
        // request without an Origin is a navigation or an element's load,
        // which the route does not serve.
        if (!hasOrigin) {
            p->outcome = refuse("only the emulator's fetches are served");
        } else if (p->method == "OPTIONS") {
            p->preflight = true;
        } else if (p->method != "GET" && p->method != "POST") {
            p->outcome = refuse("only GET and POST are sent");
        }
        p->args = args;
        args->AddRef();
        p->environment = environment_;
        environment_->AddRef();
        if (FAILED(args->GetDeferral(&p->deferral)) || !p->deferral) {
            p->deferral = nullptr;
            delete p;
            return S_OK;
        }
        answerWindow();
        // Decided here: a preflight, or a refusal.
        if (p->preflight || !p->outcome.why.empty()) {
            answer(p);
            return S_OK;
        }
        HANDLE thread = CreateThread(nullptr, 0, work, p, 0, nullptr);
        if (!thread) {
            p->outcome = refuse("no thread for the load");
            answer(p);
            return S_OK;
        }
        CloseHandle(thread);
        return S_OK;
    }

private:
    ~Handler() override { environment_->Release(); }
    ICoreWebView2Environment* environment_;
};

}  // namespace

bool serveLoads(ICoreWebView2* view) {
    if (!view) return false;
    ICoreWebView2_3* view3 = nullptr;
    if (FAILED(view->QueryInterface(IID_ICoreWebView2_3, reinterpret_cast<void**>(&view3))) || !view3)
        return false;
    ICoreWebView2Environment* environment = nullptr;
    const HRESULT got = view3->get_Environment(&environment);
    view3->Release();
    if (FAILED(got) || !environment) return false;
    auto* handler = new Handler(environment);
    environment->Release();  // the handler holds its own
    EventRegistrationToken token{};
    const bool added = SUCCEEDED(view->add_WebResourceRequested(handler, &token));
    handler->Release();
    if (!added) return false;
    const std::wstring filter = L"https://" + std::wstring(kLoadHost) + L"/*";
    if (FAILED(view->AddWebResourceRequestedFilter(filter.c_str(), COREWEBVIEW2_WEB_RESOURCE_CONTEXT_ALL))) {
        view->remove_WebResourceRequested(token);
        return false;
    }
    return true;
}

}  // namespace wgs::win32
