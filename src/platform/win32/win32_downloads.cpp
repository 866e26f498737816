#include "platform/win32/win32_downloads.h"

#include <urlmon.h>

#include <cstring>
#include <vector>

#include "platform/win32/page_policy.h"

namespace wgs::win32 {
namespace {

// {988934A4-064B-11D3-BB80-00104B35E7F9}
const IID kIidDownloadManager = {
    0x988934A4, 0x064B, 0x11D3, {0xBB, 0x80, 0x00, 0x10, 0x4B, 0x35, 0xE7, 0xF9}};
// {374DE290-123F-4565-9164-39C4925E467B}
const KNOWNFOLDERID kDownloadsFolder = {
    0x374DE290, 0x123F, 0x4565, {0x91, 0x64, 0x39, 0xC4, 0x92, 0x5E, 0x46, 0x7B}};

constexpr std::size_t kLongestName = 200;
constexpr DWORD kNameBuffer = 32768;

int hexValue(wchar_t c) {
    if (c >= L'0' && c <= L'9') return c - L'0';
    if (c >= L'a' && c <= L'f') return c - L'a' + 10;
    if (c >= L'A' && c <= L'F') return c - L'A' + 10;
    return -1;
}

// %XX escapes as UTF-8 bytes; the text as it was when they are no UTF-8.
std::wstring percentDecoded(const std::wstring& text) {
    std::string bytes;
    for (std::size_t i = 0; i < text.size(); ++i) {
        const wchar_t c = text[i];
        if (c == L'%' && i + 2 < text.size() && hexValue(text[i + 1]) >= 0 && hexValue(text[i + 2]) >= 0) {
            bytes += static_cast<char>(hexValue(text[i + 1]) * 16 + hexValue(text[i + 2]));
            i += 2;
        } else if (c < 0x80) {
            bytes += static_cast<char>(c);
        } else {
            return text;  // already decoded characters: nothing to undo
        }
    }
    const int n = MultiByteToWideChar(CP_UTF8, MB_ERR_INVALID_CHARS, bytes.data(),
                                      static_cast<int>(bytes.size()), nullptr, 0);
    if (n <= 0) return text;
    std::wstring out(static_cast<std::size_t>(n), L'\0');
    MultiByteToWideChar(CP_UTF8, MB_ERR_INVALID_CHARS, bytes.data(), static_cast<int>(bytes.size()), &out[0],
                        n);
    return out;
}

bool reservedDeviceName(const std::wstring& name) {
    std::wstring stem = name.substr(0, name.find(L'.'));
    for (wchar_t& c : stem) c = static_cast<wchar_t>(towupper(c));
    static const wchar_t* const kDevices[] = {L"CON", L"PRN", L"AUX", L"NUL"};
    for (const wchar_t* device : kDevices) {
        if (stem == device) return true;
    }
    return stem.size() == 4 && (stem.compare(0, 3, L"COM") == 0 || stem.compare(0, 3, L"LPT") == 0) &&
           stem[3] >= L'1' && stem[3] <= L'9';
}

std::wstring folderOf(const std::wstring& path) {
    const std::size_t slash = path.find_last_of(L"\\/");
    return slash == std::wstring::npos ? std::wstring(L".") : path.substr(0, slash);
}

// The file arrives here, then takes the place of the chosen one.
class DownloadJob final : public IBindStatusCallback, public IHttpNegotiate {
public:
    DownloadJob(HWND owner, const std::wstring& target, bool fromInternet, DWORD verb, LONG bindFlags,
                const BINDINFO* info, LPCOLESTR headers, const DownloadFunctions& functions)
        : owner_(owner),
          target_(target),
          fromInternet_(fromInternet),
          bindFlags_(static_cast<DWORD>(bindFlags)),
          f_(functions) {
        std::memset(&info_, 0, sizeof info_);
        info_.cbSize = sizeof info_;
        if (info && info->cbSize != 0 && SUCCEEDED(CopyBindInfo(info, &info_))) haveInfo_ = true;
        info_.cbSize = sizeof info_;
        info_.dwBindVerb = verb;
        if (headers) headers_ = headers;
    }

