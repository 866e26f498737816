// The Windows program's way to a page's saves through the DevTools protocol
// (platform/devtools_saves.h) on its own, for the test that runs it against
// a real Chromium engine (devtools_saves_test.js), which carries each call
// to the engine's page and back, as the runtime's view does. One line each
// way, UTF-8 JSON:
//   in:  the operation: {"op":"hosts","page":ADDRESS}, {"op":"read"} or
//        {"op":"write","items":[[KEY,VALUE],...]}
//   out: a call {"id":N,"method":M,"params":P}
//   in:  its answer {"id":N,"result":R} or {"id":N,"error":E}
//   ... and at the end
//   out: {"done":true,"ok":BOOL,"hosts":[...]} or {...,"items":[[KEY,VALUE],...]}
#include <fcntl.h>
#include <io.h>

#include <cstdio>
#include <string>
#include <vector>

#include "platform/devtools_saves.h"
#include "platform/json_text.h"

namespace {

using wgs::json::quoted;
using wgs::json::Value;

bool readLine(std::string& line) {
    line.clear();
    for (int ch = std::fgetc(stdin); ch != EOF; ch = std::fgetc(stdin)) {
        if (ch == '\n') return true;
        line += static_cast<char>(ch);
    }
    return !line.empty();
}

void writeLine(const std::string& line) {
    std::fwrite(line.data(), 1, line.size(), stdout);
    std::fputc('\n', stdout);
    std::fflush(stdout);
}

std::string rendered(const Value& value) {
    switch (value.kind) {
        case Value::Kind::Null:
            return "null";
        case Value::Kind::Boolean:
            return value.boolean ? "true" : "false";
        case Value::Kind::Number:
            return std::to_string(value.number);
        case Value::Kind::String:
            return quoted(value.text);
        case Value::Kind::Array: {
            std::string out = "[";
            for (const Value& item : value.items) out += (out.size() > 1 ? "," : "") + rendered(item);
            return out + "]";
        }
        case Value::Kind::Object: {
            std::string out = "{";
            for (const auto& [name, member] : value.members)
                out += (out.size() > 1 ? "," : "") + quoted(name) + ":" + rendered(member);
            return out + "}";
        }
    }
    return "null";
}

std::string itemsJson(const wgs::devtools::Items& items) {
    std::string out = "[";
    for (const auto& [key, value] : items)
        out += (out.size() > 1 ? ",[" : "[") + quoted(key) + "," + quoted(value) + "]";
    return out + "]";
}

}  // namespace

int main() {
    _setmode(_fileno(stdin), _O_BINARY);
    _setmode(_fileno(stdout), _O_BINARY);
    std::string line;
    Value operation;
    if (!readLine(line) || !wgs::json::parse(line, operation) || !operation.isObject()) return 2;
    int next = 1;
    const wgs::devtools::Call call = [&next](const std::string& method, const std::string& params,
                                             std::string& result) {
        const int id = next++;
        writeLine("{\"id\":" + std::to_string(id) + ",\"method\":" + quoted(method) +
                  ",\"params\":" + params + "}");
        std::string answer;
        Value parsed;
        if (!readLine(answer) || !wgs::json::parse(answer, parsed)) return false;
        const Value* given = parsed.member("result");
        if (given == nullptr) return false;
        result = rendered(*given);
        return true;
    };
    const Value* op = operation.member("op");
    const std::string what = op != nullptr ? op->text : "";
    if (what == "hosts") {
        const Value* page = operation.member("page");
        std::vector<std::string> hosts;
        const bool ok = wgs::devtools::movieHosts(call, page != nullptr ? page->text : "", hosts);
        std::string list = "[";
        for (const std::string& host : hosts) list += (list.size() > 1 ? "," : "") + quoted(host);
        writeLine(std::string("{\"done\":true,\"ok\":") + (ok ? "true" : "false") + ",\"hosts\":" + list +
                  "]}");
    } else if (what == "read") {
        wgs::devtools::Items items;
        const bool ok = wgs::devtools::readStorage(call, items);
        writeLine(std::string("{\"done\":true,\"ok\":") + (ok ? "true" : "false") +
                  ",\"items\":" + itemsJson(items) + "}");
    } else if (what == "write") {
        wgs::devtools::Items items;
        const Value* given = operation.member("items");
        if (given != nullptr) {
            for (const Value& item : given->items) {
                if (item.items.size() == 2) items.emplace_back(item.items[0].text, item.items[1].text);
            }
        }
        const bool ok = wgs::devtools::writeStorage(call, items);
        writeLine(std::string("{\"done\":true,\"ok\":") + (ok ? "true" : "false") + "}");
    } else {
        return 2;
    }
    return 0;
}
