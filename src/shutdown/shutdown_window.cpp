#include "shutdown/shutdown_window.h"

#include "core/window_builders.h"
#include "shutdown/upkeep.h"

namespace wgs {

WindowDescription ShutdownWindow::describe(Application& app) {
    WindowDescription d =
        build::window(kWindow, kSelf, Rect{50, 50, 174, 131}, build::fixedDialog("定时关机"));
    d.self.events = {on(event::kCreated, [&app] { ShutdownWindow(app).onCreated(); })};

    ControlDescription confirm = build::button(kConfirm, "按钮1", Rect{45, 71, 74, 23}, "确定", 2,
                                               [&app] { ShutdownWindow(app).onConfirm(); });
    // Hour and minute boxes take only '-' and digits. A typed 0 stays "0", so
    // that 0 o'clock and the full hour can be armed.
    ControlDescription minutes =
        build::editBox(kMinuteBox, "编辑框2", Rect{86, 40, 56, 24}, 1, InputMode::IntegerKeepZero);
    minutes.events = {on(event::kTextChanged, [&app] { ShutdownWindow(app).onMinuteChanged(); })};
    ControlDescription hours =
        build::editBox(kHourBox, "编辑框1", Rect{10, 40, 56, 24}, 0, InputMode::IntegerKeepZero);
    hours.events = {on(event::kTextChanged, [&app] { ShutdownWindow(app).onHourChanged(); })};

    d.controls = {
        build::timer(kTimer, "时钟1", Rect{80, 0, 32, 32}, 1000,
                     [&app] { ShutdownWindow(app).onClockTick(); }),
        confirm,
        build::label(kMinuteLabel, "标签3", Rect{147, 40, 10, 24}, "分"),
        minutes,
        hours,
        build::label(kHourLabel, "标签2", Rect{69, 40, 10, 24}, "时"),
        // The clock line keeps the kind's default caption until the created handler sets the time.
        build::label(kClockLine, "标签1", Rect{4, 8, 160, 24}),
    };
    return d;
}

void ShutdownWindow::onCreated() {
    applyVisualStyle(app_, 1);
    showCurrentTime();
}

void ShutdownWindow::onClockTick() {
    showCurrentTime();
}

void ShutdownWindow::onHourChanged() {
    capBox(hourBox(), kLatestHour);
}

void ShutdownWindow::onMinuteChanged() {
    capBox(minuteBox(), kLatestMinute);
}

void ShutdownWindow::onConfirm() {
    if (isEmptyText(hourBox().text())) return;
    if (isEmptyText(minuteBox().text())) return;
    const std::int32_t hour = textToInt(hourBox().text());
    const std::int32_t minute = textToInt(minuteBox().text());
    // A time that can never come must not look armed.
    if (hour < 0 || hour > kLatestHour || minute < 0 || minute > kLatestMinute) return;
    ShutdownSchedule& schedule = app_.schedule();
    schedule.hour = hour;
    schedule.minute = minute;
    schedule.armed = 1;
    // An idle machine must not sleep through the armed minute.
    app_.platform().keepAwake("定时关机 " + intToText(hour) + ":" + (minute < 10 ? "0" : "") +
                              intToText(minute));
    app_.windows().destroyWindow(kWindow);
}

EditBoxView ShutdownWindow::hourBox() {
    return EditBoxView(app_.windows(), kWindow, kHourBox);
}

EditBoxView ShutdownWindow::minuteBox() {
    return EditBoxView(app_.windows(), kWindow, kMinuteBox);
}

void ShutdownWindow::showCurrentTime() {
    LabelView(app_.windows(), kWindow, kClockLine)
        .setCaption(dateTimeToText(currentDateTime(app_.platform())));
}

void ShutdownWindow::capBox(EditBoxView box, int latest) {
    // The write raises text changed once more; that run finds the cap and stops.
    if (textToInt(box.text()) > latest) box.setText(intToText(latest));
}

}  // namespace wgs
