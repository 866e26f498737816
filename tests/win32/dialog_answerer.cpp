#include "dialog_answerer.h"

#include <dlgs.h>

#include <set>
#include <utility>

namespace wgs::win32::testing {
namespace {

// Holds the lock while it lives.
class Locked {
public:
    explicit Locked(SRWLOCK& lock) : lock_(lock) { AcquireSRWLockExclusive(&lock_); }
    ~Locked() { ReleaseSRWLockExclusive(&lock_); }
    Locked(const Locked&) = delete;
    Locked& operator=(const Locked&) = delete;

private:
    SRWLOCK& lock_;
};

// The static control that holds a message box's text.
constexpr int kMessageText = 0xFFFF;

std::wstring textOf(HWND window) {
    wchar_t text[2048] = {};
    GetWindowTextW(window, text, 2048);
    return text;
}

// A visible dialog of this process that is not in `handled`, or null.
HWND nextDialog(const std::set<HWND>& handled) {
    for (HWND w = FindWindowExW(nullptr, nullptr, L"#32770", nullptr); w;
         w = FindWindowExW(nullptr, w, L"#32770", nullptr)) {
        DWORD process = 0;
        GetWindowThreadProcessId(w, &process);
        if (process == GetCurrentProcessId() && IsWindowVisible(w) && handled.count(w) == 0) return w;
    }
    return nullptr;
}

}  // namespace

DialogAnswerer::DialogAnswerer(std::vector<Answer> answers, DWORD timeoutMs)
    : answers_(std::move(answers)), timeoutMs_(timeoutMs) {
    thread_ = CreateThread(nullptr, 0, &DialogAnswerer::run, this, 0, nullptr);
}

DialogAnswerer::~DialogAnswerer() {
    if (thread_) {
        WaitForSingleObject(thread_, INFINITE);
        CloseHandle(thread_);
    }
}

DWORD WINAPI DialogAnswerer::run(void* self) {
    static_cast<DialogAnswerer*>(self)->answerAll();
    return 0;
}

void DialogAnswerer::answerAll() {
    const DWORD start = GetTickCount();
    std::set<HWND> handled;
    while (!done() && GetTickCount() - start < timeoutMs_) {
        Sleep(50);
        for (auto it = handled.begin(); it != handled.end();)
            it = IsWindow(*it) ? std::next(it) : handled.erase(it);
        HWND dialog = nextDialog(handled);
        if (!dialog) continue;
        // Let it finish making its controls.
        Sleep(200);
        handled.insert(dialog);
        const std::wstring caption = textOf(dialog);
        HWND message = GetDlgItem(dialog, kMessageText);
        const Answer& answer = answers_[given_];
        {
            Locked locked(lock_);
            seen_.push_back(caption + L"|" + (message ? textOf(message) : std::wstring()));
        }
        if (caption != answer.caption) {
            // Out of turn: closed, whatever its buttons.
            PostMessageW(dialog, WM_COMMAND, MAKEWPARAM(IDCANCEL, BN_CLICKED), 0);
            PostMessageW(dialog, WM_COMMAND, MAKEWPARAM(IDNO, BN_CLICKED), 0);
            continue;
        }
        // The folder dialog's file name field takes a folder's path too.
        if (!answer.folder.empty())
            SendMessageW(GetDlgItem(dialog, edt1), WM_SETTEXT, 0,
                         reinterpret_cast<LPARAM>(answer.folder.c_str()));
        PostMessageW(dialog, WM_COMMAND, MAKEWPARAM(answer.button, BN_CLICKED),
                     reinterpret_cast<LPARAM>(GetDlgItem(dialog, answer.button)));
        Locked locked(lock_);
        ++given_;
    }
}

std::vector<std::wstring> DialogAnswerer::seen() const {
    Locked locked(lock_);
    return seen_;
}

bool DialogAnswerer::done() const {
    Locked locked(lock_);
    return given_ >= answers_.size();
}

}  // namespace wgs::win32::testing
