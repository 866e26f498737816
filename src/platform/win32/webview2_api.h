// The COM interfaces of the WebView2 runtime that the program's second pane
// uses, declared here because no SDK is at hand: each with the runtime's own
// interface name, method names (get_/put_ for properties), argument order
// and IID.
//
// Where the facts come from:
//  - names, arguments and meaning of each member: the public Win32 API
//    reference, https://learn.microsoft.com/microsoft-edge/webview2/reference/win32/
//    (one page per interface, e.g. .../icorewebview2,
//    .../icorewebview2controller, .../icorewebview2navigationstartingeventargs);
//  - the order of the members in the vtable and the IIDs, which those pages
//    do not give: the interface pages generated from the runtime's published
//    metadata, https://docs.rs/webview2-com-sys/latest/webview2_com_sys/Microsoft/Web/WebView2/Win32/
//    (trait.ICoreWebView2_Impl.html and its siblings list the members in
//    vtable order; the struct pages carry the IID);
//  - the values of the enumerations: their reference pages list the names in
//    order, counting from 0 (e.g. .../webview2-idl#corewebview2_host_resource_access_kind);
//  - the loader's entry point of the runtime's DLL and its arguments:
//    webview2_runtime.h says where those come from.
// tests/win32/webview2_api_test.cpp holds the published layout as data and
// checks every slot and IID of this file against it.
//
// Every member of a published interface has its slot here, in published
// order. A member the program does not call is a placeholder
// (unused_<its published name>) with no arguments: it keeps the slots after
// it where the runtime has them, and must never be called. Placeholders are
// not pure, so that the tests' fakes implement only what the program uses.
//
// Everything here is in every runtime since the first stable one, except
// ICoreWebView2_3 (a folder served under a host name, since 1.0.774: the
// Flash emulator's files), ICoreWebView2_4 (downloads, since 1.0.902),
// ICoreWebView2_8 (mute, since 1.0.1072), ICoreWebView2_15 (the page's icon,
// since 1.0.1293.44) and ICoreWebView2_22 (request filters for frames of
// other origins, since 1.0.2365.46), which the program asks the view for and
// does without where the runtime does not have them.
#pragma once

#include <windows.h>
// The declarations below build on windows.h.
#include <objbase.h>

namespace wgs::win32::webview2 {

// A placeholder slot: the member the runtime has at this place, never called.
#define WGS_WEBVIEW2_UNUSED(name)                       \
    virtual HRESULT STDMETHODCALLTYPE unused_##name() { \
        return E_NOTIMPL;                               \
    }

struct EventRegistrationToken {
    __int64 value;
};

enum COREWEBVIEW2_MOVE_FOCUS_REASON {
    COREWEBVIEW2_MOVE_FOCUS_REASON_PROGRAMMATIC = 0,
    COREWEBVIEW2_MOVE_FOCUS_REASON_NEXT = 1,
    COREWEBVIEW2_MOVE_FOCUS_REASON_PREVIOUS = 2,
};

enum COREWEBVIEW2_KEY_EVENT_KIND {
    COREWEBVIEW2_KEY_EVENT_KIND_KEY_DOWN = 0,
    COREWEBVIEW2_KEY_EVENT_KIND_KEY_UP = 1,
    COREWEBVIEW2_KEY_EVENT_KIND_SYSTEM_KEY_DOWN = 2,
    COREWEBVIEW2_KEY_EVENT_KIND_SYSTEM_KEY_UP = 3,
};

enum COREWEBVIEW2_PROCESS_FAILED_KIND {
    COREWEBVIEW2_PROCESS_FAILED_KIND_BROWSER_PROCESS_EXITED = 0,
    COREWEBVIEW2_PROCESS_FAILED_KIND_RENDER_PROCESS_EXITED = 1,
    COREWEBVIEW2_PROCESS_FAILED_KIND_RENDER_PROCESS_UNRESPONSIVE = 2,
};

enum COREWEBVIEW2_WEB_ERROR_STATUS {
    COREWEBVIEW2_WEB_ERROR_STATUS_UNKNOWN = 0,
    COREWEBVIEW2_WEB_ERROR_STATUS_CERTIFICATE_COMMON_NAME_IS_INCORRECT = 1,
    COREWEBVIEW2_WEB_ERROR_STATUS_CERTIFICATE_EXPIRED = 2,
    COREWEBVIEW2_WEB_ERROR_STATUS_CLIENT_CERTIFICATE_CONTAINS_ERRORS = 3,
    COREWEBVIEW2_WEB_ERROR_STATUS_CERTIFICATE_REVOKED = 4,
    COREWEBVIEW2_WEB_ERROR_STATUS_CERTIFICATE_IS_INVALID = 5,
    COREWEBVIEW2_WEB_ERROR_STATUS_SERVER_UNREACHABLE = 6,
    COREWEBVIEW2_WEB_ERROR_STATUS_TIMEOUT = 7,
    COREWEBVIEW2_WEB_ERROR_STATUS_ERROR_HTTP_INVALID_SERVER_RESPONSE = 8,
    COREWEBVIEW2_WEB_ERROR_STATUS_CONNECTION_ABORTED = 9,
    COREWEBVIEW2_WEB_ERROR_STATUS_CONNECTION_RESET = 10,
    COREWEBVIEW2_WEB_ERROR_STATUS_DISCONNECTED = 11,
    COREWEBVIEW2_WEB_ERROR_STATUS_CANNOT_CONNECT = 12,
    COREWEBVIEW2_WEB_ERROR_STATUS_HOST_NAME_NOT_RESOLVED = 13,
    COREWEBVIEW2_WEB_ERROR_STATUS_OPERATION_CANCELED = 14,
    COREWEBVIEW2_WEB_ERROR_STATUS_REDIRECT_FAILED = 15,
    COREWEBVIEW2_WEB_ERROR_STATUS_UNEXPECTED_ERROR = 16,
};

// Who may read a folder served under a host name (ICoreWebView2_3): pages of
// other origins not at all, in every way (CORS-checked reads such as fetch()
// included), or as sub-resources only (<script src>, <img>).
enum COREWEBVIEW2_HOST_RESOURCE_ACCESS_KIND {
    COREWEBVIEW2_HOST_RESOURCE_ACCESS_KIND_DENY = 0,
    COREWEBVIEW2_HOST_RESOURCE_ACCESS_KIND_ALLOW = 1,
    COREWEBVIEW2_HOST_RESOURCE_ACCESS_KIND_DENY_CORS = 2,
};

