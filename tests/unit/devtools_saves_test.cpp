// A game's saves through a Chromium engine's DevTools protocol, against an
// engine of the test's own that answers the protocol's methods as the
// engine does and writes down every call: the page's origin and frame come
// from the engine's frame tree, scripts run in the program's own world (the
// context the engine made for it, never the page's), the storage is read and
// written through the storage domain, the players stop before a save is
// written, and a write that fails part way leaves the storage as it was.
#include "platform/devtools_saves.h"

#include <gtest/gtest.h>

#include <map>
#include <set>
#include <string>
#include <vector>

#include "platform/json_text.h"
#include "platform/page_saves.h"

namespace wgs::devtools {
namespace {

struct CallMade {
    std::string method;
    json::Value params;
};

class FakeEngine {
public:
    std::string frameId = "F00D";
    std::string origin = "http://game.test";
    std::map<std::string, std::string> storage;
    // What the program's hosts script gives, as JSON.
    std::string hostsValue = "[\"game.test\"]";
    std::vector<CallMade> calls;
    std::set<int> worlds;  // the contexts made for the program's world
    bool playersStopped = false;
    // Knobs: a method that fails, an answer given instead, a key whose set fails.
    std::string failing;
    std::map<std::string, std::string> answers;
    std::string fullAtKey;

