#include "platform/win32/webview2_emulator.h"

#include <objbase.h>

#include <algorithm>
#include <cstring>
#include <utility>

#include "platform/flash/emulator_files.h"
#include "platform/win32/com_object.h"
#include "platform/win32/webview2_flash.h"
#include "platform/win32/win32_text.h"

namespace wgs::win32 {

using namespace webview2;

const wchar_t kFlashReportHost[] = L"report.webgame-shell.example";

namespace {

const wchar_t kFilesType[] = L"WGSEMULATOR";
constexpr WORD kIndexId = 1;
// More names than the package has ever had is no index of ours.
constexpr std::size_t kMostFiles = 64;
constexpr std::size_t kMostReportKind = 32;

// IAgileObject: the stream may be used from any thread, as it is.
constexpr IID kAgileObject = {0x94ea2b94, 0xe9cc, 0x49e0, {0xc0, 0xff, 0xee, 0x64, 0xca, 0x8f, 0x5b, 0x90}};

class MappedStream final : public IStream {
public:
    MappedStream(const BYTE* bytes, DWORD size, ULONGLONG at = 0) : bytes_(bytes), size_(size), at_(at) {}
    MappedStream(const MappedStream&) = delete;
    MappedStream& operator=(const MappedStream&) = delete;

    HRESULT STDMETHODCALLTYPE QueryInterface(REFIID iid, void** out) override {
        if (!out) return E_POINTER;
        if (IsEqualIID(iid, IID_IUnknown) || IsEqualIID(iid, IID_IStream) ||
            IsEqualIID(iid, IID_ISequentialStream) || IsEqualIID(iid, kAgileObject)) {
            *out = static_cast<IStream*>(this);
            AddRef();
            return S_OK;
        }
        *out = nullptr;
        return E_NOINTERFACE;
    }
    ULONG STDMETHODCALLTYPE AddRef() override {
        return static_cast<ULONG>(InterlockedIncrement(&references_));
    }
    ULONG STDMETHODCALLTYPE Release() override {
        const LONG left = InterlockedDecrement(&references_);
        if (left == 0) delete this;
        return static_cast<ULONG>(left);
    }

