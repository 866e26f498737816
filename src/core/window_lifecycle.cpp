/*
 * Turns stored window descriptions into live platform windows and later removes them. loadWindow
 * builds the top-level window, its controls and its menu bar while event delivery is suspended. It
 * then raises the created, position and size events and shows the window. For a modal load it also
 * disables the other taskbar windows and runs a nested loop until the window is gone.
 * destroyWindow only marks a window and posts a request; finishDestruction later restores what a
 * modal load disabled, raises will-be-destroyed and tears the window down. Handlers may remove or
 * reload a window during any raise, so each later step first checks the window's generation.
 */
#include <algorithm>
#include <memory>
#include <string>
#include <utility>

#include "core/window_model_internal.h"

namespace wgs {

namespace {

// Builds the text shown beside a menu item for its hotkey: modifiers in Ctrl, Shift, Alt order,
// then the key. For example, Ctrl with F3 gives "Ctrl+F3". A key other than a function key, Ins,
// Del or Char adds only the modifier prefixes.
std::string keyName(const KeyStroke& k) {
    std::string name;
    if (k.ctrl) name += "Ctrl+";
    if (k.shift) name += "Shift+";
    if (k.alt) name += "Alt+";
    if (k.key >= Key::F1 && k.key <= Key::F12) {
        // Assumes F1..F12 are consecutive in Key, so F1 gives 1 and F12 gives 12.
        name += "F" + std::to_string(static_cast<int>(k.key) - static_cast<int>(Key::F1) + 1);
    } else if (k.key == Key::Insert) {
        name += "Ins";
    } else if (k.key == Key::Delete) {
        name += "Del";
    } else if (k.key == Key::Char) {
        name += static_cast<char>(k.ch);
    }
    return name;
}

}  // namespace

// Creates the owner at most once; later calls return at once. build attaches modal windows and
// windows without a taskbar button to it, and discardAll destroys it.
void WindowManager::createModalOwner() {
    if (modalOwner_) return;
    TopLevelStyle style;
    style.border = Border::None;
    style.controlBox = false;
    style.toolWindow = true;
    style.outer = Rect{0, 0, 0, 0};
    modalOwner_ = platform_.createTopLevel(style);
}

bool WindowManager::loadWindow(int window, int parentWindow, bool modal) {
    // A loaded window that is not marked is only brought forward: restored if minimized, otherwise
    // activated. No events are raised and no new load happens.
    if (LiveWindow* existing = live(window)) {
        if (!existing->marked) {
            if (platform_.showState(existing->handle) == ShowState::Minimized) {
                platform_.showWindow(existing->handle, ShowCommand::Restore);
            } else {
                platform_.activateWindow(existing->handle);
            }
            return true;
        }
        // A marked window whose posted request has not run yet is finished now, so its
        // will-be-destroyed event comes before the new load. The posted request later sees a
        // different generation and does nothing.
        finishDestruction(window);
    }
    auto described = descriptions_.find(window);
    // An unknown number returns false before anything is created.
    if (described == descriptions_.end()) return false;

    // Pending messages are handled first. The suspension keeps deliveryOn() false until the build
    // is done.
    platform_.pumpPending();
    ++suspension_;
    auto w = std::make_unique<LiveWindow>();
    w->desc = described->second;
    // One counter serves every load, so reloading the same number gets a new generation. Stale
    // checks and posted requests use it to tell the old window from the new one.
    static std::uint64_t generations = 0;
    w->generation = ++generations;
    LiveWindow& lw = *w;
    // The entry is stored before building so that live() finds it during build. lw stays valid
    // because the map holds a unique_ptr, whose pointee never moves.
    loaded_[window] = std::move(w);
    const bool built = build(lw, parentWindow, modal);
    if (!built) {
        // tearDown releases whatever build had created before the failure; then the entry is
        // erased and the suspension undone.
        tearDown(lw);
        loaded_.erase(window);
        --suspension_;
        return false;
    }
    // Messages produced by creation are drained while delivery is still suspended, so they never
    // reach handlers.
    platform_.pumpPending();
    --suspension_;

    const std::uint64_t generation = lw.generation;
    // Holds only while this very load is still live; it turns false once the entry is erased or
    // replaced by a newer load. lw must not be touched after it turns false.
    auto stillThere = [&] {
        LiveWindow* again = live(window);
        return again && again->generation == generation;
    };
    // Created comes first, then position changed and size changed, each skipped if an earlier
    // handler has taken the window away.
    raise(lw.desc.self, event::kCreated);
    if (stillThere()) raise(lw.desc.self, event::kPositionChanged);
    if (stillThere()) raise(lw.desc.self, event::kSizeChanged);
    // A load whose window was removed by its own handlers still counts as successful.
    if (!stillThere()) return true;

    // Windows described as invisible stay hidden. Centered and AsDescribed both use a plain Show,
    // because build has already placed a centered window.
    if (lw.desc.self.visible) {
        switch (lw.desc.settings.startPosition) {
            case StartPosition::Minimized:
                platform_.showWindow(lw.handle, ShowCommand::ShowMinimized);
                break;
            case StartPosition::Maximized:
                platform_.showWindow(lw.handle, ShowCommand::ShowMaximized);
                break;
            default:
                platform_.showWindow(lw.handle, ShowCommand::Show);
                break;
        }
        // Focus goes to the first control only when no control holds it yet.
        if (stillThere() && !platform_.focusedControl()) focusFirst(lw);
    }
    if (!modal || !stillThere()) return true;

    lw.modal = true;
    // The previous value is restored after the nested loop, so nested modal loads unwind
    // correctly.
    const int previousModal = modalWindow_;
    modalWindow_ = window;
    // Disables each other loaded window that has a taskbar button and is not modal itself,
    // recording whether it was enabled. finishDestruction restores exactly those states, so a
    // window that was already disabled stays disabled.
    for (auto& [number, other] : loaded_) {
        if (number == window || !other->desc.settings.showInTaskbar) continue;
        if (other->modal) continue;
        const bool wasEnabled = platform_.isWindowEnabled(other->handle);
        lw.disabledForModal.emplace_back(number, wasEnabled);
        platform_.enableWindow(other->handle, false);
    }
    // Blocks until this window is gone or the quit has come; lw is not used afterwards.
    host_.runNestedLoop([&] { return !stillThere(); });
    modalWindow_ = previousModal;
    return true;
}

// Creates the top-level window, then the controls in description order, each remembering its
// index. It returns false at the first failed creation and leaves what was already made for the
// caller's tearDown.
bool WindowManager::build(LiveWindow& w, int parentWindow, bool modal) {
    const WindowSettings& s = w.desc.settings;
    TopLevelStyle style;
    style.caption = s.caption;
    style.border = s.border;
    style.controlBox = s.controlBox;
    style.minimizeButton = s.minimizeButton;
    style.maximizeButton = s.maximizeButton;
    style.movable = s.movable;
    style.topmost = s.alwaysOnTop;
    style.background = s.background;
    style.outer = w.desc.self.rect;
    if (s.startPosition == StartPosition::Centered) {
        const Rect screen = platform_.primaryScreen();
        // Centering replaces only left and top. Example: a screen at 0 that is 1920 wide and a
        // window 800 wide give left = (1920 − 800) / 2 = 560.
        style.outer.left = screen.left + (screen.width - style.outer.width) / 2;
        style.outer.top = screen.top + (screen.height - style.outer.height) / 2;
    }
    // The owner is the modal owner for a modal load. Otherwise it is a loaded parent, or the modal
    // owner when the window has no taskbar button; if none applies there is no owner. A parent
    // number that is not loaded is ignored.
    if (modal) {
        style.owner = modalOwner_;
    } else if (parentWindow && live(parentWindow)) {
        style.owner = live(parentWindow)->handle;
    } else if (!s.showInTaskbar) {
        style.owner = modalOwner_;
    }
    w.caption = s.caption;
    w.handle = platform_.createTopLevel(style);
    if (!w.handle) return false;
    buildMenu(w);

    w.controls.reserve(w.desc.controls.size());
    for (std::size_t i = 0; i < w.desc.controls.size(); ++i) {
        LiveControl c;
        c.desc = w.desc.controls[i];
        c.index = i;
        const ControlDescription& d = c.desc;
        switch (d.kind) {
            case ControlKind::Timer:
                // A period of 0 or less starts no timer. A timer control never gets a platform
                // window handle.
                if (d.settings.periodMs > 0) c.timer = platform_.startTimer(w.handle, d.settings.periodMs);
                break;
            case ControlKind::WebBrowser: {
                auto kind = kinds_.find(d.kind);
                // A web browser needs registered ops; if they are missing or null, the whole load
                // fails.
                if (kind == kinds_.end() || !kind->second) return false;
                c.handle = kind->second->create(platform_, w.handle, d);
                if (!c.handle) return false;
                break;
            }
            case ControlKind::EditBox:
            case ControlKind::Label:
            case ControlKind::Button: {
                ControlStyle cs;
                cs.type = d.kind == ControlKind::EditBox ? ControlType::EditBox
                          : d.kind == ControlKind::Label ? ControlType::Label
                                                         : ControlType::Button;
                cs.rect = d.rect;
                // Controls are created hidden and shown together after the loop, once every
                // control exists.
                cs.visible = false;
                cs.disabled = d.disabled;
                cs.tabStop = d.tabStop;
                if (d.settings.hasText) {
                    cs.text = d.settings.text;
                } else if (d.kind == ControlKind::Label) {
                    // When the description has no text, labels and buttons get the kind's default
                    // caption and edit boxes start empty.
                    cs.text = "标签";
                } else if (d.kind == ControlKind::Button) {
                    cs.text = "按钮";
                }
                // This stored caption is what readProperty returns for labels and buttons.
                c.caption = cs.text;
                cs.hAlign = d.settings.hAlign;
                cs.vAlign = d.settings.vAlign;
                cs.wordWrap = d.settings.wordWrap;
                cs.defaultButton = d.settings.defaultButton;
                c.handle = platform_.createControl(w.handle, cs);
                if (!c.handle) return false;
                break;
            }
            case ControlKind::Window:
                break;
        }
        w.controls.push_back(std::move(c));
    }
    for (auto& c : w.controls) {
        // Web browser panes are not shown here; their visibility is left to their ops.
        if (c.handle && c.desc.visible && c.desc.kind != ControlKind::WebBrowser) {
            platform_.showControl(c.handle, true);
        }
    }
    return true;
}

// Turns the flat, level-numbered item list into the nested tree that setMenuBar takes. An item
// followed by a deeper item is a title: it gets children and no command. Example: levels 0, 1, 1,
// 0 give one title with two leaves, followed by a top-level leaf.
void WindowManager::buildMenu(LiveWindow& w) {
    const auto& items = w.desc.menu;
    if (items.empty()) return;
    std::vector<MenuNode> bar;
    // Parents by level while walking the flat list.
    std::vector<std::vector<MenuNode>*> stack{&bar};
    std::size_t i = 0;
    while (i < items.size()) {
        const MenuItemDescription& item = items[i];
        const bool hasChildren = i + 1 < items.size() && items[i + 1].level > item.level;
        if (item.hidden) {
            // A hidden title takes its items with it.
            std::size_t j = i + 1;
            while (j < items.size() && items[j].level > item.level) ++j;
            i = j;
            continue;
        }
        // Negative levels count as 0. Popping stops when the stack's top is the list for this
        // depth. A level deeper than the open titles allow lands in the deepest open list.
        const std::size_t depth = static_cast<std::size_t>(std::max(0, item.level));
        while (stack.size() > depth + 1) stack.pop_back();
        std::vector<MenuNode>& into = *stack.back();
        MenuNode node;
        node.text = item.text;
        node.separator = item.text == "-";
        node.grayed = item.disabled;
        node.checked = item.checked;
        if (item.hotkey.key != Key::None) node.keyName = keyName(item.hotkey);
        // Only leaves that are not separators carry a command, and that command is the item's
        // number.
        if (!hasChildren && !node.separator) node.command = item.number;
        into.push_back(std::move(node));
        // Stack pointers stay valid: a list gets a new node only after every deeper pointer, which
        // could point into its nodes, has been popped.
        if (hasChildren) stack.push_back(&into.back().children);
        ++i;
    }
    platform_.setMenuBar(w.handle, bar);
}

// An unknown window is fatal, and a second call while the window is marked does nothing. The
// posted request acts only if the same load is still live and still marked.
void WindowManager::destroyWindow(int window) {
    LiveWindow* w = live(window);
    if (!w) fail(kNoSuchWindowMessage);
    if (w->marked) return;
    w->marked = true;
    const std::uint64_t generation = w->generation;
    platform_.post([this, window, generation] {
        LiveWindow* again = live(window);
        if (again && again->generation == generation && again->marked) finishDestruction(window);
    });
}

void WindowManager::finishDestruction(int window) {
    LiveWindow* w = live(window);
    if (!w) return;
    // Cleared before the event, so during will-be-destroyed handlers the window counts as loaded
    // and unmarked.
    w->marked = false;
    // Windows unloaded since the modal load are skipped.
    for (auto& [number, wasEnabled] : w->disabledForModal) {
        if (LiveWindow* other = live(number)) platform_.enableWindow(other->handle, wasEnabled);
    }
    w->disabledForModal.clear();
    const std::uint64_t generation = w->generation;
    raise(w->desc.self, event::kWillBeDestroyed);
    // Looked up again because handlers may have removed or replaced the window during the raise.
    w = live(window);
    if (!w || w->generation != generation) return;
    tearDown(*w);
    loaded_.erase(window);
    // The quit is posted only once the loop has started; removing the last window before then does
    // not quit.
    if (loaded_.empty() && host_.loopStarted()) host_.postQuit(0);
}

// Timers and panes are released one by one; controls with platform windows are only zeroed after
// the top-level window is destroyed. Zero handles are skipped, so a partly built window is handled
// too.
void WindowManager::tearDown(LiveWindow& w) {
    for (auto& c : w.controls) {
        if (c.timer) {
            platform_.stopTimer(c.timer);
            c.timer = 0;
        }
        if (c.desc.kind == ControlKind::WebBrowser && c.handle) {
            auto kind = kinds_.find(c.desc.kind);
            if (kind != kinds_.end() && kind->second) kind->second->destroy(platform_, c.handle);
            c.handle = 0;
        }
    }
    if (w.handle) {
        platform_.destroyWindow(w.handle);
        w.handle = 0;
    }
    for (auto& c : w.controls) c.handle = 0;
}

void WindowManager::discardAll() {
    // Set before anything is torn down, so no event from the teardown reaches a handler.
    deliveryOff_ = true;
    while (!loaded_.empty()) {
        auto it = loaded_.begin();
        tearDown(*it->second);
        loaded_.erase(it);
    }
    if (modalOwner_) {
        platform_.destroyWindow(modalOwner_);
        modalOwner_ = 0;
    }
}

}  // namespace wgs
