// Where a page may go and which windows it may open.
#include "platform/gtk/page_policy.h"

#include <gtest/gtest.h>

namespace wgs::gtkbackend {
namespace {

TEST(PagePolicy, PagesStayOnTheWebAndNeverReachTheSystem) {
    const struct {
        const char* uri;
        bool navigate;
        bool window;
    } cases[] = {
        {"http://example.org/game", true, true},
        {"HTTPS://example.org/", true, true},
        {"about:blank", true, true},
        {"", false, true},  // window.open() with no address: about:blank
        {"about:config", true, false},
        {"data:text/html,x", true, false},
        {"blob:http://example.org/1", true, false},
        {"local-game://0123456789abcdef/game.html", true, false},
        {"file:///etc/hostname", false, false},
        {"FILE:///etc/hostname", false, false},
        {"mailto:someone@example.org", false, false},
        {"wgstest:hello", false, false},
        {"javascript:alert(1)", false, false},
        {"ftp://example.org/", false, false},
        {"ruffle-asset://ruffle/ruffle.js", false, false},
        {"no scheme at all", false, false},
    };
    for (const auto& c : cases) {
        EXPECT_EQ(mayNavigateTo(c.uri), c.navigate) << c.uri;
        EXPECT_EQ(mayOpenWindowFor(c.uri), c.window) << c.uri;
    }
}

}  // namespace
}  // namespace wgs::gtkbackend