    HRESULT STDMETHODCALLTYPE Read(void* into, ULONG wanted, ULONG* read) override {
        if (!into && wanted) return STG_E_INVALIDPOINTER;
        AcquireSRWLockExclusive(&lock_);
        const ULONGLONG left = at_ < size_ ? size_ - at_ : 0;
        const auto count = static_cast<ULONG>(std::min<ULONGLONG>(wanted, left));
        if (count) std::memcpy(into, bytes_ + at_, count);
        at_ += count;
        ReleaseSRWLockExclusive(&lock_);
        if (read) *read = count;
        return count < wanted ? S_FALSE : S_OK;
    }
    HRESULT STDMETHODCALLTYPE Write(const void*, ULONG, ULONG* written) override {
        if (written) *written = 0;
        return STG_E_ACCESSDENIED;
    }
    HRESULT STDMETHODCALLTYPE Seek(LARGE_INTEGER move, DWORD origin, ULARGE_INTEGER* position) override {
        AcquireSRWLockExclusive(&lock_);
        LONGLONG base = 0;
        if (origin == STREAM_SEEK_CUR) {
            base = static_cast<LONGLONG>(at_);
        } else if (origin == STREAM_SEEK_END) {
            base = static_cast<LONGLONG>(size_);
        } else if (origin != STREAM_SEEK_SET) {
            ReleaseSRWLockExclusive(&lock_);
            return STG_E_INVALIDFUNCTION;
        }
        const LONGLONG to = base + move.QuadPart;
        if (to < 0) {
            ReleaseSRWLockExclusive(&lock_);
            return STG_E_INVALIDFUNCTION;
        }
        at_ = static_cast<ULONGLONG>(to);
        if (position) position->QuadPart = at_;
        ReleaseSRWLockExclusive(&lock_);
        return S_OK;
    }
    HRESULT STDMETHODCALLTYPE SetSize(ULARGE_INTEGER) override { return STG_E_ACCESSDENIED; }
    HRESULT STDMETHODCALLTYPE CopyTo(IStream* to, ULARGE_INTEGER count, ULARGE_INTEGER* read,
                                     ULARGE_INTEGER* written) override {
        if (!to) return STG_E_INVALIDPOINTER;
        ULONGLONG done = 0, put = 0;
        BYTE chunk[16 * 1024];
        HRESULT result = S_OK;
        while (done < count.QuadPart) {
            ULONG got = 0;
            Read(chunk, static_cast<ULONG>(std::min<ULONGLONG>(sizeof chunk, count.QuadPart - done)), &got);
            if (got == 0) break;
            done += got;
            ULONG wrote = 0;
            result = to->Write(chunk, got, &wrote);
            put += wrote;
            if (FAILED(result)) break;
        }
        if (read) read->QuadPart = done;
        if (written) written->QuadPart = put;
        return result;
    }
    HRESULT STDMETHODCALLTYPE Commit(DWORD) override { return S_OK; }
    HRESULT STDMETHODCALLTYPE Revert() override { return S_OK; }
    HRESULT STDMETHODCALLTYPE LockRegion(ULARGE_INTEGER, ULARGE_INTEGER, DWORD) override {
        return STG_E_INVALIDFUNCTION;
    }
    HRESULT STDMETHODCALLTYPE UnlockRegion(ULARGE_INTEGER, ULARGE_INTEGER, DWORD) override {
        return STG_E_INVALIDFUNCTION;
    }
    HRESULT STDMETHODCALLTYPE Stat(STATSTG* stat, DWORD) override {
        if (!stat) return STG_E_INVALIDPOINTER;
        *stat = STATSTG{};
        stat->type = STGTY_STREAM;
        stat->cbSize.QuadPart = size_;
        stat->grfMode = STGM_READ;
        return S_OK;
    }
    HRESULT STDMETHODCALLTYPE Clone(IStream** out) override {
        if (!out) return STG_E_INVALIDPOINTER;
        AcquireSRWLockExclusive(&lock_);
        *out = new MappedStream(bytes_, size_, at_);
        ReleaseSRWLockExclusive(&lock_);
        return S_OK;
    }

private:
    virtual ~MappedStream() = default;
    const BYTE* bytes_;
    const DWORD size_;
    ULONGLONG at_;
    SRWLOCK lock_ = SRWLOCK_INIT;
    LONG references_ = 1;
};

std::string takeText(LPWSTR text) {
    std::string result = text ? wideToUtf8(text) : std::string();
    CoTaskMemFree(text);
    return result;
}

std::string originOf(const wchar_t* host) {
    return "https://" + wideToUtf8(host) + "/";
}

// The request's source kinds the filters take: the page and all its frames,
// other origins' included, as the route of loads has them (webview2_loads.cpp).
constexpr COREWEBVIEW2_WEB_RESOURCE_REQUEST_SOURCE_KINDS kSources =
    COREWEBVIEW2_WEB_RESOURCE_REQUEST_SOURCE_KINDS_DOCUMENT;

ICoreWebView2_22* withSourceKinds(ICoreWebView2* view) {
    ICoreWebView2_22* view22 = nullptr;
    if (!view || FAILED(view->QueryInterface(IID_ICoreWebView2_22, reinterpret_cast<void**>(&view22))))
        return nullptr;
    return view22;
}

bool readFile(const std::wstring& path, std::string& bytes) {
    HANDLE file = CreateFileW(path.c_str(), GENERIC_READ, FILE_SHARE_READ, nullptr, OPEN_EXISTING,
                              FILE_ATTRIBUTE_NORMAL, nullptr);
    if (file == INVALID_HANDLE_VALUE) return false;
    LARGE_INTEGER size{};
    bool ok = GetFileSizeEx(file, &size) && size.QuadPart < (1LL << 30);
    if (ok) {
        bytes.resize(static_cast<std::size_t>(size.QuadPart));
        DWORD read = 0;
        ok = bytes.empty() || (ReadFile(file, &bytes[0], static_cast<DWORD>(bytes.size()), &read, nullptr) &&
                               read == bytes.size());
    }
    CloseHandle(file);
    return ok;
}

bool writeFile(const std::wstring& path, const BYTE* bytes, DWORD size) {
    // Written beside, then moved in: a copy cut short is never served.
    const std::wstring part = path + L".part";
    HANDLE file =
        CreateFileW(part.c_str(), GENERIC_WRITE, 0, nullptr, CREATE_ALWAYS, FILE_ATTRIBUTE_NORMAL, nullptr);
    if (file == INVALID_HANDLE_VALUE) return false;
    DWORD written = 0;
    const bool ok = WriteFile(file, bytes, size, &written, nullptr) && written == size;
    CloseHandle(file);
    if (ok && MoveFileExW(part.c_str(), path.c_str(), MOVEFILE_REPLACE_EXISTING)) return true;
    DeleteFileW(part.c_str());
    return false;
}

}  // namespace

// ---- the files

EmulatorFiles::EmulatorFiles(HMODULE module) : module_(module) {
    HRSRC index = FindResourceW(module_, MAKEINTRESOURCEW(kIndexId), kFilesType);
    HGLOBAL loaded = index ? LoadResource(module_, index) : nullptr;
    const char* text = loaded ? static_cast<const char*>(LockResource(loaded)) : nullptr;
    if (!text) return;
    const std::string lines(text, SizeofResource(module_, index));
    std::size_t at = 0;
    while (at < lines.size() && names_.size() < kMostFiles) {
        std::size_t end = lines.find('\n', at);
        if (end == std::string::npos) end = lines.size();
        std::string line = lines.substr(at, end - at);
        at = end + 1;
        if (!line.empty() && line.back() == '\r') line.pop_back();
        // "<number> <name>": only names of served files, each once, and only
        // those the exe carries.
        const std::size_t blank = line.find(' ');
        if (blank == std::string::npos || blank == 0 || blank > 5) continue;
        const std::string digits = line.substr(0, blank);
        const std::string name = line.substr(blank + 1);
        if (digits.find_first_not_of("0123456789") != std::string::npos) continue;
        unsigned long number = 0;
        for (char c : digits) number = number * 10 + static_cast<unsigned long>(c - '0');
        if (number <= kIndexId || number > 0xFFFF || !emulatorfiles::isServedName(name) ||
            std::find(names_.begin(), names_.end(), name) != names_.end())
            continue;
        names_.push_back(name);
        numbers_.push_back(static_cast<WORD>(number));
        const BYTE* bytes = nullptr;
        DWORD size = 0;
        if (!bytesOf(name, bytes, size)) {
            names_.pop_back();
            numbers_.pop_back();
        }
    }
    // Without its entry script the emulator is not there.
    if (std::find(names_.begin(), names_.end(), "ruffle.js") == names_.end()) {
        names_.clear();
        numbers_.clear();
    }
}

const EmulatorFiles& EmulatorFiles::ofProgram() {
    static const EmulatorFiles files(GetModuleHandleW(nullptr));
    return files;
}

bool EmulatorFiles::bytesOf(const std::string& name, const BYTE*& bytes, DWORD& size) const {
    bytes = nullptr;
    size = 0;
    const auto found = std::find(names_.begin(), names_.end(), name);
    if (found == names_.end()) return false;
    HRSRC resource = FindResourceW(module_, MAKEINTRESOURCEW(numbers_[found - names_.begin()]), kFilesType);
    HGLOBAL loaded = resource ? LoadResource(module_, resource) : nullptr;
    bytes = loaded ? static_cast<const BYTE*>(LockResource(loaded)) : nullptr;
    if (!bytes) return false;
    size = SizeofResource(module_, resource);
    return true;
}

IStream* streamOver(const BYTE* bytes, DWORD size) {
    return new MappedStream(bytes, size);
}

bool filtersEveryFrame(ICoreWebView2* view) {
    ICoreWebView2_22* view22 = withSourceKinds(view);
    if (view22) view22->Release();
    return view22 != nullptr;
}

std::wstring writeEmulatorFolder(const EmulatorFiles& files, const std::wstring& userDataFolder) {
    if (!files.present() || userDataFolder.empty()) return std::wstring();
    const std::wstring folder = userDataFolder + L"\\WgsEmulator";
    CreateDirectoryW(userDataFolder.c_str(), nullptr);
    CreateDirectoryW(folder.c_str(), nullptr);
    for (const std::string& name : files.names()) {
        const BYTE* bytes = nullptr;
        DWORD size = 0;
        if (!files.bytesOf(name, bytes, size)) return std::wstring();
        const std::wstring path = folder + L"\\" + utf8ToWide(name);
        std::string there;
        if (readFile(path, there) && there.size() == size && std::memcmp(there.data(), bytes, size) == 0)
            continue;
        if (!writeFile(path, bytes, size)) return std::wstring();
    }
    // The files of another version of the program, and anything else, go.
    WIN32_FIND_DATAW found;
    HANDLE search = FindFirstFileW((folder + L"\\*").c_str(), &found);
    if (search != INVALID_HANDLE_VALUE) {
        do {
            const std::string name = wideToUtf8(found.cFileName);
            if (name == "." || name == ".." ||
                std::find(files.names().begin(), files.names().end(), name) != files.names().end())
                continue;
            if (found.dwFileAttributes & FILE_ATTRIBUTE_DIRECTORY) {
                RemoveDirectoryW((folder + L"\\" + found.cFileName).c_str());
            } else {
                DeleteFileW((folder + L"\\" + found.cFileName).c_str());
            }
        } while (FindNextFileW(search, &found));
        FindClose(search);
    }
    return folder;
}

// ---- one view's answers

class EmulatorService::Handler : public ComObject<ICoreWebView2WebResourceRequestedEventHandler> {
public:
    Handler(ICoreWebView2Environment* environment, const EmulatorFiles* files, Report report)
        : ComObject(IID_ICoreWebView2WebResourceRequestedEventHandler),
          environment_(environment),
          files_(files),
          report_(std::move(report)),
          filesOrigin_(originOf(kFlashHost)),
          reportOrigin_(originOf(kFlashReportHost)) {
        environment_->AddRef();
    }
    void detach() {
        report_ = nullptr;
        files_ = nullptr;
    }
    HRESULT STDMETHODCALLTYPE Invoke(ICoreWebView2*,
                                     ICoreWebView2WebResourceRequestedEventArgs* args) override {
        ICoreWebView2WebResourceRequest* request = nullptr;
        if (!args || FAILED(args->get_Request(&request)) || !request) return S_OK;
        LPWSTR text = nullptr;
        const std::string uri = SUCCEEDED(request->get_Uri(&text)) ? takeText(text) : std::string();
        text = nullptr;
        const std::string method = SUCCEEDED(request->get_Method(&text)) ? takeText(text) : std::string();
        request->Release();
        // The route of loads (webview2_loads.h) answers its own host.
        if (uri.compare(0, reportOrigin_.size(), reportOrigin_) == 0) {
            std::string kind = uri.substr(reportOrigin_.size());
            kind = kind.substr(0, kind.find_first_of("?#"));
            const bool known = !kind.empty() && kind.size() <= kMostReportKind &&
                               kind.find_first_not_of("abcdefghijklmnopqrstuvwxyz-") == std::string::npos;
            if (known && report_) report_(kind);
            answer(args, nullptr, 0, 204, L"No Content",
                   L"Access-Control-Allow-Origin: *\nCache-Control: no-store");
            return S_OK;
        }
        if (uri.compare(0, filesOrigin_.size(), filesOrigin_) != 0) return S_OK;
        const auto name = emulatorfiles::fileOfAddress(uri, filesOrigin_);
        const BYTE* bytes = nullptr;
        DWORD size = 0;
        if (!name || !files_ || !files_->bytesOf(*name, bytes, size)) {
            answer(args, nullptr, 0, 404, L"Not Found", L"Cache-Control: no-store");
            return S_OK;
        }
        if (method != "GET") {
            answer(args, nullptr, 0, 405, L"Method Not Allowed", L"Allow: GET");
            return S_OK;
        }
        std::wstring headers = L"Content-Type: " + utf8ToWide(emulatorfiles::contentTypeOf(*name)) +
                               L"\nContent-Length: " + std::to_wstring(size) +
                               L"\nAccess-Control-Allow-Origin: *\nX-Content-Type-Options: nosniff";
        if (!emulatorfiles::namedAfterContent(*name)) headers += L"\nCache-Control: no-cache";
        answer(args, bytes, size, 200, L"OK", headers);
        return S_OK;
    }

private:
    ~Handler() override { environment_->Release(); }

