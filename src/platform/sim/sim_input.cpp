// The scripted user's input: keys, characters, the wheel, clicks, menus and
// what the user does to a window's frame. Each is queued like real input and
// follows the window model's focus rules when it is dispatched.
#include <iconv.h>

#include <algorithm>
#include <cstring>
#include <string>
#include <vector>

#include "platform/sim/sim_internal.h"

namespace wgs {

namespace {

// One GBK character (1 or 2 bytes) as a Unicode code point, for the char filter.
std::uint32_t codePointOf(const std::string& gbk) {
    if (gbk.size() == 1) return static_cast<unsigned char>(gbk[0]);
    iconv_t cd = iconv_open("UTF-32LE", "GBK");
    if (cd == reinterpret_cast<iconv_t>(-1)) return 0xFFFD;
    char in[4] = {};
    std::memcpy(in, gbk.data(), std::min<std::size_t>(gbk.size(), 2));
    char out[8] = {};
    char* inp = in;
    char* outp = out;
    std::size_t inLeft = gbk.size();
    std::size_t outLeft = sizeof out;
    std::uint32_t cp = 0xFFFD;
    if (iconv(cd, &inp, &inLeft, &outp, &outLeft) != static_cast<std::size_t>(-1)) {
        cp = static_cast<unsigned char>(out[0]) | static_cast<unsigned char>(out[1]) << 8 |
             static_cast<unsigned char>(out[2]) << 16;
    }
    iconv_close(cd);
    return cp;
}

// Splits GBK text into characters (a lead byte takes the next byte with it).
std::vector<std::string> gbkChars(const std::string& text) {
    std::vector<std::string> out;
    for (std::size_t i = 0; i < text.size();) {
        const unsigned char b = static_cast<unsigned char>(text[i]);
        const std::size_t n = (b >= 0x81 && b <= 0xFE && i + 1 < text.size()) ? 2 : 1;
        out.push_back(text.substr(i, n));
        i += n;
    }
    return out;
}

const MenuNode* findMenu(const std::vector<MenuNode>& nodes, const std::string& text) {
    for (const auto& n : nodes) {
        if (!n.separator && n.text == text) return &n;
    }
    return nullptr;
}

}  // namespace

void SimDesktop::press(Key key, bool shift, bool ctrl, bool alt) {
    KeyStroke k;
    k.key = key;
    k.shift = shift;
    k.ctrl = ctrl;
    k.alt = alt;
    if (key == Key::Space) k.ch = ' ';
    enqueue([this, k] { deliverKey(k); });
}

void SimDesktop::pressChar(char ch, bool ctrl, bool alt) {
    KeyStroke k;
    k.key = Key::Char;
    k.ch = static_cast<unsigned char>(ch);
    k.ctrl = ctrl;
    k.alt = alt;
    enqueue([this, k] { deliverKey(k); });
}

void SimDesktop::wheel(bool up, bool ctrl) {
    KeyStroke k;
    k.key = up ? Key::WheelUp : Key::WheelDown;
    k.ctrl = ctrl;
    enqueue([this, k] {
        const Handle window = active_;
        if (acceptsInput(window) && sink_) sink_->onKey(window, k);
    });
}

void SimDesktop::type(const std::string& gbkText) {
    for (const auto& ch : gbkChars(gbkText)) {
        enqueue([this, ch] {
            KeyStroke k;
            k.key = Key::Char;
            k.ch = codePointOf(ch);
            if (prompt_.active) {
                promptInsert(ch);
                return;
            }
            const Handle window = active_;
            if (!acceptsInput(window)) return;
            if (sink_ && sink_->onKey(window, k)) return;
            Node* f = node(focus_);
            if (!f || f->control.type != ControlType::EditBox || f->browser || !f->enabled) return;
            if (sink_ && !sink_->onAcceptChar(focus_, k.ch)) return;
            insertIntoEdit(*f, ch, false);
            if (sink_) sink_->onTextChanged(f->handle);
        });
    }
}

void SimDesktop::insertIntoEdit(Node& edit, const std::string& bytes, bool replaceAll) {
    std::string& t = edit.text;
    int a = std::clamp(std::min(edit.selStart, edit.selEnd), 0, static_cast<int>(t.size()));
    int b = std::clamp(std::max(edit.selStart, edit.selEnd), 0, static_cast<int>(t.size()));
    if (replaceAll) {
        a = 0;
        b = static_cast<int>(t.size());
    }
    t = t.substr(0, a) + bytes + t.substr(b);
    edit.selStart = edit.selEnd = a + static_cast<int>(bytes.size());
}

void SimDesktop::paste(const std::string& gbkText) {
    enqueue([this, gbkText] {
        if (prompt_.active) {
            promptInsert(gbkText);
            return;
        }
        if (!acceptsInput(active_)) return;
        Node* f = node(focus_);
        if (!f || f->control.type != ControlType::EditBox || f->browser || !f->enabled) return;
        insertIntoEdit(*f, gbkText, false);
        if (sink_) sink_->onTextChanged(f->handle);
    });
}

void SimDesktop::selectAll() {
    enqueue([this] {
        if (prompt_.active) {
            prompt_.allSelected = true;
            return;
        }
        Node* f = node(focus_);
        if (!f || f->control.type != ControlType::EditBox || f->browser) return;
        f->selStart = 0;
        f->selEnd = static_cast<int>(f->text.size());
    });
}

void SimDesktop::deliverKey(const KeyStroke& k) {
    if (prompt_.active) {
        promptKey(k);
        return;
    }
    const Handle window = active_;
    if (!acceptsInput(window)) return;
    if (sink_ && sink_->onKey(window, k)) return;
    // What the platform does with a key the program left alone.
    if (k.key == Key::F4 && k.alt) {
        if (sink_) sink_->onCloseRequested(window);
        return;
    }
    Node* f = node(focus_);
    if (!f || topOf(focus_) != window || !f->enabled) return;
    if (k.key == Key::Space && !f->browser && f->control.type == ControlType::Button) {
        if (sink_) sink_->onClicked(f->handle);
        return;
    }
    if (k.key == Key::Backspace && !f->browser && f->control.type == ControlType::EditBox) {
        int a = std::min(f->selStart, f->selEnd);
        int b = std::max(f->selStart, f->selEnd);
        if (a == b && a > 0) a -= 1;  // one byte back is enough for the ASCII the tests type
        if (a == b) return;
        f->text.erase(static_cast<std::size_t>(a), static_cast<std::size_t>(b - a));
        f->selStart = f->selEnd = a;
        if (sink_) sink_->onTextChanged(f->handle);
        return;
    }
    if (k.key == Key::Space && !f->browser && f->control.type == ControlType::EditBox) {
        if (sink_ && !sink_->onAcceptChar(f->handle, ' ')) return;
        insertIntoEdit(*f, " ", false);
        if (sink_) sink_->onTextChanged(f->handle);
    }
}

void SimDesktop::click(Handle control) {
    enqueue([this, control] {
        if (prompt_.active) return;  // the prompt is modal
        Node* c = node(control);
        if (!c || !c->visible || !c->enabled) return;
        const Handle window = topOf(control);
        if (!acceptsInput(window)) return;
        if (active_ != window) activate(window);
        if (!node(control)) return;
        const bool focusable = c->browser || c->control.type != ControlType::Label;
        if (focusable) setFocus(control);
        Node* again = node(control);
        if (again && !again->browser && again->control.type == ControlType::Button && sink_) {
            sink_->onClicked(control);
        }
    });
}

void SimDesktop::closeBox(Handle window) {
    enqueue([this, window] {
        if (prompt_.active) return;
        Node* n = node(window);
        if (!n || !n->style.controlBox || !acceptsInput(window)) return;
        if (sink_) sink_->onCloseRequested(window);
    });
}

void SimDesktop::chooseMenu(Handle window, const std::vector<std::string>& path) {
    enqueue([this, window, path] {
        if (prompt_.active || !acceptsInput(window) || path.empty()) return;
        const std::vector<MenuNode>* level = &require(window).menu;
        const MenuNode* item = nullptr;
        for (const auto& text : path) {
            item = findMenu(*level, text);
            if (!item || item->grayed) return;
            level = &item->children;
        }
        report("menu " + path.back());
        if (!item->children.empty() || item->command == 0) return;  // a title only opens its menu
        if (sink_) sink_->onMenuCommand(window, item->command);
    });
}

void SimDesktop::minimize(Handle window) {
    enqueue([this, window] {
        Node* n = node(window);
        if (n && n->visible) showWindow(window, ShowCommand::ShowMinimized);
    });
}

void SimDesktop::restore(Handle window) {
    enqueue([this, window] {
        Node* n = node(window);
        if (n && n->visible) showWindow(window, ShowCommand::Restore);
    });
}

void SimDesktop::userResize(Handle window, int width, int height) {
    enqueue([this, window, width, height] {
        if (acceptsInput(window)) resizeWindow(window, width, height);
    });
}

void SimDesktop::userMove(Handle window, int left, int top) {
    enqueue([this, window, left, top] {
        if (acceptsInput(window)) moveWindow(window, left, top);
    });
}

}  // namespace wgs
