// Which addresses under the emulator's host name a file the program serves.
#include "platform/flash/emulator_files.h"

#include <gtest/gtest.h>

#include <string>

namespace wgs::emulatorfiles {
namespace {

TEST(EmulatorFiles, OnlyThePackagesScriptsAndWebAssemblyByTheirPlainNames) {
    const std::string origin = "https://ruffle.webgame-shell.example/";
    struct Case {
        std::string address;
        const char* file;  // null: nothing served
    };
    const Case cases[] = {
        {origin + "ruffle.js", "ruffle.js"},
        {origin + "core.ruffle.c80159b526e567babaf5.js", "core.ruffle.c80159b526e567babaf5.js"},
        {origin + "72a20ef1c0b8ceb37720.wasm", "72a20ef1c0b8ceb37720.wasm"},
        {origin + "ruffle.js?v=1#x", "ruffle.js"},
        {origin + "ruffle.js.map", nullptr},
        {origin + "LICENSE_MIT", nullptr},
        {origin + "package.json", nullptr},
        {origin, nullptr},
        {origin + ".js", nullptr},
        {origin + "a/ruffle.js", nullptr},
        {origin + "../ruffle.js", nullptr},
        {origin + "..%2Fruffle.js", nullptr},
        {origin + "%72uffle.js", nullptr},
        {origin + "ruffle.js%00.wasm", nullptr},
        {origin + "ruffle%20.js", nullptr},
        {origin + "C:\\ruffle.js", nullptr},
        {origin + std::string(200, 'a') + ".js", nullptr},
        {"https://ruffle.webgame-shell.example.evil.test/ruffle.js", nullptr},
        {"http://ruffle.webgame-shell.example/ruffle.js", nullptr},
        {"https://load.webgame-shell.example/ruffle.js", nullptr},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.address);
        const auto file = fileOfAddress(c.address, origin);
        if (c.file) {
            ASSERT_TRUE(file.has_value());
            EXPECT_EQ(*file, c.file);
        } else {
            EXPECT_FALSE(file.has_value()) << *file;
        }
    }
}

TEST(EmulatorFiles, ContentTypesAndWhatMayBeKept) {
    EXPECT_EQ(contentTypeOf("a.wasm"), "application/wasm");
    EXPECT_EQ(contentTypeOf("a.js"), "text/javascript");
    EXPECT_EQ(contentTypeOf("a.js.map"), "");
    EXPECT_EQ(contentTypeOf("a.WASM"), "");
    EXPECT_FALSE(namedAfterContent("ruffle.js"));
    EXPECT_TRUE(namedAfterContent("core.ruffle.c80159b526e567babaf5.js"));
}

}  // namespace
}  // namespace wgs::emulatorfiles