    void answer(ICoreWebView2WebResourceRequestedEventArgs* args, const BYTE* bytes, DWORD size, int status,
                const wchar_t* reason, const std::wstring& headers) {
        IStream* stream = bytes ? streamOver(bytes, size) : nullptr;
        ICoreWebView2WebResourceResponse* response = nullptr;
        if (SUCCEEDED(environment_->CreateWebResourceResponse(stream, status, reason, headers.c_str(),
                                                              &response)) &&
            response) {
            args->put_Response(response);
            response->Release();
        }
        if (stream) stream->Release();
    }

    ICoreWebView2Environment* environment_;
    const EmulatorFiles* files_;
    Report report_;
    const std::string filesOrigin_;
    const std::string reportOrigin_;
};

bool EmulatorService::start(ICoreWebView2* view, const EmulatorFiles* files, Report report) {
    stop();
    if (!view) return false;
    ICoreWebView2_3* view3 = nullptr;
    if (FAILED(view->QueryInterface(IID_ICoreWebView2_3, reinterpret_cast<void**>(&view3))) || !view3)
        return false;
    ICoreWebView2Environment* environment = nullptr;
    const HRESULT got = view3->get_Environment(&environment);
    view3->Release();
    if (FAILED(got) || !environment) return false;
    auto* handler = new Handler(environment, files, std::move(report));
    environment->Release();  // the handler holds its own
    if (FAILED(view->add_WebResourceRequested(handler, &token_))) {
        handler->Release();
        return false;
    }
    view_ = view;
    handler_ = handler;
    std::vector<std::wstring> wanted = {L"https://" + std::wstring(kFlashReportHost) + L"/*"};
    if (files) wanted.push_back(L"https://" + std::wstring(kFlashHost) + L"/*");
    ICoreWebView2_22* view22 = withSourceKinds(view);
    withKinds_ = view22 != nullptr;
    for (const std::wstring& filter : wanted) {
        const HRESULT added = view22 ? view22->AddWebResourceRequestedFilterWithRequestSourceKinds(
                                           filter.c_str(), COREWEBVIEW2_WEB_RESOURCE_CONTEXT_ALL, kSources)
                                     : view->AddWebResourceRequestedFilter(
                                           filter.c_str(), COREWEBVIEW2_WEB_RESOURCE_CONTEXT_ALL);
        if (FAILED(added)) break;
        filters_.push_back(filter);
    }
    if (view22) view22->Release();
    if (filters_.size() != wanted.size()) {
        stop();
        return false;
    }
    servesFiles_ = files != nullptr;
    return true;
}

void EmulatorService::stop() {
    if (!view_) return;
    ICoreWebView2_22* view22 = withKinds_ ? withSourceKinds(view_) : nullptr;
    for (const std::wstring& filter : filters_) {
        if (view22) {
            view22->RemoveWebResourceRequestedFilterWithRequestSourceKinds(
                filter.c_str(), COREWEBVIEW2_WEB_RESOURCE_CONTEXT_ALL, kSources);
        } else {
            view_->RemoveWebResourceRequestedFilter(filter.c_str(), COREWEBVIEW2_WEB_RESOURCE_CONTEXT_ALL);
        }
    }
    if (view22) view22->Release();
    view_->remove_WebResourceRequested(token_);
    handler_->detach();
    handler_->Release();
    handler_ = nullptr;
    filters_.clear();
    view_ = nullptr;
    servesFiles_ = false;
}

}  // namespace wgs::win32
