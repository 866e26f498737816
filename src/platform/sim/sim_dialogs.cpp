// Message boxes, the address prompt (a modal loop the script answers), and
// the visual style.
#include <string>

#include "platform/sim/sim_internal.h"

namespace wgs {

// ---- the prompt's input ----

void SimDesktop::promptInsert(const std::string& bytes) {
    if (prompt_.allSelected) {
        prompt_.text = bytes;
    } else {
        prompt_.text += bytes;
    }
    prompt_.allSelected = false;
}

void SimDesktop::promptKey(const KeyStroke& k) {
    if (k.key == Key::Enter || (k.alt && k.key == Key::Char && (k.ch == 'o' || k.ch == 'O'))) {
        prompt_.outcome = 1;
    } else if (k.key == Key::Escape || (k.alt && k.key == Key::Char && (k.ch == 'c' || k.ch == 'C')) ||
               (k.alt && k.key == Key::F4)) {
        prompt_.outcome = 2;
    } else if (k.key == Key::Backspace) {
        if (prompt_.allSelected) {
            prompt_.text.clear();
        } else if (!prompt_.text.empty()) {
            prompt_.text.pop_back();
        }
        prompt_.allSelected = false;
    } else if (k.key == Key::Space) {
        promptInsert(" ");
    }
}

void SimDesktop::promptButton(bool confirm) {
    enqueue([this, confirm] {
        if (prompt_.active) prompt_.outcome = confirm ? 1 : 2;
    });
}

void SimDesktop::promptCloseBox() {
    enqueue([this] {
        if (prompt_.active) prompt_.outcome = 2;
    });
}

void SimDesktop::messageBox(const MessageBoxRequest& request) {
    messageBoxes.push_back(request);
    report("messageBox " + request.caption);
}

bool SimDesktop::promptText(Handle owner, const std::string& prompt, const std::string& initial,
                            std::string& result) {
    if (prompt_.active) return false;
    report("promptText " + initial);
    prompt_ = PromptState{};
    prompt_.active = true;
    prompt_.owner = owner;
    prompt_.prompt = prompt;
    prompt_.text = initial;
    prompt_.allSelected = true;
    Node* o = node(owner);
    const bool ownerWasEnabled = o && o->enabled;
    if (o) o->enabled = false;
    while (prompt_.outcome == 0) pumpOne();
    const bool confirmed = prompt_.outcome == 1;
    if (confirmed) result = prompt_.text;
    prompt_.active = false;
    if (Node* again = node(owner)) {
        again->enabled = ownerWasEnabled;
        if (ownerWasEnabled) activate(owner);
    }
    return confirmed;
}

bool SimDesktop::setVisualStyle(int style) {
    report("setVisualStyle " + std::to_string(style));
    visualStyle_ = style >= 1 && style <= 3;
    return true;
}

}  // namespace wgs