struct ICoreWebView2;
struct ICoreWebView2ContentLoadingEventHandler;
struct ICoreWebView2Controller;
struct ICoreWebView2ExecuteScriptCompletedHandler;
struct ICoreWebView2Environment;

// ---- IIDs

inline constexpr IID IID_ICoreWebView2 = {
    0x76eceacb, 0x0462, 0x4d94, {0xac, 0x83, 0x42, 0x3a, 0x67, 0x93, 0x77, 0x5e}};
inline constexpr IID IID_ICoreWebView2_3 = {
    0xa0d6df20, 0x3b92, 0x416d, {0xaa, 0x0c, 0x43, 0x7a, 0x9c, 0x72, 0x78, 0x57}};
inline constexpr IID IID_ICoreWebView2_4 = {
    0x20d02d59, 0x6df2, 0x42dc, {0xbd, 0x06, 0xf9, 0x8a, 0x69, 0x4b, 0x13, 0x02}};
inline constexpr IID IID_ICoreWebView2DownloadStartingEventHandler = {
    0xefedc989, 0xc396, 0x41ca, {0x83, 0xf7, 0x07, 0xf8, 0x45, 0xa5, 0x57, 0x24}};
inline constexpr IID IID_ICoreWebView2DownloadStartingEventArgs = {
    0xe99bbe21, 0x43e9, 0x4544, {0xa7, 0x32, 0x28, 0x27, 0x64, 0xea, 0xfa, 0x60}};
inline constexpr IID IID_ICoreWebView2_8 = {
    0xe9632730, 0x6e1e, 0x43ab, {0xb7, 0xb8, 0x7b, 0x2c, 0x9e, 0x62, 0xe0, 0x94}};
inline constexpr IID IID_ICoreWebView2Controller = {
    0x4d00c0d1, 0x9434, 0x4eb6, {0x80, 0x78, 0x86, 0x97, 0xa5, 0x60, 0x33, 0x4f}};
inline constexpr IID IID_ICoreWebView2Environment = {
    0xb96d755e, 0x0319, 0x4e92, {0xa2, 0x96, 0x23, 0x43, 0x6f, 0x46, 0xa1, 0xfc}};
inline constexpr IID IID_ICoreWebView2Settings = {
    0xe562e4f0, 0xd7fa, 0x43ac, {0x8d, 0x71, 0xc0, 0x51, 0x50, 0x49, 0x9f, 0x00}};
inline constexpr IID IID_ICoreWebView2Deferral = {
    0xc10e7f7b, 0xb585, 0x46f0, {0xa6, 0x23, 0x8b, 0xef, 0xbf, 0x3e, 0x4e, 0xe0}};
inline constexpr IID IID_ICoreWebView2CreateCoreWebView2EnvironmentCompletedHandler = {
    0x4e8a3389, 0xc9d8, 0x4bd2, {0xb6, 0xb5, 0x12, 0x4f, 0xee, 0x6c, 0xc1, 0x4d}};
inline constexpr IID IID_ICoreWebView2CreateCoreWebView2ControllerCompletedHandler = {
    0x6c4819f3, 0xc9b7, 0x4260, {0x81, 0x27, 0xc9, 0xf5, 0xbd, 0xe7, 0xf6, 0x8c}};
inline constexpr IID IID_ICoreWebView2AddScriptToExecuteOnDocumentCreatedCompletedHandler = {
    0xb99369f3, 0x9b11, 0x47b5, {0xbc, 0x6f, 0x8e, 0x78, 0x95, 0xfc, 0xea, 0x17}};
inline constexpr IID IID_ICoreWebView2ExecuteScriptCompletedHandler = {
    0x49511172, 0xcc67, 0x4bca, {0x99, 0x23, 0x13, 0x71, 0x12, 0xf4, 0xc4, 0xcc}};
inline constexpr IID IID_ICoreWebView2NavigationStartingEventHandler = {
    0x9adbe429, 0xf36d, 0x432b, {0x9d, 0xdc, 0xf8, 0x88, 0x1f, 0xbd, 0x76, 0xe3}};
inline constexpr IID IID_ICoreWebView2NavigationStartingEventArgs = {
    0x5b495469, 0xe119, 0x438a, {0x9b, 0x18, 0x76, 0x04, 0xf2, 0x5f, 0x2e, 0x49}};
inline constexpr IID IID_ICoreWebView2NavigationCompletedEventHandler = {
    0xd33a35bf, 0x1c49, 0x4f98, {0x93, 0xab, 0x00, 0x6e, 0x05, 0x33, 0xfe, 0x1c}};
inline constexpr IID IID_ICoreWebView2NavigationCompletedEventArgs = {
    0x30d68b7d, 0x20d9, 0x4752, {0xa9, 0xca, 0xec, 0x84, 0x48, 0xfb, 0xb5, 0xc1}};
inline constexpr IID IID_ICoreWebView2NewWindowRequestedEventHandler = {
    0xd4c185fe, 0xc81c, 0x4989, {0x97, 0xaf, 0x2d, 0x3f, 0xa7, 0xab, 0x56, 0x51}};
inline constexpr IID IID_ICoreWebView2NewWindowRequestedEventArgs = {
    0x34acb11c, 0xfc37, 0x4418, {0x91, 0x32, 0xf9, 0xc2, 0x1d, 0x1e, 0xaf, 0xb9}};
inline constexpr IID IID_ICoreWebView2ProcessFailedEventHandler = {
    0x79e0aea4, 0x990b, 0x42d9, {0xaa, 0x1d, 0x0f, 0xcc, 0x2e, 0x5b, 0xc7, 0xf1}};
inline constexpr IID IID_ICoreWebView2ProcessFailedEventArgs = {
    0x8155a9a4, 0x1474, 0x4a86, {0x8c, 0xae, 0x15, 0x1b, 0x0f, 0xa6, 0xb8, 0xca}};
inline constexpr IID IID_ICoreWebView2AcceleratorKeyPressedEventHandler = {
    0xb29c7e28, 0xfa79, 0x41a8, {0x8e, 0x44, 0x65, 0x81, 0x1c, 0x76, 0xdc, 0xb2}};
inline constexpr IID IID_ICoreWebView2AcceleratorKeyPressedEventArgs = {
    0x9f760f8a, 0xfb79, 0x42be, {0x99, 0x90, 0x7b, 0x56, 0x90, 0x0f, 0xa9, 0xc7}};
inline constexpr IID IID_ICoreWebView2DocumentTitleChangedEventHandler = {
    0xf5f2b923, 0x953e, 0x4042, {0x9f, 0x95, 0xf3, 0xa1, 0x18, 0xe1, 0xaf, 0xd4}};