    Call call() {
        return [this](const std::string& method, const std::string& params, std::string& result) {
            return answer(method, params, result);
        };
    }
    int count(const std::string& method) const {
        int n = 0;
        for (const CallMade& c : calls) n += c.method == method ? 1 : 0;
        return n;
    }

private:
    bool answer(const std::string& method, const std::string& paramsText, std::string& result) {
        CallMade made{method, {}};
        EXPECT_TRUE(json::parse(paramsText, made.params) && made.params.isObject()) << paramsText;
        calls.push_back(made);
        const json::Value& params = calls.back().params;
        if (method == failing) return false;
        const auto given = answers.find(method);
        if (given != answers.end()) {
            result = given->second;
            return true;
        }
        if (method == "Page.getFrameTree") {
            result = "{\"frameTree\":{\"frame\":{\"id\":" + json::quoted(frameId) +
                     ",\"url\":\"http://game.test/play\",\"securityOrigin\":" + json::quoted(origin) +
                     "},\"childFrames\":[{\"frame\":{\"id\":\"INNER\",\"securityOrigin\":\"http://"
                     "other.test\"}}]}}";
            return true;
        }
        if (method == "Page.createIsolatedWorld") {
            const json::Value* frame = params.member("frameId");
            const json::Value* name = params.member("worldName");
            if (frame == nullptr || frame->text != frameId || name == nullptr ||
                name->text != pagesaves::kWorldName)
                return false;
            const int context = 40 + static_cast<int>(worlds.size());
            worlds.insert(context);
            result = "{\"executionContextId\":" + std::to_string(context) + "}";
            return true;
        }
        if (method == "Runtime.evaluate") {
            const json::Value* context = params.member("contextId");
            const json::Value* byValue = params.member("returnByValue");
            const json::Value* expression = params.member("expression");
            // The page's own world is the one without a context, or any other.
            if (context == nullptr || worlds.count(static_cast<int>(context->number)) == 0 ||
                byValue == nullptr || !byValue->boolean || expression == nullptr)
                return false;
            if (expression->text.find(pagesaves::kMovieHostsScript) != std::string::npos) {
                result = "{\"result\":{\"type\":\"object\",\"value\":" + hostsValue + "}}";
            } else if (expression->text.find(pagesaves::kStopPlayersScript) != std::string::npos) {
                playersStopped = true;
                result = "{\"result\":{\"type\":\"boolean\",\"value\":true}}";
            } else {
                result = "{\"result\":{\"type\":\"undefined\"}}";
            }
            return true;
        }
        if (method.rfind("DOMStorage.", 0) == 0) {
            const json::Value* id = params.member("storageId");
            const json::Value* of = id != nullptr ? id->member("securityOrigin") : nullptr;
            const json::Value* local = id != nullptr ? id->member("isLocalStorage") : nullptr;
            if (of == nullptr || of->text != origin || local == nullptr || !local->boolean) return false;
            const json::Value* key = params.member("key");
            if (method == "DOMStorage.getDOMStorageItems") {
                result = "{\"entries\":[";
                for (const auto& [k, v] : storage) {
                    if (result.back() != '[') result += ",";
                    result += "[" + json::quoted(k) + "," + json::quoted(v) + "]";
                }
                result += "]}";
                return true;
            }
            if (method == "DOMStorage.setDOMStorageItem" && key != nullptr) {
                if (key->text == fullAtKey) return false;
                EXPECT_TRUE(playersStopped) << "a save set while the players still run";
                storage[key->text] = params.member("value")->text;
                result = "{}";
                return true;
            }
            if (method == "DOMStorage.removeDOMStorageItem" && key != nullptr) {
                storage.erase(key->text);
                result = "{}";
                return true;
            }
        }
        return false;
    }
};

TEST(DevToolsSaves, TheHostsAreReadInTheProgramsOwnWorldOfTheTopFrame) {
    FakeEngine engine;
    engine.hostsValue = "[\"game.test\",\"victim.test\",7,\"\",null,\"" + std::string(256, 'h') + "\"]";
    // An address made to end the script's string and run something of its own.
    const std::string address = "http://game.test/a'\"+alert(1)+\"\\'\xE2\x80\xA8";
    std::vector<std::string> hosts;
    ASSERT_TRUE(movieHosts(engine.call(), address, hosts));
    EXPECT_EQ(hosts, (std::vector<std::string>{"game.test", "victim.test"}));
    ASSERT_EQ(engine.count("Runtime.evaluate"), 1);
    EXPECT_EQ(engine.worlds.size(), 1u);
    const json::Value& evaluated = engine.calls.back().params;
    const std::string expression = evaluated.member("expression")->text;
    // The address is one string argument of the script.
    EXPECT_NE(expression.find("})(" + json::quoted(address) + ", 64)"), std::string::npos) << expression;
}

TEST(DevToolsSaves, NoMoreHostsThanTheBoundAreTaken) {
    FakeEngine engine;
    engine.hostsValue = "[";
    for (int i = 0; i < 100; ++i) engine.hostsValue += (i ? ",\"h" : "\"h") + std::to_string(i) + ".test\"";
    engine.hostsValue += "]";
    std::vector<std::string> hosts;
    ASSERT_TRUE(movieHosts(engine.call(), "http://game.test/", hosts));
    EXPECT_EQ(hosts.size(), static_cast<std::size_t>(pagesaves::kMaxMovieHosts));
}

TEST(DevToolsSaves, AnythingButTheAnswersExpectedReadsNothing) {
    struct Case {
        const char* what;
        std::string method;
        std::string answer;  // empty: the method fails
    };
    const std::string big(kMaxAnswerBytes + 1, ' ');
    const Case cases[] = {
        {"no frame tree", "Page.getFrameTree", ""},
        {"a frame tree that is not JSON", "Page.getFrameTree", "{\"frameTree\":"},
        {"a frame without an id", "Page.getFrameTree",
         "{\"frameTree\":{\"frame\":{\"securityOrigin\":\"x\"}}}"},
        {"a frame with an empty id", "Page.getFrameTree",
         "{\"frameTree\":{\"frame\":{\"id\":\"\",\"securityOrigin\":\"x\"}}}"},
        {"an answer past the bound", "Page.getFrameTree", big},
        {"no world", "Page.createIsolatedWorld", ""},
        {"a world without a context", "Page.createIsolatedWorld", "{}"},
        {"a context of zero", "Page.createIsolatedWorld", "{\"executionContextId\":0}"},
        {"a context that is not whole", "Page.createIsolatedWorld", "{\"executionContextId\":1.5}"},
        {"a context as text", "Page.createIsolatedWorld", "{\"executionContextId\":\"1\"}"},
        {"a script that failed", "Runtime.evaluate", ""},
        {"a script that threw", "Runtime.evaluate",
         "{\"result\":{\"type\":\"object\",\"subtype\":\"error\"},\"exceptionDetails\":{\"text\":"
         "\"Uncaught\"}}"},
        {"a script that gave nothing", "Runtime.evaluate", "{\"result\":{\"type\":\"undefined\"}}"},
        {"hosts that are not a list", "Runtime.evaluate",
         "{\"result\":{\"type\":\"string\",\"value\":\"a\"}}"},
        {"the protocol's error as an answer", "Runtime.evaluate",
         "{\"code\":-32000,\"message\":\"Cannot find context with specified id\"}"},
    };
    for (const Case& c : cases) {
        FakeEngine engine;
        if (c.answer.empty()) {
            engine.failing = c.method;
        } else {
            engine.answers[c.method] = c.answer;
        }
        std::vector<std::string> hosts{"stale.test"};
        EXPECT_FALSE(movieHosts(engine.call(), "http://game.test/", hosts)) << c.what;
        EXPECT_TRUE(hosts.empty()) << c.what;
    }
}

TEST(DevToolsSaves, TheStorageIsTheTopFramesOriginsReadThroughTheStorageDomain) {
    FakeEngine engine;
    engine.storage = {{"game.test/g.swf/save", "AAAA"}, {u8"中文/键", u8"值"}};
    Items items;
    ASSERT_TRUE(readStorage(engine.call(), items));
    EXPECT_EQ(items, (Items{{"game.test/g.swf/save", "AAAA"}, {u8"中文/键", u8"值"}}));
    EXPECT_EQ(engine.count("Runtime.evaluate"), 0) << "nothing of the page's reads its storage";

    FakeEngine malformed;
    malformed.answers["DOMStorage.getDOMStorageItems"] =
        "{\"entries\":[[\"k\",\"v\"],[\"only\"],[1,2],\"x\",[\"a\",\"b\",\"c\"]]}";
    ASSERT_TRUE(readStorage(malformed.call(), items));
    EXPECT_EQ(items, (Items{{"k", "v"}}));

    for (const char* answer : {"{}", "{\"entries\":{}}", "[]"}) {
        FakeEngine odd;
        odd.answers["DOMStorage.getDOMStorageItems"] = answer;
        EXPECT_FALSE(readStorage(odd.call(), items)) << answer;
    }
    FakeEngine refused;
    refused.failing = "DOMStorage.getDOMStorageItems";
    EXPECT_FALSE(readStorage(refused.call(), items));
}

TEST(DevToolsSaves, AnErrorGivenAsTheAnswerOfASetIsAFailedSet) {
    FakeEngine engine;
    engine.storage = {{"a", "old a"}};
    engine.answers["DOMStorage.setDOMStorageItem"] = "{\"code\":-32000,\"message\":\"Quota exceeded\"}";
    EXPECT_FALSE(writeStorage(engine.call(), Items{{"a", "new a"}, {"b", "new b"}}));
    EXPECT_EQ(engine.count("DOMStorage.setDOMStorageItem"), 2) << "a, then a put back";
}

TEST(DevToolsSaves, AWriteStopsThePlayersFirstAndSetsEveryItem) {
    FakeEngine engine;
    engine.storage = {{"game.test/g.swf/old", "OLD"}, {"other", "kept"}};
    const Items items{{"game.test/g.swf/old", "NEW"}, {"game.test/g.swf/" + std::string(u8"存档"), "BBBB"}};
    ASSERT_TRUE(writeStorage(engine.call(), items));
    EXPECT_TRUE(engine.playersStopped);
    EXPECT_EQ(engine.storage,
              (std::map<std::string, std::string>{{"game.test/g.swf/old", "NEW"},
                                                  {"game.test/g.swf/" + std::string(u8"存档"), "BBBB"},
                                                  {"other", "kept"}}));
}

TEST(DevToolsSaves, AWriteThatFailsPartWayLeavesTheStorageAsItWas) {
    FakeEngine engine;
    const std::map<std::string, std::string> before{{"a", "old a"}, {"other", "kept"}};
    engine.storage = before;
    engine.fullAtKey = "c";
    const Items items{{"a", "new a"}, {"b", "new b"}, {"c", "new c"}, {"d", "new d"}};
    EXPECT_FALSE(writeStorage(engine.call(), items));
    EXPECT_EQ(engine.storage, before);
    EXPECT_EQ(engine.count("DOMStorage.setDOMStorageItem"), 3 + 1) << "a, b, c, then a put back";
    EXPECT_EQ(engine.count("DOMStorage.removeDOMStorageItem"), 2) << "c and b taken out";
}

TEST(DevToolsSaves, AWriteOfTextThatIsNotUtf8OrWithoutStoppedPlayersChangesNothing) {
    {
        FakeEngine engine;
        EXPECT_FALSE(writeStorage(engine.call(), Items{{"a", "ok"}, {"b\xFF", "x"}}));
        EXPECT_TRUE(engine.calls.empty());
    }
    for (const char* failing : {"Page.getFrameTree", "Page.createIsolatedWorld", "Runtime.evaluate",
                                "DOMStorage.getDOMStorageItems"}) {
        FakeEngine engine;
        engine.failing = failing;
        EXPECT_FALSE(writeStorage(engine.call(), Items{{"a", "x"}})) << failing;
        EXPECT_EQ(engine.count("DOMStorage.setDOMStorageItem"), 0) << failing;
        EXPECT_TRUE(engine.storage.empty()) << failing;
    }
}

}  // namespace
}  // namespace wgs::devtools
