// What the tests of the Windows backend share: a sink that records every
// event the platform reports, and a fixture with a platform on the thread's
// desktop (its power and audio services fakes) and the windows a test made.
#pragma once

#include <gtest/gtest.h>
#include <windows.h>

#include <string>
#include <vector>

#include "fake_services.h"
#include "platform/win32/win32_platform.h"

namespace wgs::win32 {

// Records every event, in order, as one line each.
class RecordingSink : public PlatformEvents {
public:
    std::vector<std::string> events;
    bool consumeKeys = false;
    std::uint32_t refusedChar = 0;
    std::vector<KeyStroke> keys;

    void onCloseRequested(Handle w) override { add("close", w); }
    bool onQueryEndSession(Handle w) override {
        add("queryEnd", w);
        return true;
    }
    void onMoved(Handle w) override { add("moved", w); }
    void onResized(Handle w) override { add("resized", w); }
    void onActivated(Handle w) override { add("activated", w); }
    void onMenuCommand(Handle w, int command) override { add("menu " + std::to_string(command), w); }
    void onTimer(Handle t) override { add("timer", t); }
    void onClicked(Handle c) override { add("clicked", c); }
    void onTextChanged(Handle c) override { add("textChanged", c); }
    bool onAcceptChar(Handle c, std::uint32_t codePoint) override {
        add("char " + std::to_string(codePoint), c);
        return codePoint != refusedChar;
    }
    void onFocusGained(Handle c) override { add("focusGained", c); }
    void onFocusLost(Handle c) override { add("focusLost", c); }
    bool onKey(Handle w, const KeyStroke& key) override {
        keys.push_back(key);
        add("key " + std::to_string(static_cast<int>(key.key)), w);
        return consumeKeys;
    }

    int count(const std::string& what, Handle h) const {
        int n = 0;
        for (const auto& e : events) n += e == line(what, h) ? 1 : 0;
        return n;
    }
    static std::string line(const std::string& what, Handle h) { return what + " @" + std::to_string(h); }

private:
    void add(const std::string& what, Handle h) { events.push_back(line(what, h)); }
};

class PlatformFixture : public ::testing::Test {
protected:
    void SetUp() override {
        resetServiceRecord();
        platform.setEventSink(&sink);
    }
    void TearDown() override {
        for (Handle w : windows) platform.destroyWindow(w);
        platform.pumpPending();
        platform.setEventSink(nullptr);
    }

    Handle makeWindow(const std::string& caption = "测试窗口") {
        TopLevelStyle style;
        style.caption = caption;
        style.minimizeButton = true;
        style.outer = Rect{50, 60, 400, 300};
        const Handle w = platform.createTopLevel(style);
        if (w) windows.push_back(w);
        return w;
    }

    // Runs the loop until `done` holds or about two seconds have passed.
    template <typename Done>
    bool pumpUntil(Done done) {
        for (int i = 0; i < 200 && !done(); ++i) {
            platform.pumpPending();
            if (!done()) Sleep(10);
        }
        return done();
    }

    static HWND hwnd(Handle h) { return reinterpret_cast<HWND>(static_cast<std::uintptr_t>(h)); }

    Win32Platform platform{GetModuleHandleW(nullptr), fakeServices()};
    RecordingSink sink;
    std::vector<Handle> windows;
};

}  // namespace wgs::win32