inline constexpr IID IID_ICoreWebView2ContainsFullScreenElementChangedEventHandler = {
    0xe45d98b1, 0xafef, 0x45be, {0x8b, 0xaf, 0x6c, 0x77, 0x28, 0x86, 0x7f, 0x73}};
inline constexpr IID IID_ICoreWebView2WindowCloseRequestedEventHandler = {
    0x5c19e9e0, 0x092f, 0x486b, {0xaf, 0xfa, 0xca, 0x82, 0x31, 0x91, 0x30, 0x39}};
inline constexpr IID IID_ICoreWebView2ContentLoadingEventHandler = {
    0x364471e7, 0xf2be, 0x4910, {0xbd, 0xba, 0xd7, 0x20, 0x77, 0xd5, 0x1c, 0x4b}};

// ---- small objects handed to the program

struct ICoreWebView2Deferral : IUnknown {
    virtual HRESULT STDMETHODCALLTYPE Complete() = 0;
};

struct ICoreWebView2Settings : IUnknown {
    WGS_WEBVIEW2_UNUSED(get_IsScriptEnabled)
    WGS_WEBVIEW2_UNUSED(put_IsScriptEnabled)
    WGS_WEBVIEW2_UNUSED(get_IsWebMessageEnabled)
    WGS_WEBVIEW2_UNUSED(put_IsWebMessageEnabled)
    WGS_WEBVIEW2_UNUSED(get_AreDefaultScriptDialogsEnabled)
    WGS_WEBVIEW2_UNUSED(put_AreDefaultScriptDialogsEnabled)
    WGS_WEBVIEW2_UNUSED(get_IsStatusBarEnabled)
    virtual HRESULT STDMETHODCALLTYPE put_IsStatusBarEnabled(BOOL isStatusBarEnabled) = 0;
    WGS_WEBVIEW2_UNUSED(get_AreDevToolsEnabled)
    virtual HRESULT STDMETHODCALLTYPE put_AreDevToolsEnabled(BOOL areDevToolsEnabled) = 0;
    WGS_WEBVIEW2_UNUSED(get_AreDefaultContextMenusEnabled)
    WGS_WEBVIEW2_UNUSED(put_AreDefaultContextMenusEnabled)
    WGS_WEBVIEW2_UNUSED(get_AreHostObjectsAllowed)
    virtual HRESULT STDMETHODCALLTYPE put_AreHostObjectsAllowed(BOOL allowed) = 0;
    WGS_WEBVIEW2_UNUSED(get_IsZoomControlEnabled)
    virtual HRESULT STDMETHODCALLTYPE put_IsZoomControlEnabled(BOOL enabled) = 0;
    WGS_WEBVIEW2_UNUSED(get_IsBuiltInErrorPageEnabled)
    WGS_WEBVIEW2_UNUSED(put_IsBuiltInErrorPageEnabled)
};

// ---- event arguments

struct ICoreWebView2NavigationStartingEventArgs : IUnknown {
    virtual HRESULT STDMETHODCALLTYPE get_Uri(LPWSTR* uri) = 0;
    WGS_WEBVIEW2_UNUSED(get_IsUserInitiated)
    WGS_WEBVIEW2_UNUSED(get_IsRedirected)
    WGS_WEBVIEW2_UNUSED(get_RequestHeaders)
    WGS_WEBVIEW2_UNUSED(get_Cancel)
    virtual HRESULT STDMETHODCALLTYPE put_Cancel(BOOL cancel) = 0;
    WGS_WEBVIEW2_UNUSED(get_NavigationId)
};

struct ICoreWebView2NavigationCompletedEventArgs : IUnknown {
    virtual HRESULT STDMETHODCALLTYPE get_IsSuccess(BOOL* isSuccess) = 0;
    virtual HRESULT STDMETHODCALLTYPE get_WebErrorStatus(COREWEBVIEW2_WEB_ERROR_STATUS* status) = 0;
    WGS_WEBVIEW2_UNUSED(get_NavigationId)
};

struct ICoreWebView2NewWindowRequestedEventArgs : IUnknown {
    virtual HRESULT STDMETHODCALLTYPE get_Uri(LPWSTR* uri) = 0;
    virtual HRESULT STDMETHODCALLTYPE put_NewWindow(ICoreWebView2* newWindow) = 0;
    WGS_WEBVIEW2_UNUSED(get_NewWindow)
    virtual HRESULT STDMETHODCALLTYPE put_Handled(BOOL handled) = 0;
    WGS_WEBVIEW2_UNUSED(get_Handled)
    WGS_WEBVIEW2_UNUSED(get_IsUserInitiated)
    virtual HRESULT STDMETHODCALLTYPE GetDeferral(ICoreWebView2Deferral** deferral) = 0;
    WGS_WEBVIEW2_UNUSED(get_WindowFeatures)
};

struct ICoreWebView2DownloadStartingEventArgs : IUnknown {
    WGS_WEBVIEW2_UNUSED(get_DownloadOperation)
    WGS_WEBVIEW2_UNUSED(get_Cancel)
    virtual HRESULT STDMETHODCALLTYPE put_Cancel(BOOL cancel) = 0;
    virtual HRESULT STDMETHODCALLTYPE get_ResultFilePath(LPWSTR* resultFilePath) = 0;
    virtual HRESULT STDMETHODCALLTYPE put_ResultFilePath(LPCWSTR resultFilePath) = 0;
    WGS_WEBVIEW2_UNUSED(get_Handled)
    WGS_WEBVIEW2_UNUSED(put_Handled)
    virtual HRESULT STDMETHODCALLTYPE GetDeferral(ICoreWebView2Deferral** deferral) = 0;
};

struct ICoreWebView2ProcessFailedEventArgs : IUnknown {
    virtual HRESULT STDMETHODCALLTYPE get_ProcessFailedKind(COREWEBVIEW2_PROCESS_FAILED_KIND* kind) = 0;
};

struct ICoreWebView2AcceleratorKeyPressedEventArgs : IUnknown {
    virtual HRESULT STDMETHODCALLTYPE get_KeyEventKind(COREWEBVIEW2_KEY_EVENT_KIND* kind) = 0;
    virtual HRESULT STDMETHODCALLTYPE get_VirtualKey(UINT* virtualKey) = 0;
    virtual HRESULT STDMETHODCALLTYPE get_KeyEventLParam(INT* lParam) = 0;
    WGS_WEBVIEW2_UNUSED(get_PhysicalKeyStatus)
    WGS_WEBVIEW2_UNUSED(get_Handled)
    virtual HRESULT STDMETHODCALLTYPE put_Handled(BOOL handled) = 0;
};

