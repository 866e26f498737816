#include "platform/flash/frame_script.h"

#include <gtest/gtest.h>

#include <fstream>
#include <regex>
#include <sstream>
#include <string>

namespace wgs::flash {
namespace {

std::string sourceFile(const char* name) {
    std::ifstream in(std::string(WGS_FLASH_SOURCE_DIR) + "/" + name, std::ios::binary);
    std::ostringstream text;
    text << in.rdbuf();
    return text.str();
}

FrameMarks someMarks() {
    FrameMarks marks;
    marks.emulator = "ruffle-asset://ruffle/";
    marks.renderer = "canvas";
    marks.channel = kWatchdogChannel;
    marks.token = "0123456789abcdef";
    marks.foundAnimation = kFoundAnimation;
    marks.watchdogMs = 7500;
    marks.font = "ruffle-asset://font/f.ttf";
    marks.fontFamily = "AR PL SungtiL GB";
    marks.loads = "flash-load://load/";
    marks.bridge = "ws://127.0.0.1:9/secret/1-key";
    marks.sockets = "game.example 843;game.example 9000";
    return marks;
}

// Whatever a mark's value, the script the programs hand every document has
// no mark left: a mark added to frame.js without a value here would reach
// pages as text.
TEST(FrameScript, EveryMarkOfTheRealFilesIsFilled) {
    const std::string script = sourceFile("frame.js");
    ASSERT_NE(script.find("@EMULATOR@"), std::string::npos);
    const std::regex mark("@[A-Z_]+@");
    for (const FrameMarks& marks : {someMarks(), FrameMarks()}) {
        const std::string filled = frameScript(script, marks);
        std::smatch left;
        EXPECT_FALSE(std::regex_search(filled, left, mark)) << left.str();
    }
    const std::string style = frameStyle(sourceFile("frame.css"), kFoundAnimation);
    std::smatch left;
    EXPECT_FALSE(std::regex_search(style, left, mark)) << left.str();
    EXPECT_NE(style.find(kFoundAnimation), std::string::npos);
}

TEST(FrameScript, EachValueGoesWhereItsMarkStood) {
    const std::string source =
        "a=\"@EMULATOR@ruffle.js\";r=\"@RENDERER@\";c=\"@CHANNEL@\";t=\"@TOKEN@\";f=\"@FOUND@\";"
        "n=@TIMEOUT@;o=\"@FONT@\";m=\"@FONT_FAMILY@\";l=\"@LOADS@\";b=\"@BRIDGE@\";s=\"@SOCKETS@\";"
        "again=\"@EMULATOR@\"";
    EXPECT_EQ(frameScript(source, someMarks()),
              "a=\"ruffle-asset://ruffle/ruffle.js\";r=\"canvas\";c=\"flashWatchdog\";t=\"0123456789abcdef\";"
              "f=\"webgame-shell-flash-found\";n=7500;o=\"ruffle-asset://font/f.ttf\";m=\"AR PL SungtiL GB\";"
              "l=\"flash-load://load/\";b=\"ws://127.0.0.1:9/secret/1-key\";"
              "s=\"game.example 843;game.example 9000\";again=\"ruffle-asset://ruffle/\"");
    // No font: no family either, so that the emulator's own font is used.
    FrameMarks noFont = someMarks();
    noFont.font.clear();
    EXPECT_EQ(frameScript("[@FONT@|@FONT_FAMILY@]", noFont), "[|]");
    // A value that holds a mark's text is not filled again.
    FrameMarks tricky = someMarks();
    tricky.renderer = "@TOKEN@";
    EXPECT_EQ(frameScript("@RENDERER@/@TOKEN@", tricky), "@TOKEN@/0123456789abcdef");
}

}  // namespace
}  // namespace wgs::flash
