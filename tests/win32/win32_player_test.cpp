// The player's commands on Windows: fullscreen, the keys and the wheel that
// reach the program before the page, the whole page's zoom, mute and keeping
// the machine awake (the last two against fakes of the system services).
#include <gtest/gtest.h>
#include <windows.h>
// The declarations below build on windows.h.
#include <commctrl.h>
#include <docobj.h>
#include <exdispid.h>

#include <algorithm>
#include <string>
#include <vector>

#include "platform/win32/win32_browser.h"
#include "platform/win32/win32_keys.h"
#include "platform/win32/win32_power.h"
#include "platform_fixture.h"

namespace wgs::win32 {
namespace {

// GetWindowRect gives the whole frame, caption and borders included, in screen coordinates; the
// edges are turned into left, top, width and height, so a frame from 100 to 500 across becomes x
// 100, width 400. If the call fails, the zeroed RECT yields an empty Rect.
Rect screenRectOf(HWND window) {
    RECT r{};
    GetWindowRect(window, &r);
    return Rect{r.left, r.top, r.right - r.left, r.bottom - r.top};
}

// cbSize must be set before GetMonitorInfoW or the call fails. MONITOR_DEFAULTTONEAREST maps even
// an off-screen window to a monitor. rcMonitor is the whole monitor, taskbar included, which is
// what a fullscreen window is expected to cover.
Rect monitorOf(HWND window) {
    MONITORINFO info{};
    info.cbSize = sizeof info;
    GetMonitorInfoW(MonitorFromWindow(window, MONITOR_DEFAULTTONEAREST), &info);
    const RECT& r = info.rcMonitor;
    return Rect{r.left, r.top, r.right - r.left, r.bottom - r.top};
}

// The keys held for GetKeyState on this thread, as a keyboard would set them.
class HeldKeys {
public:
    // The thread's whole table is saved first so the destructor can put it back, then replaced by
    // an all-up table with only the asked keys down. The high bit 0x80 is what GetKeyState reads
    // as down, and both the generic and the left-hand codes are set so a check of either one sees
    // the key.
    HeldKeys(bool ctrl, bool shift) {
        GetKeyboardState(saved_);
        BYTE state[256] = {};
        if (ctrl) state[VK_CONTROL] = state[VK_LCONTROL] = 0x80;
        if (shift) state[VK_SHIFT] = state[VK_LSHIFT] = 0x80;
        SetKeyboardState(state);
    }
    // Copies are deleted so no two objects restore the saved table, possibly in the wrong order.
    ~HeldKeys() { SetKeyboardState(saved_); }
    HeldKeys(const HeldKeys&) = delete;
    HeldKeys& operator=(const HeldKeys&) = delete;

private:
    // One byte per virtual key, the size GetKeyboardState and SetKeyboardState require.
    BYTE saved_[256] = {};
};

// lParam carries the scan code in bits 16 to 23, taken from the current layout, so translation
// through the layout works as for a real key; the repeat count, the other flags and the target
// window are left zero.
MSG keyDown(WPARAM virtualKey) {
    MSG message{};
    message.message = WM_KEYDOWN;
    message.wParam = virtualKey;
    message.lParam = static_cast<LPARAM>(MapVirtualKeyW(static_cast<UINT>(virtualKey), MAPVK_VK_TO_VSC))
                     << 16;
    return message;
}

// Tests find the two items by the commands 1202 and 1205, through GetMenuStringW and GetMenuState,
// so changing either id means changing those lookups. Mute is child index 1, which the fullscreen
// test marks as checked.
std::vector<MenuNode> zoomMenu() {
    std::vector<MenuNode> bar(1);
    bar[0].text = "实用工具";
    MenuNode zoomIn;
    zoomIn.command = 1202;
    zoomIn.text = "放大网页";
    zoomIn.keyName = "Ctrl+=";
    MenuNode mute;
    mute.command = 1205;
    mute.text = "网页静音";
    mute.keyName = "Ctrl+M";
    bar[0].children = {zoomIn, mute};
    return bar;
}

// Every window procedure message of one window, for what reached it.
class MessageLog {
public:
    // The subclass is keyed by this procedure and the id 77, the same pair the destructor removes;
    // the object's address rides along as reference data, which is why copying is deleted.
    explicit MessageLog(HWND window) : window_(window) {
        SetWindowSubclass(window_, &MessageLog::proc, 77, reinterpret_cast<DWORD_PTR>(this));
    }
    ~MessageLog() { RemoveWindowSubclass(window_, &MessageLog::proc, 77); }
    MessageLog(const MessageLog&) = delete;
    MessageLog& operator=(const MessageLog&) = delete;
    // Counts every logged occurrence of one message with a linear scan; zero when it never
    // arrived.
    int count(UINT message) const {
        int n = 0;
        for (UINT m : messages_) n += m == message ? 1 : 0;
        return n;
    }

private:
    // Each message is logged and then passed on with DefSubclassProc, so the control behaves as
    // usual. Only messages that reach the window procedure are logged: one taken in the message
    // loop before dispatch counts zero, which is what the key and wheel tests check.
    static LRESULT CALLBACK proc(HWND window, UINT message, WPARAM wParam, LPARAM lParam, UINT_PTR,
                                 DWORD_PTR data) {
        reinterpret_cast<MessageLog*>(data)->messages_.push_back(message);
        return DefSubclassProc(window, message, wParam, lParam);
    }
    HWND window_;
    std::vector<UINT> messages_;
};

class PlayerTest : public PlatformFixture {
protected:
    // ASSERT_TRUE inside SetUp ends the test at once when the engine does not start.
    void SetUp() override {
        PlatformFixture::SetUp();
        ASSERT_TRUE(platform.initializeEngine());
    }
    void TearDown() override {
        // The observer is cleared first, so a callback that captured a test's locals, as the zoom
        // test's does, is not called after they are gone.
        WebControlPane::observeCommands(nullptr);
        PlatformFixture::TearDown();
        platform.shutdownEngine();
    }