// ---- handlers the program implements

struct ICoreWebView2CreateCoreWebView2EnvironmentCompletedHandler : IUnknown {
    virtual HRESULT STDMETHODCALLTYPE Invoke(HRESULT errorCode, ICoreWebView2Environment* environment) = 0;
};

struct ICoreWebView2CreateCoreWebView2ControllerCompletedHandler : IUnknown {
    virtual HRESULT STDMETHODCALLTYPE Invoke(HRESULT errorCode, ICoreWebView2Controller* controller) = 0;
};

// `id` names the script for RemoveScriptToExecuteOnDocumentCreated.
struct ICoreWebView2AddScriptToExecuteOnDocumentCreatedCompletedHandler : IUnknown {
    virtual HRESULT STDMETHODCALLTYPE Invoke(HRESULT errorCode, LPCWSTR id) = 0;
};

struct ICoreWebView2ExecuteScriptCompletedHandler : IUnknown {
    virtual HRESULT STDMETHODCALLTYPE Invoke(HRESULT errorCode, LPCWSTR resultObjectAsJson) = 0;
};

// The answer of a method of the DevTools protocol called through the view
// (.../reference/win32/icorewebview2calldevtoolsprotocolmethodcompletedhandler):
// its result object as JSON, or an error.
inline constexpr IID IID_ICoreWebView2CallDevToolsProtocolMethodCompletedHandler = {
    0x5c4889f0, 0x5ef6, 0x4c5a, {0x95, 0x2c, 0xd8, 0xf1, 0xb9, 0x2d, 0x05, 0x74}};

struct ICoreWebView2CallDevToolsProtocolMethodCompletedHandler : IUnknown {
    virtual HRESULT STDMETHODCALLTYPE Invoke(HRESULT errorCode, LPCWSTR returnObjectAsJson) = 0;
};

struct ICoreWebView2NavigationStartingEventHandler : IUnknown {
    virtual HRESULT STDMETHODCALLTYPE Invoke(ICoreWebView2* sender,
                                             ICoreWebView2NavigationStartingEventArgs* args) = 0;
};

struct ICoreWebView2NavigationCompletedEventHandler : IUnknown {
    virtual HRESULT STDMETHODCALLTYPE Invoke(ICoreWebView2* sender,
                                             ICoreWebView2NavigationCompletedEventArgs* args) = 0;
};

struct ICoreWebView2NewWindowRequestedEventHandler : IUnknown {
    virtual HRESULT STDMETHODCALLTYPE Invoke(ICoreWebView2* sender,
                                             ICoreWebView2NewWindowRequestedEventArgs* args) = 0;
};

struct ICoreWebView2DownloadStartingEventHandler : IUnknown {
    virtual HRESULT STDMETHODCALLTYPE Invoke(ICoreWebView2* sender,
                                             ICoreWebView2DownloadStartingEventArgs* args) = 0;
};

struct ICoreWebView2ProcessFailedEventHandler : IUnknown {
    virtual HRESULT STDMETHODCALLTYPE Invoke(ICoreWebView2* sender,
                                             ICoreWebView2ProcessFailedEventArgs* args) = 0;
};

struct ICoreWebView2AcceleratorKeyPressedEventHandler : IUnknown {
    virtual HRESULT STDMETHODCALLTYPE Invoke(ICoreWebView2Controller* sender,
                                             ICoreWebView2AcceleratorKeyPressedEventArgs* args) = 0;
};

// The three events whose arguments carry nothing (an IUnknown, null or not).
struct ICoreWebView2DocumentTitleChangedEventHandler : IUnknown {
    virtual HRESULT STDMETHODCALLTYPE Invoke(ICoreWebView2* sender, IUnknown* args) = 0;
};

struct ICoreWebView2ContainsFullScreenElementChangedEventHandler : IUnknown {
    virtual HRESULT STDMETHODCALLTYPE Invoke(ICoreWebView2* sender, IUnknown* args) = 0;
};

struct ICoreWebView2WindowCloseRequestedEventHandler : IUnknown {
    virtual HRESULT STDMETHODCALLTYPE Invoke(ICoreWebView2* sender, IUnknown* args) = 0;
};

// Its arguments (ICoreWebView2ContentLoadingEventArgs) are never read.
struct ICoreWebView2ContentLoadingEventHandler : IUnknown {
    virtual HRESULT STDMETHODCALLTYPE Invoke(ICoreWebView2* sender, IUnknown* args) = 0;
};

// ---- the requests the program answers itself (webview2_loads.h): the
// view's WebResourceRequested event, its arguments, the request and the
// answer. Members, arguments and order from the reference pages
// .../icorewebview2webresourcerequestedeventargs, .../icorewebview2webresourcerequest,
// .../icorewebview2httprequestheaders, .../icorewebview2webresourceresponse and
// the runtime's metadata as above; the context's values from
// .../webview2-idl#corewebview2_web_resource_context.

// Which kinds of request a filter takes: all of them (documents, scripts,
// fetches, media, ...).
enum COREWEBVIEW2_WEB_RESOURCE_CONTEXT {
    COREWEBVIEW2_WEB_RESOURCE_CONTEXT_ALL = 0,
};

inline constexpr IID IID_ICoreWebView2WebResourceRequestedEventHandler = {
    0xab00b74c, 0x15f1, 0x4646, {0x80, 0xe8, 0xe7, 0x63, 0x41, 0xd2, 0x5d, 0x71}};
inline constexpr IID IID_ICoreWebView2WebResourceRequestedEventArgs = {
    0x453e667f, 0x12c7, 0x49d4, {0xbe, 0x6d, 0xdd, 0xbe, 0x79, 0x56, 0xf5, 0x7a}};
inline constexpr IID IID_ICoreWebView2WebResourceRequest = {
    0x97055cd4, 0x512c, 0x4264, {0x8b, 0x5f, 0xe3, 0xf4, 0x46, 0xce, 0xa6, 0xa5}};
inline constexpr IID IID_ICoreWebView2HttpRequestHeaders = {
    0xe86cac0e, 0x5523, 0x465c, {0xb5, 0x36, 0x8f, 0xb9, 0xfc, 0x8c, 0x8c, 0x60}};
inline constexpr IID IID_ICoreWebView2WebResourceResponse = {
    0xaafcc94f, 0xfa27, 0x48fd, {0x97, 0xdf, 0x83, 0x0e, 0xf7, 0x5a, 0xae, 0xc9}};

