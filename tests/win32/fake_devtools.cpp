// The fake runtime's DevTools protocol (fake_devtools.h).
#include "fake_devtools.h"

#include <cstring>
#include <cwchar>
#include <functional>
#include <map>
#include <set>
#include <string>
#include <utility>

#include "platform/json_text.h"
#include "platform/page_saves.h"

using namespace wgs::win32::webview2;
using wgs::json::quoted;
using wgs::json::Value;

namespace {

const char* const kTopFrame = "FAKE-TOP";

FakeDevToolsRecord record{};
std::map<std::string, std::map<std::string, std::string>> storages;  // by origin
std::set<int> worlds;
std::string hostsFound = "[]";
std::string stoppedOn;  // the page whose players were stopped
bool silent = false;

std::string utf8(const std::wstring& wide) {
    if (wide.empty()) return std::string();
    const int n = WideCharToMultiByte(CP_UTF8, 0, wide.data(), static_cast<int>(wide.size()), nullptr, 0,
                                      nullptr, nullptr);
    std::string out(static_cast<std::size_t>(n > 0 ? n : 0), '\0');
    if (n > 0)
        WideCharToMultiByte(CP_UTF8, 0, wide.data(), static_cast<int>(wide.size()), &out[0], n, nullptr,
                            nullptr);
    return out;
}

std::wstring wide(const std::string& text) {
    if (text.empty()) return std::wstring();
    const int n = MultiByteToWideChar(CP_UTF8, 0, text.data(), static_cast<int>(text.size()), nullptr, 0);
    std::wstring out(static_cast<std::size_t>(n > 0 ? n : 0), L'\0');
    if (n > 0) MultiByteToWideChar(CP_UTF8, 0, text.data(), static_cast<int>(text.size()), &out[0], n);
    return out;
}

// scheme://host[:port] of an http or https address, as the engine writes an
// origin; "null" for anything else.
std::string originOf(const std::string& address) {
    const std::size_t colon = address.find("://");
    if (colon == std::string::npos) return "null";
    std::string scheme = address.substr(0, colon);
    for (char& c : scheme) c = static_cast<char>(c >= 'A' && c <= 'Z' ? c + 32 : c);
    if (scheme != "http" && scheme != "https") return "null";
    std::string authority = address.substr(colon + 3, address.find_first_of("/?#", colon + 3) - (colon + 3));
    const std::size_t at = authority.rfind('@');
    if (at != std::string::npos) authority.erase(0, at + 1);
    for (char& c : authority) c = static_cast<char>(c >= 'A' && c <= 'Z' ? c + 32 : c);
    const std::string defaultPort = scheme == "http" ? ":80" : ":443";
    if (authority.size() > defaultPort.size() &&
        authority.compare(authority.size() - defaultPort.size(), defaultPort.size(), defaultPort) == 0)
        authority.resize(authority.size() - defaultPort.size());
    return scheme + "://" + authority;
}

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

std::string error(const char* message) {
    return std::string("{\"code\":-32000,\"message\":") + quoted(message) + "}";
}

std::string text(const Value& params, const char* name) {
    const Value* member = params.member(name);
    return member != nullptr && member->isString() ? member->text : std::string();
}

// The answer to `method`, as the engine gives it for a page at `address`; false for an error.
bool answer(const std::string& address, const std::string& method, const Value& params, std::string& out) {
    const std::string origin = originOf(address);
    if (stoppedOn != address) stoppedOn.clear();
    if (method == "Page.getFrameTree") {
        out = std::string("{\"frameTree\":{\"frame\":{\"id\":\"") + kTopFrame +
              "\",\"url\":" + quoted(address) + ",\"securityOrigin\":" + quoted(origin) +
              "},\"childFrames\":[]}}";
        return true;
    }
    if (method == "Page.createIsolatedWorld") {
        if (text(params, "frameId") != kTopFrame || text(params, "worldName").empty()) {
            out = error("No frame for given id found");
            return false;
        }
        const int context = 100 + record.worldsMade++;
        worlds.insert(context);
        out = "{\"executionContextId\":" + std::to_string(context) + "}";
        return true;
    }
    if (method == "Runtime.evaluate") {
        const Value* context = params.member("contextId");
        if (context == nullptr || worlds.count(static_cast<int>(context->number)) == 0) {
            ++record.pageWorldScripts;
            out = error("the page's own world is not the program's");
            return false;
        }
        ++record.ownWorldScripts;
        const std::string expression = text(params, "expression");
        if (expression.find(wgs::pagesaves::kStopPlayersScript) != std::string::npos) {
            ++record.playersStopped;
            stoppedOn = address;
            out = "{\"result\":{\"type\":\"boolean\",\"value\":true}}";
        } else if (expression.find(wgs::pagesaves::kMovieHostsScript) != std::string::npos) {
            out = "{\"result\":{\"type\":\"object\",\"value\":" + hostsFound + "}}";
        } else {
            out = "{\"result\":{\"type\":\"undefined\"}}";
        }
        return true;
    }
    if (method.rfind("DOMStorage.", 0) == 0) {
        const Value* id = params.member("storageId");
        const Value* of = id != nullptr ? id->member("securityOrigin") : nullptr;
        if (of == nullptr || of->text != origin || origin == "null") {
            ++record.otherOrigins;
            out = error("Frame not found for the given storage id");
            return false;
        }
        std::map<std::string, std::string>& items = storages[origin];
        if (method == "DOMStorage.getDOMStorageItems") {
            ++record.storageReads;
            out = "{\"entries\":[";
            for (const auto& [key, value] : items) {
                if (out.back() != '[') out += ",";
                out += "[" + quoted(key) + "," + quoted(value) + "]";
            }
            out += "]}";
            return true;
        }
        if (method == "DOMStorage.setDOMStorageItem") {
            ++record.storageSets;
            if (stoppedOn.empty()) ++record.setsWithPlayersRunning;
            items[text(params, "key")] = text(params, "value");
            out = "{}";
            return true;
        }
        if (method == "DOMStorage.removeDOMStorageItem") {
            ++record.storageRemoves;
            items.erase(text(params, "key"));
            out = "{}";
            return true;
        }
    }
    out = error("unknown method");
    return false;
}

}  // namespace

