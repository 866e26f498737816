// The desktop itself: construction, the handle records and the log, running
// the program, the process and engine lifetime, the shell, libraries and the
// working-set trim, keeping the machine awake.
#include <algorithm>
#include <string>
#include <utility>

#include "platform/sim/sim_internal.h"

namespace wgs {

namespace {

char trimSentinel;  // the address the sim hands out for SetProcessWorkingSetSize

}  // namespace

SimDesktop::SimDesktop() : SimDesktop(Options{}) {}

SimDesktop::SimDesktop(Options options) : options_(std::move(options)) {
    startEpoch_ = simdesktop::toEpoch(options_.startTime);
}

SimDesktop::~SimDesktop() = default;

void SimDesktop::report(const std::string& line) {
    log.push_back(line);
}

SimDesktop::Node* SimDesktop::node(Handle h) const {
    auto it = nodes_.find(h);
    return it == nodes_.end() ? nullptr : it->second.get();
}

SimDesktop::Node& SimDesktop::require(Handle h) const {
    Node* n = node(h);
    if (!n) throw SimStalled{"the program used a handle that does not exist: " + std::to_string(h)};
    return *n;
}

Handle SimDesktop::topOf(Handle h) const {
    Node* n = node(h);
    while (n && !n->topLevel) n = node(n->parent);
    return n ? n->handle : 0;
}

bool SimDesktop::acceptsInput(Handle window) const {
    Node* n = node(window);
    return n && n->topLevel && n->visible && n->enabled;
}

// ---- running ----

int SimDesktop::run(const std::function<int()>& program) {
    try {
        return program();
    } catch (const SimExit& e) {
        return e.code;
    }
}

// ---- process ----

void SimDesktop::setEventSink(PlatformEvents* sink) {
    sink_ = sink;
}

bool SimDesktop::initializeEngine() {
    report("initializeEngine");
    engineUp_ = true;
    return true;
}

void SimDesktop::shutdownEngine() {
    report("shutdownEngine");
    engineUp_ = false;
}

void SimDesktop::exitProcess(int code) {
    report("exitProcess " + std::to_string(code));
    throw SimExit{code};
}

void SimDesktop::keepAwake(const std::string& why) {
    keepAwakeReasons.push_back(why);
    report("keepAwake " + why);
}

// ---- shell ----

Handle SimDesktop::findTopLevelWindow(const std::string& title) {
    for (auto& [h, n] : nodes_) {
        if (n->topLevel && n->text == title) return h;
    }
    return 0;
}

void SimDesktop::shellOpen(Handle owner, const std::string& address) {
    shellOpens.push_back(address);
    shellOwners.push_back(owner);
    report("shellOpen " + address);
}

// ---- libraries ----

Handle SimDesktop::loadLibrary(const std::string& name) {
    libraryLoads.push_back(name);
    const Handle h = nextHandle_++;
    libraries_[h] = name;
    return h;
}

void* SimDesktop::libraryFunction(Handle library, const std::string& name) {
    auto it = libraries_.find(library);
    if (it == libraries_.end() || name != "SetProcessWorkingSetSize") return nullptr;
    const auto& with = options_.librariesWithTrim;
    return std::find(with.begin(), with.end(), it->second) != with.end() ? &trimSentinel : nullptr;
}

void SimDesktop::freeLibrary(Handle library) {
    auto it = libraries_.find(library);
    if (it == libraries_.end()) return;
    libraryFrees.push_back(it->second);
    libraries_.erase(it);
}

void SimDesktop::callWorkingSetTrim(void* function) {
    if (function == &trimSentinel) ++trims;
}

}  // namespace wgs