// The request's headers as the page sent them (the network stack may add
// more later, which the program never sees).
struct ICoreWebView2HttpRequestHeaders : IUnknown {
    // The value of `name`'s header; an error where there is none.
    virtual HRESULT STDMETHODCALLTYPE GetHeader(LPCWSTR name, LPWSTR* value) = 0;
    WGS_WEBVIEW2_UNUSED(GetHeaders)
    virtual HRESULT STDMETHODCALLTYPE Contains(LPCWSTR name, BOOL* contains) = 0;
    WGS_WEBVIEW2_UNUSED(SetHeader)
    WGS_WEBVIEW2_UNUSED(RemoveHeader)
    WGS_WEBVIEW2_UNUSED(GetIterator)
};

struct ICoreWebView2WebResourceRequest : IUnknown {
    virtual HRESULT STDMETHODCALLTYPE get_Uri(LPWSTR* uri) = 0;
    WGS_WEBVIEW2_UNUSED(put_Uri)
    virtual HRESULT STDMETHODCALLTYPE get_Method(LPWSTR* method) = 0;
    WGS_WEBVIEW2_UNUSED(put_Method)
    // The body (a POST's); null where there is none.
    virtual HRESULT STDMETHODCALLTYPE get_Content(IStream** content) = 0;
    WGS_WEBVIEW2_UNUSED(put_Content)
    virtual HRESULT STDMETHODCALLTYPE get_Headers(ICoreWebView2HttpRequestHeaders** headers) = 0;
};

// Made by ICoreWebView2Environment::CreateWebResourceResponse with all it
// holds; the program reads nothing back.
struct ICoreWebView2WebResourceResponse : IUnknown {
    WGS_WEBVIEW2_UNUSED(get_Content)
    WGS_WEBVIEW2_UNUSED(put_Content)
    WGS_WEBVIEW2_UNUSED(get_Headers)
    WGS_WEBVIEW2_UNUSED(get_StatusCode)
    WGS_WEBVIEW2_UNUSED(put_StatusCode)
    WGS_WEBVIEW2_UNUSED(get_ReasonPhrase)
    WGS_WEBVIEW2_UNUSED(put_ReasonPhrase)
};

struct ICoreWebView2WebResourceRequestedEventArgs : IUnknown {
    virtual HRESULT STDMETHODCALLTYPE get_Request(ICoreWebView2WebResourceRequest** request) = 0;
    WGS_WEBVIEW2_UNUSED(get_Response)
    // The answer the request completes with, once the handler (or the
    // deferral it took) is done.
    virtual HRESULT STDMETHODCALLTYPE put_Response(ICoreWebView2WebResourceResponse* response) = 0;
    virtual HRESULT STDMETHODCALLTYPE GetDeferral(ICoreWebView2Deferral** deferral) = 0;
    WGS_WEBVIEW2_UNUSED(get_ResourceContext)
};

struct ICoreWebView2WebResourceRequestedEventHandler : IUnknown {
    virtual HRESULT STDMETHODCALLTYPE Invoke(ICoreWebView2* sender,
                                             ICoreWebView2WebResourceRequestedEventArgs* args) = 0;
};

// ---- the runtime's objects

struct ICoreWebView2Environment : IUnknown {
    virtual HRESULT STDMETHODCALLTYPE CreateCoreWebView2Controller(
        HWND parentWindow, ICoreWebView2CreateCoreWebView2ControllerCompletedHandler* handler) = 0;
    // An answer for WebResourceRequested: `headers` are the raw header lines,
    // separated by newlines.
    virtual HRESULT STDMETHODCALLTYPE
    CreateWebResourceResponse(IStream* content, int statusCode, LPCWSTR reasonPhrase, LPCWSTR headers,
                              ICoreWebView2WebResourceResponse** response) = 0;
    virtual HRESULT STDMETHODCALLTYPE get_BrowserVersionString(LPWSTR* versionInfo) = 0;
    WGS_WEBVIEW2_UNUSED(add_NewBrowserVersionAvailable)
    WGS_WEBVIEW2_UNUSED(remove_NewBrowserVersionAvailable)
};

struct ICoreWebView2Controller : IUnknown {
    WGS_WEBVIEW2_UNUSED(get_IsVisible)
    virtual HRESULT STDMETHODCALLTYPE put_IsVisible(BOOL isVisible) = 0;
    virtual HRESULT STDMETHODCALLTYPE get_Bounds(RECT* bounds) = 0;
    virtual HRESULT STDMETHODCALLTYPE put_Bounds(RECT bounds) = 0;
    virtual HRESULT STDMETHODCALLTYPE get_ZoomFactor(double* zoomFactor) = 0;
    virtual HRESULT STDMETHODCALLTYPE put_ZoomFactor(double zoomFactor) = 0;
    WGS_WEBVIEW2_UNUSED(add_ZoomFactorChanged)
    WGS_WEBVIEW2_UNUSED(remove_ZoomFactorChanged)
    WGS_WEBVIEW2_UNUSED(SetBoundsAndZoomFactor)
    virtual HRESULT STDMETHODCALLTYPE MoveFocus(COREWEBVIEW2_MOVE_FOCUS_REASON reason) = 0;
    WGS_WEBVIEW2_UNUSED(add_MoveFocusRequested)
    WGS_WEBVIEW2_UNUSED(remove_MoveFocusRequested)
    WGS_WEBVIEW2_UNUSED(add_GotFocus)
    WGS_WEBVIEW2_UNUSED(remove_GotFocus)
    WGS_WEBVIEW2_UNUSED(add_LostFocus)
    WGS_WEBVIEW2_UNUSED(remove_LostFocus)
    virtual HRESULT STDMETHODCALLTYPE add_AcceleratorKeyPressed(
        ICoreWebView2AcceleratorKeyPressedEventHandler* handler, EventRegistrationToken* token) = 0;
    virtual HRESULT STDMETHODCALLTYPE remove_AcceleratorKeyPressed(EventRegistrationToken token) = 0;
    WGS_WEBVIEW2_UNUSED(get_ParentWindow)
    WGS_WEBVIEW2_UNUSED(put_ParentWindow)
    virtual HRESULT STDMETHODCALLTYPE NotifyParentWindowPositionChanged() = 0;
    virtual HRESULT STDMETHODCALLTYPE Close() = 0;
    virtual HRESULT STDMETHODCALLTYPE get_CoreWebView2(ICoreWebView2** coreWebView2) = 0;
};