    // Starts fetching; the job lives until the transfer has ended.
    void start(IMoniker* moniker, IBindCtx* context) {
        wchar_t temporary[MAX_PATH + 1] = {};
        if (!GetTempFileNameW(folderOf(target_).c_str(), L"wgs", 0, temporary)) {
            finish(E_FAIL);
            return;
        }
        temporary_ = temporary;
        file_ = CreateFileW(temporary_.c_str(), GENERIC_WRITE, 0, nullptr, TRUNCATE_EXISTING,
                            FILE_ATTRIBUTE_NORMAL, nullptr);
        if (file_ == INVALID_HANDLE_VALUE) {
            finish(E_FAIL);
            return;
        }
        if (context) {
            context->AddRef();
        } else if (FAILED(CreateBindCtx(0, &context))) {
            finish(E_FAIL);
            return;
        }
        context_ = context;
        IBindStatusCallback* previous = nullptr;
        if (FAILED(RegisterBindStatusCallback(context_, this, &previous, 0))) {
            finish(E_FAIL);
            return;
        }
        if (previous) previous->Release();
        IUnknown* storage = nullptr;
        const HRESULT bound =
            moniker->BindToStorage(context_, nullptr, IID_IStream, reinterpret_cast<void**>(&storage));
        if (storage) storage->Release();
        if (FAILED(bound)) finish(bound);
    }

    // IUnknown
    HRESULT STDMETHODCALLTYPE QueryInterface(REFIID iid, void** out) override {
        if (!out) return E_POINTER;
        *out = nullptr;
        if (IsEqualIID(iid, IID_IUnknown) || IsEqualIID(iid, IID_IBindStatusCallback)) {
            *out = static_cast<IBindStatusCallback*>(this);
        } else if (IsEqualIID(iid, IID_IHttpNegotiate)) {
            *out = static_cast<IHttpNegotiate*>(this);
        } else {
            return E_NOINTERFACE;
        }
        AddRef();
        return S_OK;
    }
    ULONG STDMETHODCALLTYPE AddRef() override { return ++references_; }
    // Out of line: inlined, the compiler takes a release that is not the last for a use after free.
    __attribute__((noinline)) ULONG STDMETHODCALLTYPE Release() override {
        const ULONG left = --references_;
        if (left == 0) delete this;
        return left;
    }

    // IBindStatusCallback
    HRESULT STDMETHODCALLTYPE OnStartBinding(DWORD, IBinding* binding) override {
        if (binding) binding->AddRef();
        if (binding_) binding_->Release();
        binding_ = binding;
        return S_OK;
    }
    HRESULT STDMETHODCALLTYPE GetPriority(LONG*) override { return E_NOTIMPL; }
    HRESULT STDMETHODCALLTYPE OnLowResource(DWORD) override { return S_OK; }
    HRESULT STDMETHODCALLTYPE OnProgress(ULONG, ULONG, ULONG, LPCWSTR) override { return S_OK; }
    HRESULT STDMETHODCALLTYPE OnStopBinding(HRESULT result, LPCWSTR) override {
        finish(result);
        return S_OK;
    }
    HRESULT STDMETHODCALLTYPE GetBindInfo(DWORD* flags, BINDINFO* info) override {
        if (!flags || !info) return E_INVALIDARG;
        *flags = bindFlags_ | BINDF_ASYNCHRONOUS | BINDF_ASYNCSTORAGE | BINDF_PULLDATA;
        const ULONG size = info->cbSize;
        if (haveInfo_) {
            // CopyBindInfo fills what the caller's size has room for.
            BINDINFO copy = info_;
            copy.cbSize = sizeof copy;
            return CopyBindInfo(&copy, info);
        }
        std::memset(info, 0, size);
        info->cbSize = size;
        info->dwBindVerb = info_.dwBindVerb;
        return S_OK;
    }
    HRESULT STDMETHODCALLTYPE OnDataAvailable(DWORD, DWORD, FORMATETC*, STGMEDIUM* medium) override {
        if (finished_ || !medium || medium->tymed != TYMED_ISTREAM || !medium->pstm) return S_OK;
        std::vector<char> buffer(64 * 1024);
        for (;;) {
            ULONG got = 0;
            const HRESULT read = medium->pstm->Read(buffer.data(), static_cast<ULONG>(buffer.size()), &got);
            if (got > 0) {
                DWORD written = 0;
                if (!WriteFile(file_, buffer.data(), got, &written, nullptr) || written != got) {
                    writeFailed_ = true;
                    if (binding_) binding_->Abort();
                    return S_OK;
                }
            }
            // The rest comes with the next call (E_PENDING) or there is no more.
            if (read != S_OK || got == 0) break;
        }
        return S_OK;
    }
    HRESULT STDMETHODCALLTYPE OnObjectAvailable(REFIID, IUnknown*) override { return S_OK; }