HRESULT fakeDevToolsCall(const std::wstring& pageAddress, LPCWSTR method, LPCWSTR params,
                         ICoreWebView2CallDevToolsProtocolMethodCompletedHandler* handler) {
    if (!method || !params || !handler) return E_INVALIDARG;
    ++record.calls;
    std::wcsncpy(record.lastMethod, method, 63);
    if (silent) return S_OK;
    Value parsed;
    std::string out;
    bool ok = wgs::json::parse(utf8(params), parsed) && parsed.isObject();
    ok = ok ? answer(utf8(pageAddress), utf8(method), parsed, out)
            : (out = error("Invalid parameters"), false);
    const std::wstring json = wide(out);
    handler->AddRef();
    const UINT_PTR timer = SetTimer(nullptr, 0, 5, &runPending);
    if (!timer) {
        handler->Release();
        return E_FAIL;
    }
    pending()[timer] = [handler, ok, json] {
        handler->Invoke(ok ? S_OK : E_FAIL, json.c_str());
        handler->Release();
    };
    return S_OK;
}

extern "C" {

__declspec(dllexport) FakeDevToolsRecord* __cdecl fakeDevToolsRecord() {
    return &record;
}

__declspec(dllexport) void __cdecl fakeDevToolsReset() {
    record = FakeDevToolsRecord{};
    storages.clear();
    worlds.clear();
    hostsFound = "[]";
    stoppedOn.clear();
    silent = false;
}

__declspec(dllexport) void __cdecl fakeDevToolsSetHosts(const wchar_t* json) {
    hostsFound = json ? utf8(json) : "[]";
}

__declspec(dllexport) void __cdecl fakeDevToolsSetItem(const wchar_t* origin, const wchar_t* key,
                                                       const wchar_t* value) {
    storages[utf8(origin)][utf8(key)] = utf8(value);
}

__declspec(dllexport) int __cdecl fakeDevToolsGetItem(const wchar_t* origin, const wchar_t* key, wchar_t* out,
                                                      int capacity) {
    const auto& items = storages[utf8(origin)];
    const auto found = items.find(utf8(key));
    if (found == items.end()) return -1;
    const std::wstring value = wide(found->second);
    if (out && capacity > 0) {
        std::wcsncpy(out, value.c_str(), static_cast<std::size_t>(capacity) - 1);
        out[capacity - 1] = L'\0';
    }
    return static_cast<int>(value.size());
}

__declspec(dllexport) int __cdecl fakeDevToolsItemCount(const wchar_t* origin) {
    return static_cast<int>(storages[utf8(origin)].size());
}

__declspec(dllexport) void __cdecl fakeDevToolsSilent(int on) {
    silent = on != 0;
}

}  // extern "C"
