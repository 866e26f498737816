// Prints the WebView2 pane's frame script (webview2_flash.h) as the program
// makes it, in UTF-8, for the test that runs it in a Chromium engine
// (flash_frame_test.js).
#include <fcntl.h>
#include <io.h>

#include <cstdio>
#include <string>

#include "platform/win32/webview2_flash.h"
#include "platform/win32/win32_text.h"

int main() {
    _setmode(_fileno(stdout), _O_BINARY);
    const std::string script = wgs::win32::wideToUtf8(wgs::win32::flashFrameScript());
    const bool written = std::fwrite(script.data(), 1, script.size(), stdout) == script.size();
    return written && std::fflush(stdout) == 0 ? 0 : 1;
}
