#include "core/application.h"

#include <cstdlib>
#include <string>
#include <utility>

#include "core/allocation.h"
#include "core/program_places.h"

namespace wgs {

namespace {
constexpr const char* kDescriptionsUnreadable = "载入窗口模板数据段出错!";
constexpr const char* kStartWindowFailed = "载入启动窗口失败";

Text allocationFailedMessage(std::size_t bytes) {
    return "分配 " + std::to_string(bytes) + " 字节内存失败!";
}
}  // namespace

Application::Application(Platform& platform, ProgramSetup setup)
    : platform_(platform), setup_(std::move(setup)) {
    windows_ = std::make_unique<WindowManager>(*this, platform_);
}

Application::~Application() {
    setAllocationFailureHandler(nullptr);
}

int Application::start() {
    // From here on a refused allocation is this program's fatal error.
    setAllocationFailureHandler([this](std::size_t bytes) { fatalError(allocationFailedMessage(bytes)); });
    const PathStyle style = platform_.pathStyle();
    splitProgramPath(platform_.modulePath(), style.separator, style.doubleByteAware, runDirectory_,
                     startFileName_);
    // Where yxq.ini and the web data are, decided before the engine starts
    // (it opens its data folders then) and before the current folder changes
    // (a game folder may be named relative to it).
    const StartInfo start = platform_.startInfo();
    const std::string installed = installedDataFolder(runDirectory_, style.separator);
    const StartPlaces places =
        decideStartPlaces(runDirectory_, !installed.empty() && platform_.folderExists(installed),
                          gameFolderArgument(start.arguments, start.workingFolder, style.separator),
                          userConfigFolder(start.configHome, start.home, style.separator), style.separator);
    gameFolder_ = places.gameFolder;
    if (places.configFolder != runDirectory_) platform_.makeFolders(places.configFolder);
    if (!places.webDataFolder.empty()) platform_.useWebDataFolder(places.webDataFolder);
    engineInitialized_ = platform_.initializeEngine();

    platform_.setCurrentDirectory(runDirectory_);
    config_ = std::make_unique<ConfigFile>(platform_, places.configFolder, style.separator);

    windows_->createModalOwner();

    const int startWindow = setup_ ? setup_(*this) : 0;
    if (!startWindow || !windows_->hasDescription(startWindow)) fatalError(kDescriptionsUnreadable);

    // The program registers an exit hook that has nothing to do.
    if (!exitHook_) exitHook_ = [] {};

    if (!windows_->loadWindow(startWindow, 0, false)) fatalError(kStartWindowFailed);

    loopStarted_ = true;
    if (windows_->loadedCount() > 0) runMessageLoop();

    finalCleanup();
    return exitCode_;
}

void Application::runMessageLoop() {
    while (!quitReceived_) platform_.pumpOne();
}

void Application::runNestedLoop(const std::function<bool()>& done) {
    while (!quitReceived_ && !done()) platform_.pumpOne();
}

void Application::postQuit(int exitCode) {
    if (quitPosted_) return;
    quitPosted_ = true;
    platform_.post([this, exitCode] {
        quitReceived_ = true;
        exitCode_ = exitCode;
    });
}

void Application::finalCleanup() {
    if (cleanedUp_) return;
    cleanedUp_ = true;
    windows_->discardAll();
    if (exitHook_) {
        auto hook = std::move(exitHook_);
        exitHook_ = nullptr;
        hook();
    }
    for (Handle library : libraries_) platform_.freeLibrary(library);
    libraries_.clear();
    if (engineInitialized_) {
        engineInitialized_ = false;
        platform_.shutdownEngine();
    }
}

Text Application::fatalErrorText(const Text& message, int code) {
    Text text = "运行时出错!\r\n\r\n";
    if (code != 0) text += "错误代码：" + intToText(code) + "\r\n\r\n";
    if (!message.empty()) text += "错误信息：" + message + "\r\n";
    return text;
}

void Application::fatalError(const Text& message, int code) {
    windows_->suspendEvents();
    platform_.messageBox(MessageBoxRequest{fatalErrorText(message, code), "错误", kMessageStopIcon});
    finalCleanup();
    platform_.exitProcess(-1);
    std::abort();  // a backend's exitProcess never returns
}

bool applyVisualStyle(Application& application, int style) {
    return application.platform().setVisualStyle(style);
}

}  // namespace wgs
