// The renderer a view's Flash content is drawn with and the watchdog's
// fallback: sequences of loads, reports and the player's choice, each step
// with what it must answer and the renderer configured after it.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "platform/flash/renderer.h"

namespace wgs::flashrenderer {
namespace {

struct Step {
    enum Kind { Load, Commit, Report, Full } kind;
    std::string what;  // the address loaded, the report's kind, "on"/"off"
    bool answer;       // what the call answers (changed, fell back); Commit answers nothing
    std::string renderer;
};

Step load(const std::string& address, bool changed, const std::string& renderer) {
    return {Step::Load, address, changed, renderer};
}
Step commit(const std::string& renderer) {
    return {Step::Commit, "", false, renderer};
}
Step report(const std::string& kind, bool fellBack, const std::string& renderer) {
    return {Step::Report, kind, fellBack, renderer};
}
Step full(bool on, bool changed, const std::string& renderer) {
    return {Step::Full, on ? "on" : "off", changed, renderer};
}

TEST(RendererChoice, FallsBackOncePerPageAndOnlyForTheRenderersOwnFailure) {
    const std::string webgl = kWebGlRenderer, canvas = kCanvasRenderer, fullR = kFullRenderer;
    struct Case {
        const char* name;
        std::vector<Step> steps;
    };
    const Case cases[] = {
        {"a stall before any first frame falls back, and the fallback stays for that page's reloads",
         {load("a", false, webgl), commit(webgl), report(kStalled, true, canvas),
          report(kPanic, false, canvas), load("a", false, canvas), commit(canvas),
          report(kStalled, false, canvas)}},
        {"another page starts with the preferred renderer again",
         {load("a", false, webgl), commit(webgl), report(kPanic, true, canvas), load("b", true, webgl),
          commit(webgl), report(kStalled, true, canvas)}},
        {"a page whose player drew a frame keeps its renderer",
         {load("a", false, webgl), commit(webgl), report(kFirstFrame, false, webgl),
          report(kStalled, false, webgl), report(kPanic, false, webgl)}},
        {"reports of the document being left count for nothing",
         {load("a", false, webgl), report(kStalled, false, webgl), report(kFirstFrame, false, webgl),
          commit(webgl), report(kStalled, true, canvas)}},
        {"a first frame is forgotten with the page",
         {load("a", false, webgl), commit(webgl), report(kFirstFrame, false, webgl), load("b", false, webgl),
          commit(webgl), report(kStalled, true, canvas)}},
        {"a refusal and reports of no known kind change nothing",
         {load("a", false, webgl), commit(webgl), report(kRefused, false, webgl), report("", false, webgl),
          report("renderer canvas", false, webgl), report("first-frame ", false, webgl),
          report(kStalled, true, canvas)}},
        {"the full renderer falls back to the canvas one, and the page after starts full again",
         {full(true, true, fullR), load("a", false, fullR), commit(fullR), report(kStalled, true, canvas),
          load("b", true, fullR)}},
        {"the player's choice replaces a fallback at once, and back",
         {load("a", false, webgl), commit(webgl), report(kStalled, true, canvas), full(true, true, fullR),
          full(true, false, fullR), full(false, true, webgl), full(false, false, webgl),
          load("a", false, webgl)}},
        {"the choice while the page shows the other renderer",
         {full(true, true, fullR), load("a", false, fullR), commit(fullR), report(kPanic, true, canvas),
          full(false, true, webgl)}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        RendererChoice choice;
        EXPECT_EQ(choice.renderer(), webgl);
        int n = 0;
        for (const Step& s : c.steps) {
            SCOPED_TRACE("step " + std::to_string(++n) + " " + s.what);
            switch (s.kind) {
                case Step::Load:
                    EXPECT_EQ(choice.loadStarted(s.what), s.answer);
                    break;
                case Step::Commit:
                    choice.loadCommitted();
                    break;
                case Step::Report:
                    EXPECT_EQ(choice.report(s.what, "a"), s.answer);
                    break;
                case Step::Full:
                    EXPECT_EQ(choice.useFull(s.what == "on"), s.answer);
                    break;
            }
            EXPECT_EQ(choice.renderer(), s.renderer);
        }
    }
}

// However many reports a page forges, the program reloads at most once per
// page shown with the preferred renderer.
TEST(RendererChoice, ForgedReportsReloadAtMostOncePerPage) {
    RendererChoice choice;
    int reloads = 0;
    for (int page = 0; page < 3; ++page) {
        const std::string address = "http://evil.test/" + std::to_string(page);
        choice.loadStarted(address);
        choice.loadCommitted();
        for (int i = 0; i < 1000; ++i) {
            if (choice.report(i % 2 ? kStalled : kPanic, address)) {
                ++reloads;
                choice.loadStarted(address);
                choice.loadCommitted();
            }
        }
    }
    EXPECT_EQ(reloads, 3);
    EXPECT_EQ(otherRenderer(kCanvasRenderer), kWebGlRenderer);
    EXPECT_EQ(otherRenderer(kFullRenderer), kCanvasRenderer);
}

}  // namespace
}  // namespace wgs::flashrenderer
