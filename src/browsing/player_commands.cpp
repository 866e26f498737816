#include "browsing/player_commands.h"

#include <iterator>

#include "browsing/menu_items.h"

namespace wgs {

namespace {

// Written only once the player changes them, so that a file of a player who
// never does holds exactly the window's keys and the game entry's.
const char* const kZoomKey = "缩放";
const char* const kMutedKey = "静音";
const char* const kHighQualityKey = "高画质";

// The zoom steps, in percent, as browsers offer them.
constexpr int kZoomSteps[] = {50, 67, 75, 80, 90, 100, 110, 125, 150, 175, 200, 250, 300};
constexpr int kNormalZoom = 100;

}  // namespace

void PlayerCommands::toggleFullscreen() {
    game_.window().setFullscreen(!fullscreen());
}

void PlayerCommands::leaveFullscreen() {
    game_.window().setFullscreen(false);
}

bool PlayerCommands::fullscreen() {
    return game_.window().fullscreen();
}

void PlayerCommands::zoomIn() {
    const int now = game_.pane().zoom();
    for (int step : kZoomSteps) {
        if (step > now) {
            setZoom(step);
            return;
        }
    }
}

void PlayerCommands::zoomOut() {
    const int now = game_.pane().zoom();
    for (auto it = std::rbegin(kZoomSteps); it != std::rend(kZoomSteps); ++it) {
        if (*it < now) {
            setZoom(*it);
            return;
        }
    }
}

void PlayerCommands::resetZoom() {
    setZoom(kNormalZoom);
}

void PlayerCommands::setZoom(int percent) {
    if (percent == game_.pane().zoom()) return;
    game_.pane().setZoom(percent);
    saveInt(kZoomKey, percent);
}

void PlayerCommands::toggleMute() {
    const bool muted = !game_.pane().muted();
    setMuted(muted);
    saveInt(kMutedKey, muted ? 1 : 0);
}

void PlayerCommands::setMuted(bool muted) {
    game_.pane().setMuted(muted);
    game_.window().setMenuItemChecked(kMuteItem, muted);
}

void PlayerCommands::toggleHighQuality() {
    if (!app_.platform().offersFullFlashRenderer()) return;
    const bool on = !game_.pane().fullFlashRenderer();
    setHighQuality(on);
    saveInt(kHighQualityKey, on ? 1 : 0);
}

void PlayerCommands::setHighQuality(bool on) {
    if (!app_.platform().offersFullFlashRenderer()) return;
    game_.pane().setFullFlashRenderer(on);
    game_.window().setMenuItemChecked(kHighQualityItem, on);
}

void PlayerCommands::restoreRenderer() {
    if (app_.platform().offersFullFlashRenderer() && configInt(kHighQualityKey, "0") != 0)
        setHighQuality(true);
}

void PlayerCommands::restoreZoomAndMute() {
    // A value from no step range (a hand edit) gives the page's own size.
    const int zoom = configInt(kZoomKey, "100");
    if (zoom >= kZoomSteps[0] && zoom <= kZoomSteps[std::size(kZoomSteps) - 1] && zoom != kNormalZoom) {
        game_.pane().setZoom(zoom);
    }
    if (configInt(kMutedKey, "0") != 0) setMuted(true);
}

int PlayerCommands::configInt(const Text& key, const Text& defaultValue) {
    return textToInt(app_.config().read(key, defaultValue));
}

void PlayerCommands::saveInt(const Text& key, int value) {
    app_.config().write(key, intToText(value));
}

}  // namespace wgs