struct ICoreWebView2 : IUnknown {
    virtual HRESULT STDMETHODCALLTYPE get_Settings(ICoreWebView2Settings** settings) = 0;
    virtual HRESULT STDMETHODCALLTYPE get_Source(LPWSTR* uri) = 0;
    virtual HRESULT STDMETHODCALLTYPE Navigate(LPCWSTR uri) = 0;
    virtual HRESULT STDMETHODCALLTYPE NavigateToString(LPCWSTR htmlContent) = 0;
    virtual HRESULT STDMETHODCALLTYPE add_NavigationStarting(
        ICoreWebView2NavigationStartingEventHandler* handler, EventRegistrationToken* token) = 0;
    virtual HRESULT STDMETHODCALLTYPE remove_NavigationStarting(EventRegistrationToken token) = 0;
    // Raised when a top-level navigation's document is about to be made,
    // before any of its content or its document-creation scripts run.
    virtual HRESULT STDMETHODCALLTYPE add_ContentLoading(ICoreWebView2ContentLoadingEventHandler* handler,
                                                         EventRegistrationToken* token) = 0;
    virtual HRESULT STDMETHODCALLTYPE remove_ContentLoading(EventRegistrationToken token) = 0;
    WGS_WEBVIEW2_UNUSED(add_SourceChanged)
    WGS_WEBVIEW2_UNUSED(remove_SourceChanged)
    WGS_WEBVIEW2_UNUSED(add_HistoryChanged)
    WGS_WEBVIEW2_UNUSED(remove_HistoryChanged)
    virtual HRESULT STDMETHODCALLTYPE add_NavigationCompleted(
        ICoreWebView2NavigationCompletedEventHandler* handler, EventRegistrationToken* token) = 0;
    virtual HRESULT STDMETHODCALLTYPE remove_NavigationCompleted(EventRegistrationToken token) = 0;
    virtual HRESULT STDMETHODCALLTYPE add_FrameNavigationStarting(
        ICoreWebView2NavigationStartingEventHandler* handler, EventRegistrationToken* token) = 0;
    virtual HRESULT STDMETHODCALLTYPE remove_FrameNavigationStarting(EventRegistrationToken token) = 0;
    WGS_WEBVIEW2_UNUSED(add_FrameNavigationCompleted)
    WGS_WEBVIEW2_UNUSED(remove_FrameNavigationCompleted)
    WGS_WEBVIEW2_UNUSED(add_ScriptDialogOpening)
    WGS_WEBVIEW2_UNUSED(remove_ScriptDialogOpening)
    WGS_WEBVIEW2_UNUSED(add_PermissionRequested)
    WGS_WEBVIEW2_UNUSED(remove_PermissionRequested)
    virtual HRESULT STDMETHODCALLTYPE add_ProcessFailed(ICoreWebView2ProcessFailedEventHandler* handler,
                                                        EventRegistrationToken* token) = 0;
    virtual HRESULT STDMETHODCALLTYPE remove_ProcessFailed(EventRegistrationToken token) = 0;
    // Runs before any script of every later document, top-level and in
    // child frames alike (the reference's remarks), from the next
    // navigation on once the handler has been told.
    virtual HRESULT STDMETHODCALLTYPE AddScriptToExecuteOnDocumentCreated(
        LPCWSTR javaScript, ICoreWebView2AddScriptToExecuteOnDocumentCreatedCompletedHandler* handler) = 0;
    // Takes back a script added above by the id its handler was given; it
    // runs in no document created after this.
    virtual HRESULT STDMETHODCALLTYPE RemoveScriptToExecuteOnDocumentCreated(LPCWSTR id) = 0;
    virtual HRESULT STDMETHODCALLTYPE ExecuteScript(LPCWSTR javaScript,
                                                    ICoreWebView2ExecuteScriptCompletedHandler* handler) = 0;
    WGS_WEBVIEW2_UNUSED(CapturePreview)
    virtual HRESULT STDMETHODCALLTYPE Reload() = 0;
    WGS_WEBVIEW2_UNUSED(PostWebMessageAsJson)
    WGS_WEBVIEW2_UNUSED(PostWebMessageAsString)
    WGS_WEBVIEW2_UNUSED(add_WebMessageReceived)
    WGS_WEBVIEW2_UNUSED(remove_WebMessageReceived)
    // Calls `methodName` ("Domain.method") of the DevTools protocol with its
    // parameters (a JSON object) in the view's page, apart from the page's
    // scripts; the handler gets the result (.../reference/win32/icorewebview2).
    virtual HRESULT STDMETHODCALLTYPE
    CallDevToolsProtocolMethod(LPCWSTR methodName, LPCWSTR parametersAsJson,
                               ICoreWebView2CallDevToolsProtocolMethodCompletedHandler* handler) = 0;
    WGS_WEBVIEW2_UNUSED(get_BrowserProcessId)
    WGS_WEBVIEW2_UNUSED(get_CanGoBack)
    WGS_WEBVIEW2_UNUSED(get_CanGoForward)
    WGS_WEBVIEW2_UNUSED(GoBack)
    WGS_WEBVIEW2_UNUSED(GoForward)
    WGS_WEBVIEW2_UNUSED(GetDevToolsProtocolEventReceiver)
    virtual HRESULT STDMETHODCALLTYPE Stop() = 0;
    virtual HRESULT STDMETHODCALLTYPE add_NewWindowRequested(
        ICoreWebView2NewWindowRequestedEventHandler* handler, EventRegistrationToken* token) = 0;
    virtual HRESULT STDMETHODCALLTYPE remove_NewWindowRequested(EventRegistrationToken token) = 0;
    virtual HRESULT STDMETHODCALLTYPE add_DocumentTitleChanged(
        ICoreWebView2DocumentTitleChangedEventHandler* handler, EventRegistrationToken* token) = 0;
    virtual HRESULT STDMETHODCALLTYPE remove_DocumentTitleChanged(EventRegistrationToken token) = 0;
    virtual HRESULT STDMETHODCALLTYPE get_DocumentTitle(LPWSTR* title) = 0;
    WGS_WEBVIEW2_UNUSED(AddHostObjectToScript)
    WGS_WEBVIEW2_UNUSED(RemoveHostObjectFromScript)
    WGS_WEBVIEW2_UNUSED(OpenDevToolsWindow)
    virtual HRESULT STDMETHODCALLTYPE
    add_ContainsFullScreenElementChanged(ICoreWebView2ContainsFullScreenElementChangedEventHandler* handler,
                                         EventRegistrationToken* token) = 0;
    virtual HRESULT STDMETHODCALLTYPE
    remove_ContainsFullScreenElementChanged(EventRegistrationToken token) = 0;
    virtual HRESULT STDMETHODCALLTYPE get_ContainsFullScreenElement(BOOL* containsFullScreenElement) = 0;
    // Requests of the view's pages for addresses matching a filter (`uri`
    // with * as a wildcard) come to the handler before the network.
    virtual HRESULT STDMETHODCALLTYPE add_WebResourceRequested(
        ICoreWebView2WebResourceRequestedEventHandler* handler, EventRegistrationToken* token) = 0;
    virtual HRESULT STDMETHODCALLTYPE remove_WebResourceRequested(EventRegistrationToken token) = 0;
    virtual HRESULT STDMETHODCALLTYPE
    AddWebResourceRequestedFilter(LPCWSTR uri, COREWEBVIEW2_WEB_RESOURCE_CONTEXT resourceContext) = 0;
    virtual HRESULT STDMETHODCALLTYPE
    RemoveWebResourceRequestedFilter(LPCWSTR uri, COREWEBVIEW2_WEB_RESOURCE_CONTEXT resourceContext) = 0;
    virtual HRESULT STDMETHODCALLTYPE add_WindowCloseRequested(
        ICoreWebView2WindowCloseRequestedEventHandler* handler, EventRegistrationToken* token) = 0;
    virtual HRESULT STDMETHODCALLTYPE remove_WindowCloseRequested(EventRegistrationToken token) = 0;
};

