/*
 * Describes the 设置 dialog and handles its events. Each event builds a short-lived SettingsWindow
 * around the application, which reaches the edit boxes through views keyed by window and control
 * id, so no state lives between events. Creation fills both boxes from the config; saving checks,
 * stores, notifies and then closes the window.
 */
#include "settings/settings_window.h"

#include "core/window_builders.h"

namespace wgs {

WindowDescription SettingsWindow::describe(Application& app, SavedHandler saved) {
    WindowDescription d = build::window(kWindow, kSelf, Rect{50, 50, 198, 124}, build::fixedDialog("设置"));
    // The created handler needs no `saved` callback, so only the save lambda carries it, copying
    // it into each instance it builds.
    d.self.events = {on(event::kCreated, [&app] { SettingsWindow(app).onCreated(); })};

    // A plain push button: Enter in a box does not save.
    ControlDescription save = build::button(kSave, "按钮1", Rect{57, 66, 74, 23}, "保存", 2,
                                            [&app, saved] { SettingsWindow(app, saved).onSave(); });
    ControlDescription label =
        build::label(kLabel, "标签1", Rect{1, 9, 96, 72}, "游戏名称：\r\n\r\n\r\n游戏地址：");
    label.settings.wordWrap = true;

    d.controls = {
        save,
        build::editBox(kAddressBox, "编辑框2", Rect{56, 37, 134, 24}, 1),
        build::editBox(kNameBox, "编辑框1", Rect{56, 4, 134, 24}, 0),
        label,
    };
    return d;
}

void SettingsWindow::onCreated() {
    applyVisualStyle(app_, 1);
    // Always what is saved, not what the main window happens to show.
    nameBox().setText(GameEntry::savedName(app_.config()));
    addressBox().setText(GameEntry::savedAddress(app_.config()));
}

void SettingsWindow::onSave() {
    // An empty name or address leaves the window open and the file unchanged.
    if (isEmptyText(nameBox().text())) return;
    if (isEmptyText(addressBox().text())) return;
    const GameEntry entry{nameBox().text(), addressBox().text()};
    entry.save(app_.config());
    // The handler runs before destroyWindow, while the window still exists.
    if (saved_) saved_(entry);
    app_.windows().destroyWindow(kWindow);
}

EditBoxView SettingsWindow::nameBox() {
    return EditBoxView(app_.windows(), kWindow, kNameBox);
}

EditBoxView SettingsWindow::addressBox() {
    return EditBoxView(app_.windows(), kWindow, kAddressBox);
}

}  // namespace wgs