    // The main window as the program makes it: a menu bar and a pane filling the client area.
    Handle makeGameWindow() {
        // The menu bar is set before the client size is read because it takes height from the
        // client area; the pane then covers exactly what remains.
        const Handle w = makeWindow("未设置名称   V1.3");
        platform.setMenuBar(w, zoomMenu());
        const Size client = platform.clientSize(w);
        pane = platform.createBrowser(w, Rect{0, 0, client.width, client.height}, BrowserSettings{});
        platform.showWindow(w, ShowCommand::Show);
        return w;
    }

    // Stays 0 until makeGameWindow runs; tests assert it is non-zero before using it.
    Handle pane = 0;
};

// ---- fullscreen

TEST_F(PlayerTest, FullscreenCoversTheMonitorAndLeavingPutsBackExactlyWhatWasThere) {
    const Handle w = makeGameWindow();
    ASSERT_NE(pane, 0u);
    HWND window = hwnd(w);
    // Everything is recorded before fullscreen so each value can be compared afterwards.
    const Rect frame = screenRectOf(window);
    const Size client = platform.clientSize(w);
    const LONG_PTR style = GetWindowLongPtrW(window, GWL_STYLE);
    const LONG_PTR exStyle = GetWindowLongPtrW(window, GWL_EXSTYLE);
    const Rect paneRect = platform.windowRect(pane);
    ASSERT_NE(GetMenu(window), nullptr);

    // Cleared so the counts at the end hold only events from the two fullscreen changes.
    sink.events.clear();
    platform.setFullscreen(w, true);
    EXPECT_TRUE(platform.isFullscreen(w));
    EXPECT_EQ(screenRectOf(window), monitorOf(window));
    // The caption and the sizing border must be gone, or the client area could not reach the
    // monitor's edges.
    EXPECT_EQ(GetWindowLongPtrW(window, GWL_STYLE) & (WS_CAPTION | WS_THICKFRAME), 0);
    EXPECT_EQ(GetMenu(window), nullptr);
    RECT inside{};
    GetClientRect(window, &inside);
    // A client rect the size of the monitor proves that no border or menu bar is left.
    EXPECT_EQ(inside.right, monitorOf(window).width);
    EXPECT_EQ(inside.bottom, monitorOf(window).height);
    EXPECT_EQ(screenRectOf(hwnd(pane)), monitorOf(window)) << "the pane fills the screen";
    // The program still sees the window it knows.
    EXPECT_EQ(platform.windowRect(w), frame);
    EXPECT_EQ(platform.clientSize(w), client);
    EXPECT_EQ(platform.windowRect(pane), paneRect);
    EXPECT_EQ(platform.showState(w), ShowState::Normal);

    // The menu bar changes meanwhile (a checked item) and shows only when fullscreen ends.
    std::vector<MenuNode> checked = zoomMenu();
    // Child index 1 is the mute item, command 1205.
    checked[0].children[1].checked = true;
    platform.setMenuBar(w, checked);
    // While fullscreen, the new bar is only held and not shown.
    EXPECT_EQ(GetMenu(window), nullptr);

    platform.setFullscreen(w, false);
    EXPECT_FALSE(platform.isFullscreen(w));
    EXPECT_EQ(screenRectOf(window), frame);
    EXPECT_EQ(GetWindowLongPtrW(window, GWL_STYLE), style);
    EXPECT_EQ(GetWindowLongPtrW(window, GWL_EXSTYLE), exStyle);
    ASSERT_NE(GetMenu(window), nullptr);
    // The check set while fullscreen is on the bar that comes back.
    EXPECT_TRUE(GetMenuState(GetSubMenu(GetMenu(window), 0), 1205, MF_BYCOMMAND) & MF_CHECKED);
    EXPECT_EQ(platform.clientSize(w), client);
    EXPECT_EQ(platform.windowRect(pane), paneRect);
    // The whole round trip raises no moved or resized event for the window or the pane.
    EXPECT_EQ(sink.count("moved", w), 0);
    EXPECT_EQ(sink.count("resized", w), 0);
    EXPECT_EQ(sink.count("resized", pane), 0);
}

// Something else shrinking a fullscreen window (a window manager under Wine
// answering late with the size from before, a change of the display) is
// undone, a few times only: a window manager that insists is not fought.
TEST_F(PlayerTest, AFullscreenWindowShrunkBySomethingElseCoversItsMonitorAgain) {
    const Handle w = makeGameWindow();
    HWND window = hwnd(w);
    platform.setFullscreen(w, true);
    ASSERT_EQ(screenRectOf(window), monitorOf(window));
    sink.events.clear();
    for (int round = 1; round <= 6; ++round) {
        SCOPED_TRACE(round);
        // 892 by 633 at the origin stands for any size other than the monitor's.
        SetWindowPos(window, nullptr, 0, 0, 892, 633, SWP_NOZORDER | SWP_NOACTIVATE);
        // Pending messages are handled so any correction runs before the check.
        platform.pumpPending();
        // Rounds 1 to 5 are undone; the sixth shrink stays.
        if (round <= 5) {
            EXPECT_EQ(screenRectOf(window), monitorOf(window));
        } else {
            EXPECT_EQ(screenRectOf(window), (Rect{0, 0, 892, 633})) << "fought for ever";
        }
    }
    EXPECT_EQ(sink.count("resized", w), 0) << "the program saw the screen's size as its own";
    platform.setFullscreen(w, false);
    // Leaving fullscreen gives back the frame from before it, not the shrunk 892 by 633.
    EXPECT_EQ(platform.windowRect(w), (Rect{50, 60, 400, 300}));
}

TEST_F(PlayerTest, AMaximizedWindowComesBackMaximized) {
    const Handle w = makeGameWindow();
    platform.showWindow(w, ShowCommand::ShowMaximized);
    ASSERT_EQ(platform.showState(w), ShowState::Maximized);
    const Rect maximized = screenRectOf(hwnd(w));
    const LONG_PTR style = GetWindowLongPtrW(hwnd(w), GWL_STYLE);
    sink.events.clear();

    platform.setFullscreen(w, true);
    EXPECT_EQ(screenRectOf(hwnd(w)), monitorOf(hwnd(w)));
    // The program is still told the window is maximized, with the maximized frame, while it covers
    // the monitor.
    EXPECT_EQ(platform.showState(w), ShowState::Maximized);
    EXPECT_EQ(platform.windowRect(w), maximized);
    platform.setFullscreen(w, false);
    // The maximized state itself comes back, not just its rectangle.
    EXPECT_TRUE(IsZoomed(hwnd(w)));
    EXPECT_EQ(GetWindowLongPtrW(hwnd(w), GWL_STYLE), style);
    EXPECT_EQ(screenRectOf(hwnd(w)), maximized);
    EXPECT_EQ(sink.count("moved", w), 0);
    EXPECT_EQ(sink.count("resized", w), 0);
    // Restored, it has its place from before it was ever maximized.
    platform.showWindow(w, ShowCommand::Restore);
    EXPECT_EQ(platform.windowRect(w), (Rect{50, 60, 400, 300}));
}

// Moves and resizes made while fullscreen reach the program as one event each and become the frame
// that leaving restores, while the screen stays covered.
TEST_F(PlayerTest, TheProgramMovesTheFrameItComesBackTo) {
    const Handle w = makeGameWindow();
    platform.setFullscreen(w, true);
    sink.events.clear();
    platform.moveWindow(w, 70, 80);
    platform.resizeWindow(w, 500, 400);
    EXPECT_EQ(sink.count("moved", w), 1);
    EXPECT_EQ(sink.count("resized", w), 1);
    EXPECT_EQ(platform.windowRect(w), (Rect{70, 80, 500, 400}));
    EXPECT_EQ(screenRectOf(hwnd(w)), monitorOf(hwnd(w))) << "still covering the screen";
    platform.setFullscreen(w, false);
    EXPECT_EQ(screenRectOf(hwnd(w)), (Rect{70, 80, 500, 400}));
}

TEST_F(PlayerTest, AWindowClosedWhileFullscreenTakesItsMenuBarAlong) {
    const Handle w = makeGameWindow();
    // The menu bar the window would show again, held aside meanwhile.
    HMENU held = GetMenu(hwnd(w));
    ASSERT_TRUE(IsMenu(held));
    platform.setFullscreen(w, true);
    // Detached from the window, the bar is still alive.
    EXPECT_TRUE(IsMenu(held));
    platform.destroyWindow(w);
    windows.clear();
    EXPECT_FALSE(IsWindow(hwnd(w)));
    // Destroying the window also destroys the bar held aside, though it was no longer attached.
    EXPECT_FALSE(IsMenu(held));
    // A destroyed window no longer counts as fullscreen.
    EXPECT_FALSE(platform.isFullscreen(w));
}

// ---- keys

TEST(Win32Keys, CtrlWithACharacterKeyReportsTheCharacterTyped) {
    // For each key: whether Shift is held, the character expected and whether Shift is still
    // expected in the report.
    struct Case {
        WPARAM vk;
        bool shift;
        std::uint32_t ch;
        bool shiftReported;
    };
    // Where Shift makes the character, as with plus, it is used up and reported as not held; a
    // letter reports the same capital with either and keeps its Shift.
    const Case cases[] = {
        {VK_OEM_PLUS, false, '=', false},  // Ctrl+=
        {VK_OEM_PLUS, true, '+', false},   // Ctrl+Shift+= is Ctrl++
        {VK_ADD, false, '+', false},       // the keypad's plus
        {VK_OEM_MINUS, false, '-', false}, {VK_SUBTRACT, false, '-', false},
        {'0', false, '0', false},          {VK_NUMPAD0, false, '0', false},
        {'M', false, 'M', false},          {'M', true, 'M', true},  // letters keep their Shift
    };
    for (const Case& c : cases) {
        // A fresh HeldKeys per case starts every case from the same state, and it is restored when
        // the case ends.
        HeldKeys keys(true, c.shift);
        const KeyStroke stroke = keyStrokeOf(keyDown(c.vk));
        EXPECT_EQ(stroke.key, Key::Char) << "virtual key " << c.vk;
        EXPECT_EQ(stroke.ch, c.ch) << "virtual key " << c.vk;
        EXPECT_TRUE(stroke.ctrl) << "virtual key " << c.vk;
        EXPECT_EQ(stroke.shift, c.shiftReported) << "virtual key " << c.vk;
    }
    // Without Ctrl, characters are typing, not keys of the program.
    HeldKeys none(false, false);
    EXPECT_EQ(keyStrokeOf(keyDown(VK_OEM_PLUS)).key, Key::None);
    EXPECT_EQ(keyStrokeOf(keyDown('M')).key, Key::None);
    // F11 and Escape are program keys even without Ctrl.
    EXPECT_EQ(keyStrokeOf(keyDown(VK_F11)).key, Key::F11);
    EXPECT_EQ(keyStrokeOf(keyDown(VK_ESCAPE)).key, Key::Escape);
}

TEST(Win32Keys, WheelDeltasMakeWholeNotches) {
    struct Step {
        int delta;
        unsigned modifiers;
        int notches;
    };
    // Each run gets a new WheelNotches, so remainders never carry between runs. In the second, 60
    // plus 60 reaches 120 for one notch and the 30 after it stays below one. In the third, the
    // first -60 drops the +60 and starts again, so only the second -60 reaches -120. In the
    // fourth, the Ctrl change likewise drops the first 60.
    const std::vector<std::vector<Step>> runs = {
        {{120, 0, 1}, {-120, 0, -1}, {240, 0, 2}},
        {{60, 0, 0}, {60, 0, 1}, {30, 0, 0}},                    // a fine wheel adds up
        {{60, 0, 0}, {-60, 0, 0}, {-60, 0, -1}},                 // a turn back starts again
        {{60, 0, 0}, {60, MK_CONTROL, 0}, {60, MK_CONTROL, 1}},  // so does Ctrl
    };
    for (const auto& run : runs) {
        WheelNotches wheel;
        for (const Step& step : run) EXPECT_EQ(wheel.add(step.delta, step.modifiers), step.notches);
    }
}

TEST_F(PlayerTest, MenuItemsShowTheirKeysAfterATab) {
    const Handle w = makeWindow();
    platform.setMenuBar(w, zoomMenu());
    HMENU drop = GetSubMenu(GetMenu(hwnd(w)), 0);
    // 64 wide characters hold the label, the tab and the key name with room to spare.
    wchar_t text[64] = {};
    GetMenuStringW(drop, 1202, text, 64, MF_BYCOMMAND);
    EXPECT_STREQ(text, L"放大网页\tCtrl+=");
    GetMenuStringW(drop, 1205, text, 64, MF_BYCOMMAND);
    EXPECT_STREQ(text, L"网页静音\tCtrl+M");
}

TEST_F(PlayerTest, CtrlKeysReachTheProgramBeforeTheFocusedControl) {
    const Handle w = makeWindow();
    ControlStyle edit;
    edit.type = ControlType::EditBox;
    edit.rect = Rect{10, 10, 120, 20};
    const Handle box = platform.createControl(w, edit);
    MessageLog log(hwnd(box));
    // The sink answers that it took each key, so nothing should go on to the control.
    sink.consumeKeys = true;
    {
        // Ctrl and Shift stay held only until the key is seen, so the key is read with them down
        // and the table is restored right after.
        HeldKeys keys(true, true);
        // lParam 0 gives no scan code; the result must follow from the virtual key and the held
        // keys alone.
        PostMessageW(hwnd(box), WM_KEYDOWN, VK_OEM_PLUS, 0);
        ASSERT_TRUE(pumpUntil([&] { return !sink.keys.empty(); }));
    }
    EXPECT_EQ(sink.keys.back().key, Key::Char);
    EXPECT_EQ(sink.keys.back().ch, static_cast<std::uint32_t>('+'));
    EXPECT_TRUE(sink.keys.back().ctrl);
    EXPECT_FALSE(sink.keys.back().shift);
    EXPECT_EQ(log.count(WM_KEYDOWN), 0) << "a key the program took does not reach the control";
}

TEST_F(PlayerTest, TheWheelReachesTheProgramFirstAndGoesOnOnlyWhenLeft) {
    const Handle w = makeWindow();
    ControlStyle edit;
    edit.type = ControlType::EditBox;
    edit.rect = Rect{10, 10, 120, 20};
    const Handle box = platform.createControl(w, edit);
    MessageLog log(hwnd(box));
    // The delta goes into the high word as a signed short, the held keys into the low word, and
    // the point into lParam.
    auto wheel = [&](int delta, WORD keys) {
        // Posted to this thread's own window: the loop has it at once.
        PostMessageW(hwnd(box), WM_MOUSEWHEEL, MAKEWPARAM(keys, static_cast<WORD>(static_cast<short>(delta))),
                     MAKELPARAM(20, 20));
        platform.pumpPending();
    };

    sink.consumeKeys = true;
    wheel(WHEEL_DELTA, MK_CONTROL);
    ASSERT_EQ(sink.keys.size(), 1u);
    EXPECT_EQ(sink.keys[0].key, Key::WheelUp);
    EXPECT_TRUE(sink.keys[0].ctrl);
    // The event is recorded against the top window w, not the edit box the message was posted to.
    EXPECT_EQ(sink.count("key " + std::to_string(static_cast<int>(Key::WheelUp)), w), 1);
    wheel(-WHEEL_DELTA, MK_CONTROL);
    ASSERT_EQ(sink.keys.size(), 2u);
    EXPECT_EQ(sink.keys[1].key, Key::WheelDown);
    EXPECT_EQ(log.count(WM_MOUSEWHEEL), 0) << "the program took both notches";

    // Half notches: the first goes where the last whole one went, the second completes one.
    wheel(-WHEEL_DELTA / 2, MK_CONTROL);
    // -60 is less than a notch: no key is reported, and it still does not reach the control.
    EXPECT_EQ(sink.keys.size(), 2u);
    EXPECT_EQ(log.count(WM_MOUSEWHEEL), 0);
    // The second -60 makes -120 in all, one notch down.
    wheel(-WHEEL_DELTA / 2, MK_CONTROL);
    EXPECT_EQ(sink.keys.size(), 3u);

    // A wheel the program leaves alone scrolls the control as before.
    sink.consumeKeys = false;
    // Reported to the program as a key again, but since it is not taken it goes on to the control
    // as well.
    wheel(WHEEL_DELTA, 0);
    EXPECT_EQ(sink.keys.size(), 4u);
    EXPECT_FALSE(sink.keys.back().ctrl);
    EXPECT_EQ(log.count(WM_MOUSEWHEEL), 1);
}

TEST_F(PlayerTest, CtrlWithTheWheelOverThePageReachesTheProgramFirst) {
    makeGameWindow();
    ASSERT_NE(pane, 0u);
    platform.activateWindow(windows[0]);
    platform.setFocus(pane);
    HWND focus = GetFocus();
    // The focus may be the pane itself or a window inside it.
    ASSERT_TRUE(focus == hwnd(pane) || IsChild(hwnd(pane), focus));
    MessageLog log(focus);
    sink.consumeKeys = true;
    PostMessageW(focus, WM_MOUSEWHEEL, MAKEWPARAM(MK_CONTROL, WHEEL_DELTA), MAKELPARAM(30, 30));
    ASSERT_TRUE(pumpUntil([&] { return !sink.keys.empty(); }));
    EXPECT_EQ(sink.keys.back().key, Key::WheelUp);
    EXPECT_TRUE(sink.keys.back().ctrl);
    // Pumped again so that any forwarding would have happened before counting.
    platform.pumpPending();
    EXPECT_EQ(log.count(WM_MOUSEWHEEL), 0);
}

// ---- zoom and mute

struct Command {
    // The command id, the argument's variant type and its 32-bit value; 0 when there is no
    // argument.
    DWORD id;
    VARTYPE type;
    long value;
};

TEST_F(PlayerTest, ZoomIsTheOpticalZoomCommandBesideTheTextSize) {
    std::vector<Command> sent;
    // Every command the pane sends is recorded; a null argument is stored as VT_EMPTY and 0.
    WebControlPane::observeCommands([&](DWORD id, const VARIANT* argument, HRESULT) {
        sent.push_back(Command{id, argument ? V_VT(argument) : static_cast<VARTYPE>(VT_EMPTY),
                               argument ? V_I4(argument) : 0});
    });
    const Handle w = makeGameWindow();
    ASSERT_NE(pane, 0u);
    ASSERT_EQ(sent.size(), 1u);
    EXPECT_EQ(sent[0].id, static_cast<DWORD>(OLECMDID_ZOOM));  // the text size level, 2 (medium)
    EXPECT_EQ(sent[0].type, VT_I4);
    EXPECT_EQ(sent[0].value, 2);
    // The zoom starts at 100 without the command 63 being sent.
    EXPECT_EQ(platform.browserZoom(pane), 100);

    platform.browserSetZoom(pane, 125);
    ASSERT_EQ(sent.size(), 2u);
    // The command is compared as the raw number 63.
    EXPECT_EQ(sent[1].id, 63u);
    EXPECT_EQ(sent[1].type, VT_I4);
    EXPECT_EQ(sent[1].value, 125);
    EXPECT_EQ(platform.browserZoom(pane), 125);

    // Each new page of the pane gets it again; a frame's page does not.
    WebControlPane* browser = WebControlPane::fromWindow(hwnd(pane));
    ASSERT_NE(browser, nullptr);
    ASSERT_NE(browser->eventSink(), nullptr) << "the pane listens to the control's events";
    // DISPPARAMS lists arguments in reverse, so arguments[1], the object that navigated, is the
    // event's first parameter and the address its second. The caller owns the BSTR and frees it
    // after Invoke.
    auto navigated = [&](IDispatch* frame) {
        VARIANT arguments[2];
        VariantInit(&arguments[0]);
        arguments[0].vt = VT_BSTR;
        arguments[0].bstrVal = SysAllocString(L"http://game.example/");
        VariantInit(&arguments[1]);
        arguments[1].vt = VT_DISPATCH;
        arguments[1].pdispVal = frame;
        DISPPARAMS parameters{arguments, nullptr, 2, 0};
        browser->eventSink()->Invoke(DISPID_NAVIGATECOMPLETE2, IID_NULL, 0, DISPATCH_METHOD, &parameters,
                                     nullptr, nullptr, nullptr);
        SysFreeString(arguments[0].bstrVal);
    };
    // The pane's own dispatch counts as the top page, so the zoom of 125 is sent again.
    navigated(browser->dispatch());
    ASSERT_EQ(sent.size(), 3u);
    EXPECT_EQ(sent[2].id, 63u);
    EXPECT_EQ(sent[2].value, 125);
    // The event sink is a different object, so it stands for a frame and nothing is sent.
    navigated(browser->eventSink());  // any other object is a frame
    EXPECT_EQ(sent.size(), 3u);
    (void)w;
}

TEST_F(PlayerTest, MuteSilencesTheProcessSessionOnTheDefaultOutput) {
    makeGameWindow();
    ASSERT_NE(pane, 0u);
    // The record of the fake system services this test reads its calls from.
    ServiceRecord& record = serviceRecord();
    record.audioCalls.clear();
    platform.browserSetMuted(pane, true);
    // The calls run in order from the device enumerator to the default console render endpoint,
    // its session manager and this process's own volume, and end with the mute itself.
    EXPECT_EQ(record.audioCalls,
              (std::vector<std::string>{"create", "endpoint render console", "activate sessions",
                                        "volume default own", "mute"}));
    EXPECT_TRUE(record.sessionMuted);
    EXPECT_TRUE(platform.browserMuted(pane));
    EXPECT_EQ(record.liveAudioObjects, 0) << "every object of the chain is given back";

    // The volume mixer lets it sound again: the pane says so.
    record.sessionMuted = false;
    // The muted state is read back from the session, not from what was last asked.
    EXPECT_FALSE(platform.browserMuted(pane));
    platform.browserSetMuted(pane, false);
    // Unmuting goes through the same chain and ends with unmute.
    EXPECT_EQ(record.audioCalls.back(), "unmute");
    EXPECT_EQ(record.liveAudioObjects, 0);
}

TEST_F(PlayerTest, WithoutAnOutputDeviceMuteIsWhatWasAskedFor) {
    makeGameWindow();
    ServiceRecord& record = serviceRecord();
    // With no output device the chain cannot be built, yet the pane still reports what was asked.
    record.haveDevice = false;
    platform.browserSetMuted(pane, true);
    EXPECT_TRUE(platform.browserMuted(pane));
    platform.browserSetMuted(pane, false);
    EXPECT_FALSE(platform.browserMuted(pane));
    EXPECT_EQ(std::count(record.audioCalls.begin(), record.audioCalls.end(), std::string("mute")), 0);
    EXPECT_EQ(record.liveAudioObjects, 0);
}

// ---- keeping awake

TEST_F(PlayerTest, KeepAwakeHoldsTheSystemOnThisThreadWithTheReason) {
    ServiceRecord& record = serviceRecord();
    // The reason is passed as narrow text and recorded wide.
    platform.keepAwake("定时关机 23:30");
    ASSERT_EQ(record.executionStates.size(), 1u);
    // ES_CONTINUOUS keeps the state until it is changed again, and the state belongs to the thread
    // that set it, hence the check on the thread id.
    EXPECT_EQ(record.executionStates[0], static_cast<EXECUTION_STATE>(ES_CONTINUOUS | ES_SYSTEM_REQUIRED));
    EXPECT_EQ(record.executionThreads[0], GetCurrentThreadId());
    ASSERT_EQ(record.requestReasons.size(), 1u);
    EXPECT_EQ(record.requestReasons[0], L"定时关机 23:30");
    EXPECT_EQ(record.requestTypes, (std::vector<POWER_REQUEST_TYPE>{PowerRequestSystemRequired}));
    // Nothing is closed while the first request is the only one.
    EXPECT_TRUE(record.requestsClosed.empty());

    // A later reason replaces the first: the new request holds before the old one goes.
    platform.keepAwake("定时关机 7:05");
    ASSERT_EQ(record.requestReasons.size(), 2u);
    EXPECT_EQ(record.requestReasons[1], L"定时关机 7:05");
    ASSERT_EQ(record.requestsClosed.size(), 1u);
    // The one closed is the first request's handle; the second stays open.
    EXPECT_EQ(record.requestsClosed[0], reinterpret_cast<HANDLE>(static_cast<INT_PTR>(0x101)));
}

TEST(Win32KeepAwake, WithoutPowerRequestsTheExecutionStateAloneHolds) {
    // A plain TEST has no fixture, so the record is reset here.
    resetServiceRecord();
    // A copy of the fake table with both power request functions removed.
    PowerFunctions f = fakeServices().power;
    f.powerCreateRequest = nullptr;  // a system before Windows 7
    f.powerSetRequest = nullptr;
    KeepAwake awake(f);
    // hold still succeeds with the execution state alone, and no power request is made.
    EXPECT_TRUE(awake.hold(L"x"));
    EXPECT_EQ(serviceRecord().executionStates.size(), 1u);
    EXPECT_TRUE(serviceRecord().requestReasons.empty());
}

// The program's table points at the system's own exports. Compared by
// address only: nothing here may ever call them.
TEST(Win32KeepAwake, TheTableHoldsTheSystemFunctions) {
    const PowerFunctions f = PowerFunctions::system();
    // kernel32 is always loaded in a process, so no LoadLibrary is needed.
    HMODULE kernel = GetModuleHandleW(L"kernel32.dll");
    // GetProcAddress returns null for a name not exported, so a missing function compares equal
    // only to a null entry.
    auto exported = [&](const char* name) { return reinterpret_cast<void*>(GetProcAddress(kernel, name)); };
    EXPECT_EQ(reinterpret_cast<void*>(f.setThreadExecutionState), exported("SetThreadExecutionState"));
    EXPECT_EQ(reinterpret_cast<void*>(f.powerCreateRequest), exported("PowerCreateRequest"));
    EXPECT_EQ(reinterpret_cast<void*>(f.powerSetRequest), exported("PowerSetRequest"));
}

}  // namespace
}  // namespace wgs::win32
