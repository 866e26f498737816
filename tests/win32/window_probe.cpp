// What the black-box tests of webgame-shell.exe (one_file_test.sh) ask of
// Windows from outside the program, printed in UTF-8 (a menu's items are
// not among them: Wine keeps a program's menus to its own process):
//   window_probe.exe command TITLE ID   the menu command ID, as a click on it sends it
//   window_probe.exe close TITLE        the window's close box
//   window_probe.exe find TITLE         whether the window is there
//   window_probe.exe link PATH          a shortcut read back through the shell's
//                                       link object: target, arguments, working
//                                       folder and icon, a line each
// TITLE is the exact title of a top-level window, its UTF-8 bytes in hex, so
// that no locale of the machine's changes it on the way. Exit code 0 when
// done, 1 when the window or the shortcut is not there.
#include <windows.h>
// The declarations below build on windows.h.
#include <shellapi.h>
#include <shlobj.h>

#include <cwchar>
#include <string>
#include <vector>

namespace {

void print(const std::wstring& text) {
    const int size = WideCharToMultiByte(CP_UTF8, 0, text.data(), static_cast<int>(text.size()), nullptr, 0,
                                         nullptr, nullptr);
    std::string bytes(static_cast<std::size_t>(size > 0 ? size : 0), '\0');
    if (size > 0)
        WideCharToMultiByte(CP_UTF8, 0, text.data(), static_cast<int>(text.size()), &bytes[0], size, nullptr,
                            nullptr);
    bytes += '\n';
    DWORD written = 0;
    WriteFile(GetStdHandle(STD_OUTPUT_HANDLE), bytes.data(), static_cast<DWORD>(bytes.size()), &written,
              nullptr);
}

int readLink(const std::wstring& path) {
    CoInitializeEx(nullptr, COINIT_APARTMENTTHREADED);
    IShellLinkW* link = nullptr;
    if (FAILED(CoCreateInstance(CLSID_ShellLink, nullptr, CLSCTX_INPROC_SERVER, IID_IShellLinkW,
                                reinterpret_cast<void**>(&link))))
        return 1;
    IPersistFile* file = nullptr;
    int status = 1;
    if (SUCCEEDED(link->QueryInterface(IID_IPersistFile, reinterpret_cast<void**>(&file))) &&
        SUCCEEDED(file->Load(path.c_str(), STGM_READ))) {
        std::vector<wchar_t> text(32768);
        link->GetPath(text.data(), 32768, nullptr, SLGP_RAWPATH);
        print(text.data());
        text[0] = 0;
        link->GetArguments(text.data(), 32768);
        print(text.data());
        text[0] = 0;
        link->GetWorkingDirectory(text.data(), 32768);
        print(text.data());
        text[0] = 0;
        int index = 0;
        link->GetIconLocation(text.data(), 32768, &index);
        print(std::wstring(text.data()) + L"," + std::to_wstring(index));
        status = 0;
    }
    if (file) file->Release();
    link->Release();
    return status;
}

}  // namespace

int main() {
    int argc = 0;
    wchar_t** argv = CommandLineToArgvW(GetCommandLineW(), &argc);
    if (!argv || argc < 3) return 2;
    const std::wstring what = argv[1];
    if (what == L"link") return readLink(argv[2]);
    std::string title;
    for (const wchar_t* hex = argv[2]; hex[0] && hex[1]; hex += 2) {
        const wchar_t pair[3] = {hex[0], hex[1], 0};
        title += static_cast<char>(wcstol(pair, nullptr, 16));
    }
    std::wstring wide(title.size() + 1, L'\0');
    wide.resize(static_cast<std::size_t>(MultiByteToWideChar(
        CP_UTF8, 0, title.data(), static_cast<int>(title.size()), &wide[0], static_cast<int>(wide.size()))));
    HWND window = FindWindowW(nullptr, wide.c_str());
    if (!window) return 1;
    if (what == L"find") return 0;
    if (what == L"close") return PostMessageW(window, WM_CLOSE, 0, 0) ? 0 : 1;
    if (what == L"command" && argc >= 4) {
        return PostMessageW(window, WM_COMMAND, static_cast<WPARAM>(_wtoi(argv[3])), 0) ? 0 : 1;
    }
    return 2;
}
