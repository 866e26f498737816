// Dialogs: the message box of a fatal error, the address prompt from the
// exe's dialog template, and the visual style the program's windows and the
// page's controls are drawn with.
#include <windows.h>

#include "platform/win32/resource_ids.h"
#include "platform/win32/win32_internal.h"
#include "platform/win32/win32_platform.h"
#include "platform/win32/win32_text.h"

namespace wgs::win32 {
namespace {

constexpr DWORD kThemeNonClient = 1;   // STAP_ALLOW_NONCLIENT
constexpr DWORD kThemeControls = 2;    // STAP_ALLOW_CONTROLS
constexpr DWORD kThemeWebContent = 4;  // STAP_ALLOW_WEBCONTENT

struct PromptRun {
    std::wstring prompt;
    std::wstring initial;
    std::wstring result;
};

INT_PTR CALLBACK promptProc(HWND dialog, UINT message, WPARAM wParam, LPARAM lParam) {
    switch (message) {
        case WM_INITDIALOG: {
            SetWindowLongPtrW(dialog, DWLP_USER, lParam);
            auto* run = reinterpret_cast<PromptRun*>(lParam);
            ShowWindow(GetDlgItem(dialog, WGS_IDC_PROMPT_PASSWORD), SW_HIDE);
            SetDlgItemTextW(dialog, WGS_IDC_PROMPT_LABEL, run->prompt.c_str());
            HWND edit = GetDlgItem(dialog, WGS_IDC_PROMPT_EDIT);
            SetWindowTextW(edit, run->initial.c_str());
            SendMessageW(edit, EM_SETSEL, 0, -1);
            SendMessageW(edit, EM_SCROLLCARET, 0, 0);
            SetFocus(edit);
            return FALSE;  // the focus is set
        }
        case WM_COMMAND:
            if (LOWORD(wParam) == IDOK) {
                auto* run = reinterpret_cast<PromptRun*>(GetWindowLongPtrW(dialog, DWLP_USER));
                run->result = windowText(GetDlgItem(dialog, WGS_IDC_PROMPT_EDIT));
                EndDialog(dialog, IDOK);
                return TRUE;
            }
            if (LOWORD(wParam) == IDCANCEL) {
                EndDialog(dialog, IDCANCEL);
                return TRUE;
            }
            break;
        default:
            break;
    }
    return FALSE;
}

BOOL CALLBACK themeChanged(HWND window, LPARAM) {
    SendMessageW(window, WM_THEMECHANGED, 0, 0);
    InvalidateRect(window, nullptr, TRUE);
    return TRUE;
}

BOOL CALLBACK themeChangedTree(HWND window, LPARAM lParam) {
    themeChanged(window, lParam);
    EnumChildWindows(window, &themeChanged, lParam);
    return TRUE;
}

}  // namespace

void Win32Platform::messageBox(const MessageBoxRequest& request) {
    MessageBoxW(nullptr, gbkToWide(request.text).c_str(), gbkToWide(request.caption).c_str(), request.flags);
}

bool Win32Platform::promptText(Handle owner, const std::string& prompt, const std::string& initial,
                               std::string& result) {
    PromptRun run;
    run.prompt = gbkToWide(prompt);
    run.initial = gbkToWide(initial);
    const INT_PTR outcome = DialogBoxParamW(instance_, MAKEINTRESOURCEW(WGS_IDD_ADDRESS_PROMPT),
                                            windowOf(owner), &promptProc, reinterpret_cast<LPARAM>(&run));
    if (outcome != IDOK) return false;
    result = wideToGbk(run.result);
    return true;
}

bool Win32Platform::setVisualStyle(int style) {
    if (!uxtheme_) uxtheme_ = LoadLibraryW(L"uxtheme.dll");
    if (!uxtheme_) return false;
    FARPROC proc = GetProcAddress(uxtheme_, "SetThemeAppProperties");
    if (!proc) return false;
    auto setProperties = reinterpret_cast<void(WINAPI*)(DWORD)>(reinterpret_cast<void*>(proc));
    const int on = style >= 1 && style <= 3 ? 1 : 0;
    if (on == visualStyle_) return true;
    setProperties(on ? (kThemeNonClient | kThemeControls | kThemeWebContent) : kThemeNonClient);
    visualStyle_ = on;
    // Controls that exist already take the new look at once; later ones at creation.
    EnumThreadWindows(GetCurrentThreadId(), &themeChangedTree, 0);
    return true;
}

}  // namespace wgs::win32