// ICoreWebView2_2 to _8 add members one after the other, each interface
// deriving from the one before: _3 adds folders served under a host name,
// _4 downloads, _8 the view's own mute. (_2 has no IID here: the program
// never asks for it.)
struct ICoreWebView2_3 : ICoreWebView2 {
    // ICoreWebView2_2
    WGS_WEBVIEW2_UNUSED(add_WebResourceResponseReceived)
    WGS_WEBVIEW2_UNUSED(remove_WebResourceResponseReceived)
    WGS_WEBVIEW2_UNUSED(NavigateWithWebResourceRequest)
    WGS_WEBVIEW2_UNUSED(add_DOMContentLoaded)
    WGS_WEBVIEW2_UNUSED(remove_DOMContentLoaded)
    WGS_WEBVIEW2_UNUSED(get_CookieManager)
    // The environment the view was made in (its reference is the caller's).
    virtual HRESULT STDMETHODCALLTYPE get_Environment(ICoreWebView2Environment** environment) = 0;
    // ICoreWebView2_3
    WGS_WEBVIEW2_UNUSED(TrySuspend)
    WGS_WEBVIEW2_UNUSED(Resume)
    WGS_WEBVIEW2_UNUSED(get_IsSuspended)
    // Requests of the view's pages and frames for https://hostName/... are
    // answered from the folder, never from the network; `accessKind` says
    // what pages of other origins may read there.
    virtual HRESULT STDMETHODCALLTYPE SetVirtualHostNameToFolderMapping(
        LPCWSTR hostName, LPCWSTR folderPath, COREWEBVIEW2_HOST_RESOURCE_ACCESS_KIND accessKind) = 0;
    WGS_WEBVIEW2_UNUSED(ClearVirtualHostNameToFolderMapping)
};

struct ICoreWebView2_4 : ICoreWebView2_3 {
    WGS_WEBVIEW2_UNUSED(add_FrameCreated)
    WGS_WEBVIEW2_UNUSED(remove_FrameCreated)
    virtual HRESULT STDMETHODCALLTYPE add_DownloadStarting(ICoreWebView2DownloadStartingEventHandler* handler,
                                                           EventRegistrationToken* token) = 0;
    virtual HRESULT STDMETHODCALLTYPE remove_DownloadStarting(EventRegistrationToken token) = 0;
};

struct ICoreWebView2_8 : ICoreWebView2_4 {
    // ICoreWebView2_5
    WGS_WEBVIEW2_UNUSED(add_ClientCertificateRequested)
    WGS_WEBVIEW2_UNUSED(remove_ClientCertificateRequested)
    // ICoreWebView2_6
    WGS_WEBVIEW2_UNUSED(OpenTaskManagerWindow)
    // ICoreWebView2_7
    WGS_WEBVIEW2_UNUSED(PrintToPdf)
    // ICoreWebView2_8
    WGS_WEBVIEW2_UNUSED(add_IsMutedChanged)
    WGS_WEBVIEW2_UNUSED(remove_IsMutedChanged)
    virtual HRESULT STDMETHODCALLTYPE get_IsMuted(BOOL* value) = 0;
    virtual HRESULT STDMETHODCALLTYPE put_IsMuted(BOOL value) = 0;
    WGS_WEBVIEW2_UNUSED(add_IsDocumentPlayingAudioChanged)
    WGS_WEBVIEW2_UNUSED(remove_IsDocumentPlayingAudioChanged)
    WGS_WEBVIEW2_UNUSED(get_IsDocumentPlayingAudio)
};

// Which sources' requests a filter added through ICoreWebView2_22 takes
// (flags): the page's documents (the top one and every frame, other origins'
// included, with the dedicated workers they start), shared workers, service
// workers. Flags, so not counted from 0: the values are those the
// reference gives the same enumeration's members, e.g.
// https://learn.microsoft.com/microsoft-edge/webview2/reference/winrt/microsoft_web_webview2_core/corewebview2webresourcerequestsourcekinds
// (None 0x0, Document 0x1, SharedWorker 0x2, ServiceWorker 0x4, All 0xffffffff);
// the members and their arguments from .../reference/win32/icorewebview2_22.
enum COREWEBVIEW2_WEB_RESOURCE_REQUEST_SOURCE_KINDS : unsigned {
    COREWEBVIEW2_WEB_RESOURCE_REQUEST_SOURCE_KINDS_NONE = 0,
    COREWEBVIEW2_WEB_RESOURCE_REQUEST_SOURCE_KINDS_DOCUMENT = 0x1,
    COREWEBVIEW2_WEB_RESOURCE_REQUEST_SOURCE_KINDS_SHARED_WORKER = 0x2,
    COREWEBVIEW2_WEB_RESOURCE_REQUEST_SOURCE_KINDS_SERVICE_WORKER = 0x4,
    COREWEBVIEW2_WEB_RESOURCE_REQUEST_SOURCE_KINDS_ALL = 0xffffffff,
};

inline constexpr IID IID_ICoreWebView2_22 = {
    0xdb75dfc7, 0xa857, 0x4632, {0xa3, 0x98, 0x69, 0x69, 0xdd, 0xe2, 0x6c, 0x0a}};

// The format GetFavicon encodes the page's icon in.
enum COREWEBVIEW2_FAVICON_IMAGE_FORMAT {
    COREWEBVIEW2_FAVICON_IMAGE_FORMAT_PNG = 0,
    COREWEBVIEW2_FAVICON_IMAGE_FORMAT_JPEG = 1,
};

