// 设置: the window in which the user sets the game's name and address. Saving
// stores both in yxq.ini and tells the window's owner, which shows them at once.
#pragma once

#include <functional>
#include <utility>

#include "core/application.h"
#include "core/window_views.h"
#include "settings/game_entry.h"

namespace wgs {

class SettingsWindow {
public:
    static constexpr int kWindow = 2000;
    static constexpr int kSelf = 2001;
    static constexpr int kSave = 2002;        // 按钮1, 保存
    static constexpr int kAddressBox = 2003;  // 编辑框2
    static constexpr int kNameBox = 2004;     // 编辑框1
    static constexpr int kLabel = 2005;       // 标签1

    // Called with what 保存 stored, after it is in yxq.ini and before the window goes.
    using SavedHandler = std::function<void(const GameEntry& saved)>;

    static WindowDescription describe(Application& application, SavedHandler saved);

    explicit SettingsWindow(Application& application, SavedHandler saved = nullptr)
        : app_(application), saved_(std::move(saved)) {}

    void onCreated();
    void onSave();

private:
    EditBoxView nameBox();
    EditBoxView addressBox();

    Application& app_;
    SavedHandler saved_;
};

}  // namespace wgs
