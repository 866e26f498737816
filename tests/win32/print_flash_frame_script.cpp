// Prints the WebView2 pane's frame script (webview2_flash.h) as the program
// makes it, in UTF-8, for the test that runs it in a Chromium engine
// (flash_frame_test.js):
//   print_flash_frame_script.exe [FONT_FILE FAMILY]
//   print_flash_frame_script.exe --bridge URL [PAIRS]
// with the device font FONT_FILE of the family FAMILY served, or none; or
// with the view's address URL on the socket bridge and its granted PAIRS
// ("host port;host port").
#include <fcntl.h>
#include <io.h>

#include <cstdio>
#include <string>

#include "platform/win32/webview2_flash.h"
#include "platform/win32/win32_text.h"

int main(int argc, char** argv) {
    _setmode(_fileno(stdout), _O_BINARY);
    wgs::win32::FlashFont font;
    std::string bridge, pairs;
    if (argc >= 3 && std::string(argv[1]) == "--bridge") {
        bridge = argv[2];
        if (argc > 3) pairs = argv[3];
    } else if (argc == 3) {
        font.folder = L"fonts";
        font.file = wgs::win32::utf8ToWide(argv[1]);
        font.family = argv[2];
    }
    const std::string script = wgs::win32::wideToUtf8(wgs::win32::flashFrameScript(font, bridge, pairs));
    const bool written = std::fwrite(script.data(), 1, script.size(), stdout) == script.size();
    return written && std::fflush(stdout) == 0 ? 0 : 1;
}