inline constexpr IID IID_ICoreWebView2_15 = {
    0x517b2d1d, 0x7dae, 0x4a66, {0xa4, 0xf4, 0x10, 0x35, 0x2f, 0xfb, 0x95, 0x18}};
inline constexpr IID IID_ICoreWebView2GetFaviconCompletedHandler = {
    0xa2508329, 0x7da8, 0x49d7, {0x8c, 0x05, 0xfa, 0x12, 0x5e, 0x4a, 0xee, 0x8d}};

// The page's icon, encoded by the runtime (in its own processes) as asked:
// a stream of its bytes, or an error (.../reference/win32/icorewebview2getfaviconcompletedhandler).
struct ICoreWebView2GetFaviconCompletedHandler : IUnknown {
    virtual HRESULT STDMETHODCALLTYPE Invoke(HRESULT errorCode, IStream* result) = 0;
};

// ICoreWebView2_9 to _15 add members one after the other as _2 to _8 do;
// _15 (since 1.0.1293.44) the page's icon (.../reference/win32/icorewebview2_15).
struct ICoreWebView2_15 : ICoreWebView2_8 {
    // ICoreWebView2_9
    WGS_WEBVIEW2_UNUSED(add_IsDefaultDownloadDialogOpenChanged)
    WGS_WEBVIEW2_UNUSED(remove_IsDefaultDownloadDialogOpenChanged)
    WGS_WEBVIEW2_UNUSED(get_IsDefaultDownloadDialogOpen)
    WGS_WEBVIEW2_UNUSED(OpenDefaultDownloadDialog)
    WGS_WEBVIEW2_UNUSED(CloseDefaultDownloadDialog)
    WGS_WEBVIEW2_UNUSED(get_DefaultDownloadDialogCornerAlignment)
    WGS_WEBVIEW2_UNUSED(put_DefaultDownloadDialogCornerAlignment)
    WGS_WEBVIEW2_UNUSED(get_DefaultDownloadDialogMargin)
    WGS_WEBVIEW2_UNUSED(put_DefaultDownloadDialogMargin)
    // ICoreWebView2_10
    WGS_WEBVIEW2_UNUSED(add_BasicAuthenticationRequested)
    WGS_WEBVIEW2_UNUSED(remove_BasicAuthenticationRequested)
    // ICoreWebView2_11
    WGS_WEBVIEW2_UNUSED(CallDevToolsProtocolMethodForSession)
    WGS_WEBVIEW2_UNUSED(add_ContextMenuRequested)
    WGS_WEBVIEW2_UNUSED(remove_ContextMenuRequested)
    // ICoreWebView2_12
    WGS_WEBVIEW2_UNUSED(add_StatusBarTextChanged)
    WGS_WEBVIEW2_UNUSED(remove_StatusBarTextChanged)
    WGS_WEBVIEW2_UNUSED(get_StatusBarText)
    // ICoreWebView2_13
    WGS_WEBVIEW2_UNUSED(get_Profile)
    // ICoreWebView2_14
    WGS_WEBVIEW2_UNUSED(add_ServerCertificateErrorDetected)
    WGS_WEBVIEW2_UNUSED(remove_ServerCertificateErrorDetected)
    WGS_WEBVIEW2_UNUSED(ClearServerCertificateErrorActions)
    // ICoreWebView2_15
    WGS_WEBVIEW2_UNUSED(add_FaviconChanged)
    WGS_WEBVIEW2_UNUSED(remove_FaviconChanged)
    WGS_WEBVIEW2_UNUSED(get_FaviconUri)
    virtual HRESULT STDMETHODCALLTYPE GetFavicon(COREWEBVIEW2_FAVICON_IMAGE_FORMAT format,
                                                 ICoreWebView2GetFaviconCompletedHandler* handler) = 0;
};

// _16 to _22 add members one after the other as well;
// _22 (since 1.0.2365.46) adds WebResourceRequested filters that say which
// sources' requests they take. The reference marks ICoreWebView2's own
// filter deprecated, as one that "does not behave as expected for iframes"
// (https://learn.microsoft.com/dotnet/api/microsoft.web.webview2.core.corewebview2.addwebresourcerequestedfilter),
// and introduces _22 as the one whose filters bring the event for frames of
// other origins (.../reference/win32/icorewebview2_22). A filter not added
// answers E_INVALIDARG to its removal.
struct ICoreWebView2_22 : ICoreWebView2_15 {
    // ICoreWebView2_16
    WGS_WEBVIEW2_UNUSED(Print)
    WGS_WEBVIEW2_UNUSED(ShowPrintUI)
    WGS_WEBVIEW2_UNUSED(PrintToPdfStream)
    // ICoreWebView2_17
    WGS_WEBVIEW2_UNUSED(PostSharedBufferToScript)
    // ICoreWebView2_18
    WGS_WEBVIEW2_UNUSED(add_LaunchingExternalUriScheme)
    WGS_WEBVIEW2_UNUSED(remove_LaunchingExternalUriScheme)
    // ICoreWebView2_19
    WGS_WEBVIEW2_UNUSED(get_MemoryUsageTargetLevel)
    WGS_WEBVIEW2_UNUSED(put_MemoryUsageTargetLevel)
    // ICoreWebView2_20
    WGS_WEBVIEW2_UNUSED(get_FrameId)
    // ICoreWebView2_21
    WGS_WEBVIEW2_UNUSED(ExecuteScriptWithResult)
    // ICoreWebView2_22: requests for addresses matching `uri` (* as a
    // wildcard) of the kinds in `resourceContext` made by the sources in
    // `requestSourceKinds` come to the WebResourceRequested handlers.
    virtual HRESULT STDMETHODCALLTYPE AddWebResourceRequestedFilterWithRequestSourceKinds(
        LPCWSTR uri, COREWEBVIEW2_WEB_RESOURCE_CONTEXT resourceContext,
        COREWEBVIEW2_WEB_RESOURCE_REQUEST_SOURCE_KINDS requestSourceKinds) = 0;
    // Takes back a filter added above with the same three arguments.
    virtual HRESULT STDMETHODCALLTYPE RemoveWebResourceRequestedFilterWithRequestSourceKinds(
        LPCWSTR uri, COREWEBVIEW2_WEB_RESOURCE_CONTEXT resourceContext,
        COREWEBVIEW2_WEB_RESOURCE_REQUEST_SOURCE_KINDS requestSourceKinds) = 0;
};

#undef WGS_WEBVIEW2_UNUSED

}  // namespace wgs::win32::webview2
