// What the tests of the route of movies' loads in the WebView2 pane share
// (webview2_loads_test.cpp, webview2_load_bounds_test.cpp): the web servers
// on the loopback that tests/suites/win32.sh starts (load_servers.py, their
// ports in WGS_LOAD_SERVERS and what reached them in WGS_LOAD_LOG), the
// route's addresses, the emulator's folder that enables Flash, a fixture
// that fires requests at the view and waits for their answers, and what a
// served and a refused answer look like.
#pragma once

#include <gtest/gtest.h>
#include <windows.h>
// After windows.h, which it builds on.
#include <tlhelp32.h>

#include <cctype>
#include <cstdio>
#include <cstdlib>
#include <fstream>
#include <sstream>
#include <string>

#include "fake_install.h"
#include "fake_webview2.h"
#include "platform/win32/webview2_loads.h"
#include "platform/win32/webview2_runtime.h"
#include "platform/win32/win32_files.h"
#include "platform/win32/win32_text.h"
#include "platform_fixture.h"

namespace wgs::win32 {

struct Servers {
    int movie = 0, grant = 0, nopolicy = 0, other = 0;
    std::string log;
    bool known() const { return movie && grant && nopolicy && other && !log.empty(); }
    std::string at(int port, const std::string& path) const {
        return "http://127.0.0.1:" + std::to_string(port) + path;
    }
};

inline Servers servers() {
    Servers s;
    const char* ports = std::getenv("WGS_LOAD_SERVERS");
    const char* log = std::getenv("WGS_LOAD_LOG");
    if (ports) std::istringstream(ports) >> s.movie >> s.grant >> s.nopolicy >> s.other;
    if (log) s.log = log;
    return s;
}

inline std::string serverLog(const Servers& s) {
    std::ifstream in(s.log.c_str(), std::ios::binary);
    std::stringstream text;
    text << in.rdbuf();
    return text.str();
}

inline std::string escaped(const std::string& text) {
    std::string out;
    char hex[4];
    for (unsigned char c : text) {
        if (std::isalnum(c) || c == '.' || c == '-' || c == '_' || c == '~') {
            out += static_cast<char>(c);
        } else {
            std::snprintf(hex, sizeof hex, "%%%02X", c);
            out += hex;
        }
    }
    return out;
}

// The route's address for `target`, loaded by the movie at `movie`.
inline std::wstring route(const std::string& movie, const std::string& target) {
    return utf8ToWide(loadRoutePrefix() + escaped(movie) + "/" + target);
}

// The emulator's folder beside the test's exe, so that the pane enables Flash.
class EmulatorFolder {
public:
    EmulatorFolder() {
        const std::wstring exe = exePath();
        folder_ = exe.substr(0, exe.find_last_of(L'\\')) + L"\\ruffle";
        CreateDirectoryW(folder_.c_str(), nullptr);
        HANDLE file = CreateFileW((folder_ + L"\\ruffle.js").c_str(), GENERIC_WRITE, 0, nullptr,
                                  CREATE_ALWAYS, FILE_ATTRIBUTE_NORMAL, nullptr);
        if (file != INVALID_HANDLE_VALUE) CloseHandle(file);
    }
    ~EmulatorFolder() {
        DeleteFileW((folder_ + L"\\ruffle.js").c_str());
        RemoveDirectoryW(folder_.c_str());
    }

private:
    std::wstring folder_;
};

// The filters of the program's other hosts every view has beside the
// route's (webview2_emulator.h): the watchdog's reports, and the emulator's
// files where the runtime's filters take frames of other origins.
inline int filtersPerView(bool sourceKinds) {
    return 1 + (sourceKinds ? 2 : 1);
}

struct Answer {
    bool completed = false;
    FakeWebResourceAnswer raw{};
    std::string body() const { return std::string(raw.body, static_cast<std::size_t>(raw.bodyLength)); }
    std::wstring headers() const { return raw.headers; }
    bool has(const wchar_t* line) const { return headers().find(line) != std::wstring::npos; }
};

class WebView2LoadsTest : public PlatformFixture {
protected:
    void SetUp() override {
        PlatformFixture::SetUp();
        s = servers();
        ASSERT_TRUE(s.known()) << "WGS_LOAD_SERVERS and WGS_LOAD_LOG name the test's web servers "
                                  "(tests/suites/win32.sh starts them)";
        logBefore = serverLog(s).size();
        clearInstalls();
        ASSERT_TRUE(platform.initializeEngine());
    }
    void TearDown() override {
        PlatformFixture::TearDown();
        platform.shutdownEngine();
        clearInstalls();
    }
    template <typename F>
    F fake(const char* name) const {
        return reinterpret_cast<F>(reinterpret_cast<void*>(GetProcAddress(module, name)));
    }
    // Fires the request and runs the loop until the program has answered it.
    Answer request(const std::wstring& uri, const wchar_t* headers, const wchar_t* method = L"GET",
                   const std::string* body = nullptr) {
        Answer answer;
        const int id = fake<FakeFireWebResourceRequested>("fakeFireWebResourceRequested")(
            uri.c_str(), method, headers, body ? body->data() : nullptr,
            body ? static_cast<int>(body->size()) : 0);
        EXPECT_GT(id, 0) << "no filter of the view takes the route";
        if (id <= 0) return answer;
        auto read = fake<FakeWebResourceAnswerFunction>("fakeWebResourceAnswer");
        for (int i = 0; i < 3000 && !answer.completed; ++i) {
            answer.completed = read(id, &answer.raw) == 1;
            if (!answer.completed) {
                platform.pumpPending();
                Sleep(10);
            }
        }
        EXPECT_TRUE(answer.completed) << "the program never completed the request";
        return answer;
    }
    Servers s;
    std::size_t logBefore = 0;
    HMODULE module = nullptr;
};

// The Host header of the request for `path` the servers logged.
inline std::string hostOf(const std::string& log, const std::string& path) {
    std::istringstream lines(log);
    std::string line;
    const std::string key = "\"host\": \"";
    while (std::getline(lines, line)) {
        if (line.find("\"path\": \"" + path + "\"") == std::string::npos) continue;
        const std::size_t at = line.find(key);
        if (at == std::string::npos) return std::string();
        const std::size_t from = at + key.size();
        return line.substr(from, line.find('"', from) - from);
    }
    return std::string();
}

inline int threadsOfProcess() {
    HANDLE snapshot = CreateToolhelp32Snapshot(TH32CS_SNAPTHREAD, 0);
    if (snapshot == INVALID_HANDLE_VALUE) return 0;
    THREADENTRY32 entry{};
    entry.dwSize = sizeof entry;
    int count = 0;
    for (BOOL more = Thread32First(snapshot, &entry); more; more = Thread32Next(snapshot, &entry)) {
        if (entry.th32OwnerProcessID == GetCurrentProcessId()) ++count;
    }
    CloseHandle(snapshot);
    return count;
}

inline constexpr const wchar_t* kLoopbackPage =
    L"Origin: http://127.0.0.1:8000\nCookie: page=1\n"
    L"Authorization: Basic cGFnZTpzZWNyZXQ=\nX-Page: 1\nAccept: */*";
inline constexpr const wchar_t* kPublicPage = L"Origin: https://game.example\nAccept: */*";

// Served: the server's status and type, and its bytes, which begin with `begins`.
inline void expectServed(const Answer& a, int status, const std::string& begins, const wchar_t* type) {
    ASSERT_TRUE(a.completed);
    ASSERT_TRUE(a.raw.answered);
    EXPECT_EQ(a.raw.status, status);
    EXPECT_EQ(a.body().substr(0, begins.size()), begins);
    // Readable by the page as a public fetch is, never kept, never a document.
    EXPECT_TRUE(a.has(L"Access-Control-Allow-Origin: *")) << wideToUtf8(a.headers());
    EXPECT_TRUE(a.has(L"Cache-Control: no-store")) << wideToUtf8(a.headers());
    EXPECT_TRUE(a.has(L"Content-Security-Policy: sandbox")) << wideToUtf8(a.headers());
    EXPECT_TRUE(a.has(L"X-Content-Type-Options: nosniff")) << wideToUtf8(a.headers());
    EXPECT_TRUE(a.has((std::wstring(L"Content-Type: ") + type).c_str())) << wideToUtf8(a.headers());
}

// A refusal: an answer the page's CORS fetch cannot read, with nothing in
// it, and why in its reason phrase.
inline void expectRefused(const Answer& a, const char* why = "") {
    ASSERT_TRUE(a.completed);
    ASSERT_TRUE(a.raw.answered);
    EXPECT_EQ(a.raw.status, 403);
    EXPECT_NE(wideToUtf8(a.raw.reason).find(why), std::string::npos) << wideToUtf8(a.raw.reason);
    EXPECT_EQ(a.body(), "");
    EXPECT_FALSE(a.has(L"Access-Control-Allow-Origin")) << wideToUtf8(a.headers());
    EXPECT_TRUE(a.has(L"Content-Security-Policy: sandbox"));
}

}  // namespace wgs::win32
