#include "platform/devtools_saves.h"

#include <cmath>
#include <map>

#include "platform/json_text.h"
#include "platform/page_saves.h"

namespace wgs::devtools {

namespace {

// The result of `method`, read as an object. An engine that hands over the
// protocol's error object as an answer has not done what was asked: no
// result of the methods called here has a code and a message.
bool answer(const Call& call, const char* method, const std::string& params, json::Value& result) {
    std::string text;
    if (!call(method, params, text) || text.size() > kMaxAnswerBytes) return false;
    if (!json::parse(text, result) || !result.isObject()) return false;
    const json::Value* code = result.member("code");
    const json::Value* message = result.member("message");
    return code == nullptr || message == nullptr || code->kind != json::Value::Kind::Number ||
           !message->isString();
}

const json::Value* stringMember(const json::Value* object, const char* name) {
    const json::Value* member = object != nullptr ? object->member(name) : nullptr;
    return member != nullptr && member->isString() ? member : nullptr;
}

// The page's top frame as the engine knows it: the protocol's id for it and
// its origin, which no script of the page can change.
struct TopFrame {
    std::string id;
    std::string origin;
};

bool topFrame(const Call& call, TopFrame& frame) {
    json::Value result;
    if (!answer(call, "Page.getFrameTree", "{}", result)) return false;
    const json::Value* tree = result.member("frameTree");
    const json::Value* top = tree != nullptr ? tree->member("frame") : nullptr;
    const json::Value* id = stringMember(top, "id");
    const json::Value* origin = stringMember(top, "securityOrigin");
    if (id == nullptr || id->text.empty() || origin == nullptr) return false;
    frame.id = id->text;
    frame.origin = origin->text;
    return true;
}

// Runs `expression` in a new world of the program's own in the frame, and
// gives the value it ends with; false where it threw or gave nothing.
bool evaluateInOwnWorld(const Call& call, const TopFrame& frame, const std::string& expression,
                        json::Value& value) {
    json::Value world;
    if (!answer(call, "Page.createIsolatedWorld",
                "{\"frameId\":" + json::quoted(frame.id) +
                    ",\"worldName\":" + json::quoted(pagesaves::kWorldName) + "}",
                world)) {
        return false;
    }
    const json::Value* context = world.member("executionContextId");
    if (context == nullptr || context->kind != json::Value::Kind::Number || context->number < 1 ||
        context->number > 2147483647.0 || std::floor(context->number) != context->number) {
        return false;
    }
    json::Value result;
    if (!answer(call, "Runtime.evaluate",
                "{\"expression\":" + json::quoted(expression) +
                    ",\"contextId\":" + std::to_string(static_cast<long>(context->number)) +
                    ",\"returnByValue\":true,\"silent\":true}",
                result)) {
        return false;
    }
    if (result.member("exceptionDetails") != nullptr) return false;
    const json::Value* remote = result.member("result");
    const json::Value* given = remote != nullptr ? remote->member("value") : nullptr;
    if (given == nullptr) return false;
    value = *given;
    return true;
}

std::string storageId(const TopFrame& frame) {
    return "{\"securityOrigin\":" + json::quoted(frame.origin) + ",\"isLocalStorage\":true}";
}

bool storageItems(const Call& call, const TopFrame& frame, Items& items) {
    items.clear();
    json::Value result;
    if (!answer(call, "DOMStorage.getDOMStorageItems", "{\"storageId\":" + storageId(frame) + "}", result)) {
        return false;
    }
    const json::Value* entries = result.member("entries");
    if (entries == nullptr || !entries->isArray()) return false;
    for (const json::Value& entry : entries->items) {
        if (entry.isArray() && entry.items.size() == 2 && entry.items[0].isString() &&
            entry.items[1].isString()) {
            items.emplace_back(entry.items[0].text, entry.items[1].text);
        }
    }
    return true;
}

bool setItem(const Call& call, const TopFrame& frame, const std::string& key, const std::string& value) {
    json::Value result;
    return answer(call, "DOMStorage.setDOMStorageItem",
                  "{\"storageId\":" + storageId(frame) + ",\"key\":" + json::quoted(key) +
                      ",\"value\":" + json::quoted(value) + "}",
                  result);
}

bool removeItem(const Call& call, const TopFrame& frame, const std::string& key) {
    json::Value result;
    return answer(call, "DOMStorage.removeDOMStorageItem",
                  "{\"storageId\":" + storageId(frame) + ",\"key\":" + json::quoted(key) + "}", result);
}

}  // namespace

bool movieHosts(const Call& call, const std::string& pageAddress, std::vector<std::string>& hosts) {
    hosts.clear();
    TopFrame frame;
    json::Value found;
    const std::string expression = "(function (page, limit) {" + std::string(pagesaves::kMovieHostsScript) +
                                   "})(" + json::quoted(pageAddress) + ", " +
                                   std::to_string(pagesaves::kMaxMovieHosts) + ")";
    if (!topFrame(call, frame) || !evaluateInOwnWorld(call, frame, expression, found) || !found.isArray()) {
        return false;
    }
    for (const json::Value& host : found.items) {
        if (hosts.size() >= static_cast<std::size_t>(pagesaves::kMaxMovieHosts)) break;
        if (host.isString() && !host.text.empty() && host.text.size() <= 255) hosts.push_back(host.text);
    }
    return true;
}

bool readStorage(const Call& call, Items& items) {
    items.clear();
    TopFrame frame;
    return topFrame(call, frame) && storageItems(call, frame, items);
}

bool writeStorage(const Call& call, const Items& items) {
    // A page's storage holds text; a name that is not UTF-8 cannot be a key there.
    for (const auto& item : items) {
        if (!json::isUtf8(item.first) || !json::isUtf8(item.second)) return false;
    }
    TopFrame frame;
    json::Value stopped;
    const std::string stop = "(function () {" + std::string(pagesaves::kStopPlayersScript) + "})(); true";
    if (!topFrame(call, frame) || !evaluateInOwnWorld(call, frame, stop, stopped) ||
        stopped.kind != json::Value::Kind::Boolean || !stopped.boolean) {
        return false;
    }
    Items current;
    if (!storageItems(call, frame, current)) return false;
    const std::map<std::string, std::string> before(current.begin(), current.end());
    for (std::size_t i = 0; i < items.size(); ++i) {
        if (setItem(call, frame, items[i].first, items[i].second)) continue;
        // A full storage takes none of them: what was set goes back, the
        // one that failed too (it may have been set without an answer).
        for (std::size_t j = i + 1; j-- > 0;) {
            const auto old = before.find(items[j].first);
            if (old != before.end()) {
                setItem(call, frame, old->first, old->second);
            } else {
                removeItem(call, frame, items[j].first);
            }
        }
        return false;
    }
    return true;
}

}  // namespace wgs::devtools
