// The player's commands on the game's window: fullscreen (F11, Esc leaves
// it), the whole page's zoom in steps from 50 % to 300 %, mute, and Flash
// content with the full renderer (effects drawn) or the usual one. Zoom,
// mute and the renderer are remembered in yxq.ini once the player changes
// them, and only then, so that a file of a player who never does holds no
// key of theirs.
#pragma once

#include "browsing/game_window.h"
#include "core/application.h"

namespace wgs {

class PlayerCommands {
public:
    explicit PlayerCommands(Application& application) : app_(application), game_(application) {}

    void toggleFullscreen();
    void leaveFullscreen();
    bool fullscreen();
    void zoomIn();
    void zoomOut();
    void resetZoom();
    void toggleMute();
    // The page loaded again to take it.
    void toggleHighQuality();

    // What the player chose on an earlier run: the renderer before the game's
    // first load (so that it is not loaded twice), zoom and mute after it.
    void restoreRenderer();
    void restoreZoomAndMute();

private:
    int configInt(const Text& key, const Text& defaultValue);
    void saveInt(const Text& key, int value);
    void setZoom(int percent);
    void setMuted(bool muted);
    void setHighQuality(bool on);

    Application& app_;
    GameWindow game_;
};

}  // namespace wgs
