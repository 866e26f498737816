// The window model's own parts, shared by its files and by nothing else:
//   window_model.cpp       descriptions, control kinds and the look-ups of live windows
//   window_lifecycle.cpp   loading, building, modal loads, destruction and the final discard
//   window_properties.cpp  reading and writing the numbered properties
//   window_focus.cpp       the tab chain, the focus, the keyboard and integer boxes
//   window_events.cpp      the platform's events raised as the handlers' events
#pragma once

#include <cstdint>
#include <utility>
#include <vector>

#include "core/window_model.h"

namespace wgs {

// The fatal errors of a window or control that is not there.
inline constexpr const char* kNotLoadedMessage = "未载入欲访问窗口组件所在的窗口";
inline constexpr const char* kWindowGoneMessage = "指定窗口尚未载入";
inline constexpr const char* kNoSuchWindowMessage = "指定窗口或窗口组件不存在或尚未载入";

struct WindowManager::LiveControl {
    ControlDescription desc;
    Handle handle = 0;  // the platform window (0 for a timer)
    Handle timer = 0;   // a running platform timer
    Text caption;       // label and button captions as stored
    std::size_t index = 0;
};

struct WindowManager::LiveWindow {
    WindowDescription desc;
    Handle handle = 0;
    std::vector<LiveControl> controls;
    Text caption;
    bool marked = false;
    bool modal = false;
    std::uint64_t generation = 0;
    // Windows disabled while this one is modal, with whether each was enabled.
    std::vector<std::pair<int, bool>> disabledForModal;
    Handle lastFocus = 0;
};

}  // namespace wgs