    // IHttpNegotiate: the request headers the control asked for.
    HRESULT STDMETHODCALLTYPE BeginningTransaction(LPCWSTR, LPCWSTR, DWORD, LPWSTR* additional) override {
        if (!additional) return E_POINTER;
        *additional = nullptr;
        if (headers_.empty()) return S_OK;
        const std::size_t bytes = (headers_.size() + 1) * sizeof(wchar_t);
        auto* copy = static_cast<LPWSTR>(CoTaskMemAlloc(bytes));
        if (!copy) return E_OUTOFMEMORY;
        std::memcpy(copy, headers_.c_str(), bytes);
        *additional = copy;
        return S_OK;
    }
    HRESULT STDMETHODCALLTYPE OnResponse(DWORD, LPCWSTR, LPCWSTR, LPWSTR* additional) override {
        if (additional) *additional = nullptr;
        return S_OK;
    }

private:
    ~DownloadJob() {
        if (haveInfo_) ReleaseBindInfo(&info_);
    }

    // Once, when the transfer has ended either way.
    void finish(HRESULT result) {
        if (finished_) return;
        finished_ = true;
        AddRef();  // the callbacks released below may hold the last references
        if (file_ != INVALID_HANDLE_VALUE) CloseHandle(file_);
        file_ = INVALID_HANDLE_VALUE;
        bool complete = SUCCEEDED(result) && !writeFailed_ && !temporary_.empty();
        if (complete) {
            complete = MoveFileExW(temporary_.c_str(), target_.c_str(),
                                   MOVEFILE_REPLACE_EXISTING | MOVEFILE_COPY_ALLOWED) != FALSE;
        }
        if (complete) {
            markFromInternet();
        } else {
            if (!temporary_.empty()) DeleteFileW(temporary_.c_str());
            if (f_.messageBox) {
                const std::wstring text = L"下载未能完成，没有保存文件：\n" + target_;
                f_.messageBox(owner_, text.c_str(), L"下载", MB_OK | MB_ICONWARNING);
            }
        }
        if (context_) {
            RevokeBindStatusCallback(context_, this);
            context_->Release();
            context_ = nullptr;
        }
        if (binding_) {
            binding_->Release();
            binding_ = nullptr;
        }
        Release();
    }

    // Programs that open the file warn about its origin, as for any download.
    void markFromInternet() {
        if (!fromInternet_) return;
        const std::wstring stream = target_ + L":Zone.Identifier";
        HANDLE mark = CreateFileW(stream.c_str(), GENERIC_WRITE, 0, nullptr, CREATE_ALWAYS,
                                  FILE_ATTRIBUTE_NORMAL, nullptr);
        if (mark == INVALID_HANDLE_VALUE) return;  // a file system without streams
        static const char kInternetZone[] = "[ZoneTransfer]\r\nZoneId=3\r\n";
        DWORD written = 0;
        WriteFile(mark, kInternetZone, sizeof kInternetZone - 1, &written, nullptr);
        CloseHandle(mark);
    }

    ULONG references_ = 1;
    HWND owner_;
    std::wstring target_;
    std::wstring temporary_;
    bool fromInternet_;
    DWORD bindFlags_;
    DownloadFunctions f_;
    BINDINFO info_;
    bool haveInfo_ = false;
    std::wstring headers_;
    HANDLE file_ = INVALID_HANDLE_VALUE;
    IBindCtx* context_ = nullptr;
    IBinding* binding_ = nullptr;
    bool writeFailed_ = false;
    bool finished_ = false;
};

class DownloadManager final : public IDownloadManager {
public:
    DownloadManager(HWND control, const DownloadFunctions& functions) : control_(control), f_(functions) {}

    // IUnknown
    HRESULT STDMETHODCALLTYPE QueryInterface(REFIID iid, void** out) override {
        if (!out) return E_POINTER;
        *out = nullptr;
        if (!IsEqualIID(iid, IID_IUnknown) && !IsEqualIID(iid, kIidDownloadManager)) return E_NOINTERFACE;
        *out = static_cast<IDownloadManager*>(this);
        AddRef();
        return S_OK;
    }
    ULONG STDMETHODCALLTYPE AddRef() override { return ++references_; }
    ULONG STDMETHODCALLTYPE Release() override {
        const ULONG left = --references_;
        if (left == 0) delete this;
        return left;
    }

