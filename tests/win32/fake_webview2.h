// The fake WebView2 runtime the tests build: a DLL named like the runtime's,
// exporting its entry point, whose environment, controller and view are
// fakes that record what the program asks of them and fire the runtime's
// events when a test says so. The tests put it in a folder named after a
// version and point a registry entry of their own at it.
//
// Only plain data and C functions cross between the test and the DLL.
#pragma once

#include <windows.h>

extern "C" {

enum FakeWebView2Mode {
    kFakeSucceeds = 0,
    kFakeEnvironmentFailsAtOnce,   // the entry point returns an error
    kFakeEnvironmentFailsLater,    // the handler is told of an error
    kFakeEnvironmentNeverAnswers,  // the handler is never called
    kFakeControllerFails,          // the controller's handler is told of an error
    kFakeControllerNeverAnswers,   // the controller's handler is never called
    kFakeEnvironmentAnswersLate,   // the environment comes, after 1.5 s
};

struct FakeWebView2Record {
    int mode;
    // The entry point's calls and arguments.
    int createCalls;
    int checkRunningInstance;
    int runtimeType;
    int hadOptions;
    wchar_t userDataFolder[520];
    // The environment and its controllers.
    int controllersCreated;
    HWND parent;
    RECT bounds;
    int visible;
    int closed;
    double zoom;
    int focusMoves;
    // The view.
    wchar_t lastNavigate[2048];
    int navigations;
    int reloads;
    // Pages given as text (NavigateToString): how many, and the last.
    int ownPages;
    wchar_t lastOwnPage[8192];
    // New windows: views given to the page, deferrals completed.
    int newWindowsGiven;
    int deferralsCompleted;
    // Settings put by the program; -1: never put.
    int statusBar;
    int devTools;
    int hostObjects;
    int zoomControl;
    // The view's own mute (ICoreWebView2_8); -1: never put.
    int muted;
    // The last download (ICoreWebView2_4): cancelled (-1: not answered yet)
    // and the path it was given.
    int downloadCancelled;
    wchar_t downloadPath[520];
    // Scripts the program ran in the page: how many, and the last.
    int scripts;
    wchar_t lastScript[512];
    // The Flash emulator's folder served under a host name
    // (ICoreWebView2_3): how often, and the last host, folder and access.
    int folderMappings;
    wchar_t mappedHost[256];
    wchar_t mappedFolder[520];
    int mappedAccess;
    // Scripts added to run at every document's creation (the last one's text:
    // fakeLastDocumentScript), how many the runtime has confirmed, and
    // whether a navigation came before the confirmation of one.
    int documentScripts;
    int documentScriptsConfirmed;
    int navigatedBeforeScriptConfirmed;
    // Set by a test: the views are of a runtime before ICoreWebView2_3 (no
    // folder mapping, downloads events or mute).
    int oldViews;
    // Filters of WebResourceRequested added and not removed, over all views,
    // and the last one added with its resource context.
    int resourceFilters;
    wchar_t lastResourceFilter[256];
    int lastResourceContext;
    // Handlers registered and still registered.
    int handlers;
    // Fake objects alive (made and not yet released to nothing).
    long liveObjects;
    // Scripts added to run at every document's creation and taken back
    // (RemoveScriptToExecuteOnDocumentCreated): how many, the id of the last
    // one taken back, and the id the last one added was given.
    int documentScriptsRemoved;
    wchar_t lastRemovedScriptId[64];
    wchar_t lastAddedScriptId[64];
    // Set by a test: the views are of a runtime before ICoreWebView2_22 (no
    // WebResourceRequested filters with source kinds).
    int viewsWithoutSourceKinds;
    // WebResourceRequested filters added and taken back with source kinds
    // (ICoreWebView2_22), over all views, and the kinds of the last one added.
    int sourceKindFiltersAdded;
    int sourceKindFiltersRemoved;
    unsigned lastSourceKinds;
    // The same for ICoreWebView2's own filters, without source kinds.
    int plainFiltersAdded;
    int plainFiltersRemoved;
    // Filters still there when their view was let go.
    int filtersLeftWithView;
    // Set by a test: the views are of a runtime before ICoreWebView2_15 (no
    // page icon); and how often the page's icon was asked for.
    int viewsWithoutFavicon;
    int faviconAsks;
};

typedef FakeWebView2Record*(__cdecl* FakeWebView2RecordFunction)();
// The text of the last script added to run at every document's creation.
typedef const wchar_t*(__cdecl* FakeLastDocumentScriptFunction)();

// Events a test fires at the view. Each answers what the program decided.
// A top-level (frame = 0) or frame navigation to `uri`: 1 when cancelled.
typedef int(__cdecl* FakeFireNavigationStarting)(const wchar_t* uri, int frame);
// The page asks for a new window for `uri`: 1 when handled, with
// `newWindowGiven` set when the program gave a view of its own.
typedef int(__cdecl* FakeFireNewWindow)(const wchar_t* uri, int* newWindowGiven);
// A key the runtime offers as an accelerator: 1 when handled.
typedef int(__cdecl* FakeFireAcceleratorKey)(UINT virtualKey, int kind);
// The top-level navigation ended: its success and error status.
typedef void(__cdecl* FakeFireNavigationCompleted)(int success, int webErrorStatus);
typedef void(__cdecl* FakeFireProcessFailed)(int kind);
typedef void(__cdecl* FakeFireTitle)(const wchar_t* title);
typedef void(__cdecl* FakeFireFullScreen)(int contains);
typedef void(__cdecl* FakeFireWindowCloseRequested)();
// A download starts, the runtime suggesting `defaultPath`.
typedef void(__cdecl* FakeFireDownload)(const wchar_t* defaultPath);

// A request of the newest view's page for `uri`, with `headers` as
// "Name: value" lines separated by '\n' and `body` (none where null): 0
// where no filter of the view takes the address, otherwise the request's
// number for FakeWebResourceAnswerFunction.
typedef int(__cdecl* FakeFireWebResourceRequested)(const wchar_t* uri, const wchar_t* method,
                                                   const wchar_t* headers, const char* body, int bodyLength);
// The same from a frame of another origin in that page, which runs in a
// process of its own: only a filter with source kinds that include the
// page's documents takes it, as the runtime's reference says.
typedef int(__cdecl* FakeFireFrameWebResourceRequested)(const wchar_t* uri, const wchar_t* method,
                                                        const wchar_t* headers, const char* body,
                                                        int bodyLength);
// The answer the program gave a request, once it completed.
struct FakeWebResourceAnswer {
    int completed;  // the handler returned without a deferral, or completed the one it took
    int answered;   // a response was put
    int status;
    wchar_t reason[64];
    wchar_t headers[2048];
    int bodyLength;
    char body[65536];
};
// 1 when the request `id` has completed, its answer in `out`; 0 while it waits.
typedef int(__cdecl* FakeWebResourceAnswerFunction)(int id, FakeWebResourceAnswer* out);
// The whole body of the last answer FakeWebResourceAnswerFunction gave: its
// length, the bytes in `bytes` (the fake's, valid until the next answer).
typedef int(__cdecl* FakeLastAnswerBodyFunction)(const char** bytes);
// The top-level navigation's document is about to be made.
typedef void(__cdecl* FakeFireContentLoading)();
// What every script the program runs in the page answers from now on (JSON; "null" at first).
typedef void(__cdecl* FakeSetScriptAnswer)(const wchar_t* json);
// The page's icon GetFavicon answers with (PNG bytes); none (null): an error.
typedef void(__cdecl* FakeSetFavicon)(const char* bytes, int length);
}