    // IDownloadManager. Whatever happens, the control's own download never
    // runs: S_OK tells it that the download was taken care of.
    HRESULT STDMETHODCALLTYPE Download(IMoniker* moniker, IBindCtx* context, DWORD verb, LONG bindFlags,
                                       BINDINFO* info, LPCOLESTR headers, LPCOLESTR redirected,
                                       UINT) override {
        if (!moniker) return S_OK;
        std::wstring address;
        LPOLESTR name = nullptr;
        if (SUCCEEDED(moniker->GetDisplayName(context, nullptr, &name)) && name) address = name;
        CoTaskMemFree(name);
        const std::wstring source = redirected && *redirected ? std::wstring(redirected) : address;
        HWND owner = control_ && IsWindow(control_) ? GetAncestor(control_, GA_ROOT) : nullptr;
        std::wstring target;
        if (!askWhere(owner, suggestedFileName(source), target))
            return S_OK;  // nothing fetched, nothing written
        auto* job =
            new DownloadJob(owner, target, schemeOf(source) != L"file", verb, bindFlags, info, headers, f_);
        job->start(moniker, context);
        job->Release();
        return S_OK;
    }

private:
    ~DownloadManager() = default;

    bool askWhere(HWND owner, const std::wstring& name, std::wstring& target) {
        if (!f_.getSaveFileName) return false;
        std::wstring folder;
        PWSTR known = nullptr;
        if (f_.knownFolderPath && SUCCEEDED(f_.knownFolderPath(kDownloadsFolder, 0, nullptr, &known)) &&
            known)
            folder = known;
        CoTaskMemFree(known);
        std::vector<wchar_t> file(kNameBuffer, L'\0');
        name.copy(file.data(), file.size() - 1);
        static const wchar_t kFilter[] = L"所有文件 (*.*)\0*.*\0";
        OPENFILENAMEW dialog{};
        dialog.lStructSize = sizeof dialog;
        dialog.hwndOwner = owner;
        dialog.lpstrFilter = kFilter;
        dialog.lpstrFile = file.data();
        dialog.nMaxFile = static_cast<DWORD>(file.size());
        dialog.lpstrInitialDir = folder.empty() ? nullptr : folder.c_str();
        dialog.Flags =
            OFN_EXPLORER | OFN_OVERWRITEPROMPT | OFN_PATHMUSTEXIST | OFN_NOCHANGEDIR | OFN_HIDEREADONLY;
        if (!f_.getSaveFileName(&dialog)) return false;
        target = file.data();
        return !target.empty();
    }

    ULONG references_ = 1;
    HWND control_;
    DownloadFunctions f_;
};

}  // namespace

DownloadFunctions DownloadFunctions::system() {
    DownloadFunctions f;
    f.getSaveFileName = &GetSaveFileNameW;
    f.knownFolderPath = &SHGetKnownFolderPath;
    f.messageBox = &MessageBoxW;
    return f;
}

std::wstring suggestedFileName(const std::wstring& address) {
    std::wstring path = address.substr(0, address.find_first_of(L"?#"));
    const std::size_t authority = path.find(L"://");
    if (authority != std::wstring::npos) {
        // The server's name is no file name: only a path after it counts.
        const std::size_t pathStart = path.find(L'/', authority + 3);
        path = pathStart == std::wstring::npos ? std::wstring() : path.substr(pathStart);
    } else if (schemeOf(path).size() > 1) {
        path.clear();  // "about:blank" and the like name no file (one letter is a drive)
    }
    const std::size_t slash = path.find_last_of(L"/\\");
    std::wstring name = percentDecoded(slash == std::wstring::npos ? path : path.substr(slash + 1));
    for (wchar_t& c : name) {
        if (c < 0x20 || std::wcschr(L"<>:\"/\\|?*", c)) c = L'_';
    }
    // Windows drops trailing dots and blanks itself; a name of only those is none.
    while (!name.empty() && (name.back() == L'.' || name.back() == L' ')) name.pop_back();
    while (!name.empty() && name.front() == L' ') name.erase(0, 1);
    if (name.size() > kLongestName) {
        const std::size_t dot = name.find_last_of(L'.');
        const std::wstring extension =
            dot != std::wstring::npos && name.size() - dot <= 16 ? name.substr(dot) : std::wstring();
        name = name.substr(0, kLongestName - extension.size()) + extension;
    }
    if (name.empty()) return L"download";
    if (reservedDeviceName(name)) name = L"_" + name;
    return name;
}

IDownloadManager* newDownloadManager(HWND control, const DownloadFunctions& functions) {
    return new DownloadManager(control, functions);
}

}  // namespace wgs::win32
