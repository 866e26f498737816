// The runtime's interfaces as webview2_api.h declares them, against their
// published layout kept here as data: every member of each interface in
// vtable order, and its IID. A member the program calls must sit at the slot
// the runtime has it at; a slot missing or added anywhere in an interface
// moves the members after it, or the end of the interface, and fails here.
#include "platform/win32/webview2_api.h"

#include <gtest/gtest.h>
#include <windows.h>

#include <cstddef>
#include <cstdio>
#include <cstring>
#include <string>
#include <vector>

namespace wgs::win32::webview2 {
namespace {

// The published layout: members after IUnknown's three, in vtable order.
struct PublishedInterface {
    const char* name;
    const char* iid;
    std::vector<const char*> members;
    const char* base = nullptr;  // the interface it extends, if not IUnknown
};

const std::vector<PublishedInterface>& published() {
    static const std::vector<PublishedInterface> table = {
        {"ICoreWebView2Environment",
         "b96d755e-0319-4e92-a296-23436f46a1fc",
         {"CreateCoreWebView2Controller", "CreateWebResourceResponse", "get_BrowserVersionString",
          "add_NewBrowserVersionAvailable", "remove_NewBrowserVersionAvailable"}},
        {"ICoreWebView2Controller",
         "4d00c0d1-9434-4eb6-8078-8697a560334f",
         {"get_IsVisible",
          "put_IsVisible",
          "get_Bounds",
          "put_Bounds",
          "get_ZoomFactor",
          "put_ZoomFactor",
          "add_ZoomFactorChanged",
          "remove_ZoomFactorChanged",
          "SetBoundsAndZoomFactor",
          "MoveFocus",
          "add_MoveFocusRequested",
          "remove_MoveFocusRequested",
          "add_GotFocus",
          "remove_GotFocus",
          "add_LostFocus",
          "remove_LostFocus",
          "add_AcceleratorKeyPressed",
          "remove_AcceleratorKeyPressed",
          "get_ParentWindow",
          "put_ParentWindow",
          "NotifyParentWindowPositionChanged",
          "Close",
          "get_CoreWebView2"}},
        {"ICoreWebView2",
         "76eceacb-0462-4d94-ac83-423a6793775e",
         {"get_Settings",
          "get_Source",
          "Navigate",
          "NavigateToString",
          "add_NavigationStarting",
          "remove_NavigationStarting",
          "add_ContentLoading",
          "remove_ContentLoading",
          "add_SourceChanged",
          "remove_SourceChanged",
          "add_HistoryChanged",
          "remove_HistoryChanged",
          "add_NavigationCompleted",
          "remove_NavigationCompleted",
          "add_FrameNavigationStarting",
          "remove_FrameNavigationStarting",
          "add_FrameNavigationCompleted",
          "remove_FrameNavigationCompleted",
          "add_ScriptDialogOpening",
          "remove_ScriptDialogOpening",
          "add_PermissionRequested",
          "remove_PermissionRequested",
          "add_ProcessFailed",
          "remove_ProcessFailed",
          "AddScriptToExecuteOnDocumentCreated",
          "RemoveScriptToExecuteOnDocumentCreated",
          "ExecuteScript",
          "CapturePreview",
          "Reload",
          "PostWebMessageAsJson",
          "PostWebMessageAsString",
          "add_WebMessageReceived",
          "remove_WebMessageReceived",
          "CallDevToolsProtocolMethod",
          "get_BrowserProcessId",
          "get_CanGoBack",
          "get_CanGoForward",
          "GoBack",
          "GoForward",
          "GetDevToolsProtocolEventReceiver",
          "Stop",
          "add_NewWindowRequested",
          "remove_NewWindowRequested",
          "add_DocumentTitleChanged",
          "remove_DocumentTitleChanged",
          "get_DocumentTitle",
          "AddHostObjectToScript",
          "RemoveHostObjectFromScript",
          "OpenDevToolsWindow",
          "add_ContainsFullScreenElementChanged",
          "remove_ContainsFullScreenElementChanged",
          "get_ContainsFullScreenElement",
          "add_WebResourceRequested",
          "remove_WebResourceRequested",
          "AddWebResourceRequestedFilter",
          "RemoveWebResourceRequestedFilter",
          "add_WindowCloseRequested",
          "remove_WindowCloseRequested"}},
        // ICoreWebView2_2 and _3 in order; then _4; then _5, _6, _7 and _8.
        {"ICoreWebView2_3",
         "a0d6df20-3b92-416d-aa0c-437a9c727857",
         {"add_WebResourceResponseReceived", "remove_WebResourceResponseReceived",
          "NavigateWithWebResourceRequest", "add_DOMContentLoaded", "remove_DOMContentLoaded",
          "get_CookieManager", "get_Environment", "TrySuspend", "Resume", "get_IsSuspended",
          "SetVirtualHostNameToFolderMapping", "ClearVirtualHostNameToFolderMapping"},
         "ICoreWebView2"},
        {"ICoreWebView2_4",
         "20d02d59-6df2-42dc-bd06-f98a694b1302",
         {"add_FrameCreated", "remove_FrameCreated", "add_DownloadStarting", "remove_DownloadStarting"},
         "ICoreWebView2_3"},
        {"ICoreWebView2_8",
         "e9632730-6e1e-43ab-b7b8-7b2c9e62e094",
         {"add_ClientCertificateRequested", "remove_ClientCertificateRequested", "OpenTaskManagerWindow",
          "PrintToPdf", "add_IsMutedChanged", "remove_IsMutedChanged", "get_IsMuted", "put_IsMuted",
          "add_IsDocumentPlayingAudioChanged", "remove_IsDocumentPlayingAudioChanged",
          "get_IsDocumentPlayingAudio"},
         "ICoreWebView2_4"},
        // _9 to _14 in order, then _15's own four.
        {"ICoreWebView2_15",
         "517b2d1d-7dae-4a66-a4f4-10352ffb9518",
         {"add_IsDefaultDownloadDialogOpenChanged",
          "remove_IsDefaultDownloadDialogOpenChanged",
          "get_IsDefaultDownloadDialogOpen",
          "OpenDefaultDownloadDialog",
          "CloseDefaultDownloadDialog",
          "get_DefaultDownloadDialogCornerAlignment",
          "put_DefaultDownloadDialogCornerAlignment",
          "get_DefaultDownloadDialogMargin",
          "put_DefaultDownloadDialogMargin",
          "add_BasicAuthenticationRequested",
          "remove_BasicAuthenticationRequested",
          "CallDevToolsProtocolMethodForSession",
          "add_ContextMenuRequested",
          "remove_ContextMenuRequested",
          "add_StatusBarTextChanged",
          "remove_StatusBarTextChanged",
          "get_StatusBarText",
          "get_Profile",
          "add_ServerCertificateErrorDetected",
          "remove_ServerCertificateErrorDetected",
          "ClearServerCertificateErrorActions",
          "add_FaviconChanged",
          "remove_FaviconChanged",
          "get_FaviconUri",
          "GetFavicon"},
         "ICoreWebView2_8"},
        // _16 to _21 in order, then _22's own two.
        {"ICoreWebView2_22",
         "db75dfc7-a857-4632-a398-6969dde26c0a",
         {"Print", "ShowPrintUI", "PrintToPdfStream", "PostSharedBufferToScript",
          "add_LaunchingExternalUriScheme", "remove_LaunchingExternalUriScheme", "get_MemoryUsageTargetLevel",
          "put_MemoryUsageTargetLevel", "get_FrameId", "ExecuteScriptWithResult",
          "AddWebResourceRequestedFilterWithRequestSourceKinds",
          "RemoveWebResourceRequestedFilterWithRequestSourceKinds"},
         "ICoreWebView2_15"},
        {"ICoreWebView2GetFaviconCompletedHandler", "a2508329-7da8-49d7-8c05-fa125e4aee8d", {"Invoke"}},
        {"ICoreWebView2ContentLoadingEventHandler", "364471e7-f2be-4910-bdba-d72077d51c4b", {"Invoke"}},
        {"ICoreWebView2DownloadStartingEventArgs",
         "e99bbe21-43e9-4544-a732-282764eafa60",
         {"get_DownloadOperation", "get_Cancel", "put_Cancel", "get_ResultFilePath", "put_ResultFilePath",
          "get_Handled", "put_Handled", "GetDeferral"}},
        {"ICoreWebView2DownloadStartingEventHandler", "efedc989-c396-41ca-83f7-07f845a55724", {"Invoke"}},
        {"ICoreWebView2Settings",
         "e562e4f0-d7fa-43ac-8d71-c05150499f00",
         {"get_IsScriptEnabled", "put_IsScriptEnabled", "get_IsWebMessageEnabled", "put_IsWebMessageEnabled",
          "get_AreDefaultScriptDialogsEnabled", "put_AreDefaultScriptDialogsEnabled",
          "get_IsStatusBarEnabled", "put_IsStatusBarEnabled", "get_AreDevToolsEnabled",
          "put_AreDevToolsEnabled", "get_AreDefaultContextMenusEnabled", "put_AreDefaultContextMenusEnabled",
          "get_AreHostObjectsAllowed", "put_AreHostObjectsAllowed", "get_IsZoomControlEnabled",
          "put_IsZoomControlEnabled", "get_IsBuiltInErrorPageEnabled", "put_IsBuiltInErrorPageEnabled"}},
        {"ICoreWebView2Deferral", "c10e7f7b-b585-46f0-a623-8befbf3e4ee0", {"Complete"}},
        {"ICoreWebView2NavigationStartingEventArgs",
         "5b495469-e119-438a-9b18-7604f25f2e49",
         {"get_Uri", "get_IsUserInitiated", "get_IsRedirected", "get_RequestHeaders", "get_Cancel",
          "put_Cancel", "get_NavigationId"}},
        {"ICoreWebView2NavigationCompletedEventArgs",
         "30d68b7d-20d9-4752-a9ca-ec8448fbb5c1",
         {"get_IsSuccess", "get_WebErrorStatus", "get_NavigationId"}},
        {"ICoreWebView2NewWindowRequestedEventArgs",
         "34acb11c-fc37-4418-9132-f9c21d1eafb9",
         {"get_Uri", "put_NewWindow", "get_NewWindow", "put_Handled", "get_Handled", "get_IsUserInitiated",
          "GetDeferral", "get_WindowFeatures"}},
        {"ICoreWebView2ProcessFailedEventArgs",
         "8155a9a4-1474-4a86-8cae-151b0fa6b8ca",
         {"get_ProcessFailedKind"}},
        {"ICoreWebView2AcceleratorKeyPressedEventArgs",
         "9f760f8a-fb79-42be-9990-7b56900fa9c7",
         {"get_KeyEventKind", "get_VirtualKey", "get_KeyEventLParam", "get_PhysicalKeyStatus", "get_Handled",
          "put_Handled"}},
        {"ICoreWebView2CreateCoreWebView2EnvironmentCompletedHandler",
         "4e8a3389-c9d8-4bd2-b6b5-124fee6cc14d",
         {"Invoke"}},
        {"ICoreWebView2CreateCoreWebView2ControllerCompletedHandler",
         "6c4819f3-c9b7-4260-8127-c9f5bde7f68c",
         {"Invoke"}},
        {"ICoreWebView2AddScriptToExecuteOnDocumentCreatedCompletedHandler",
         "b99369f3-9b11-47b5-bc6f-8e7895fcea17",
         {"Invoke"}},
        {"ICoreWebView2ExecuteScriptCompletedHandler", "49511172-cc67-4bca-9923-137112f4c4cc", {"Invoke"}},
        {"ICoreWebView2CallDevToolsProtocolMethodCompletedHandler",
         "5c4889f0-5ef6-4c5a-952c-d8f1b92d0574",
         {"Invoke"}},
        {"ICoreWebView2NavigationStartingEventHandler", "9adbe429-f36d-432b-9ddc-f8881fbd76e3", {"Invoke"}},
        {"ICoreWebView2NavigationCompletedEventHandler", "d33a35bf-1c49-4f98-93ab-006e0533fe1c", {"Invoke"}},
        {"ICoreWebView2NewWindowRequestedEventHandler", "d4c185fe-c81c-4989-97af-2d3fa7ab5651", {"Invoke"}},
        {"ICoreWebView2ProcessFailedEventHandler", "79e0aea4-990b-42d9-aa1d-0fcc2e5bc7f1", {"Invoke"}},
        {"ICoreWebView2AcceleratorKeyPressedEventHandler",
         "b29c7e28-fa79-41a8-8e44-65811c76dcb2",
         {"Invoke"}},
        {"ICoreWebView2DocumentTitleChangedEventHandler", "f5f2b923-953e-4042-9f95-f3a118e1afd4", {"Invoke"}},
        {"ICoreWebView2ContainsFullScreenElementChangedEventHandler",
         "e45d98b1-afef-45be-8baf-6c7728867f73",
         {"Invoke"}},
        {"ICoreWebView2WindowCloseRequestedEventHandler", "5c19e9e0-092f-486b-affa-ca8231913039", {"Invoke"}},
        // The requests the program answers itself.
        {"ICoreWebView2WebResourceRequestedEventHandler", "ab00b74c-15f1-4646-80e8-e76341d25d71", {"Invoke"}},
        {"ICoreWebView2WebResourceRequestedEventArgs",
         "453e667f-12c7-49d4-be6d-ddbe7956f57a",
         {"get_Request", "get_Response", "put_Response", "GetDeferral", "get_ResourceContext"}},
        {"ICoreWebView2WebResourceRequest",
         "97055cd4-512c-4264-8b5f-e3f446cea6a5",
         {"get_Uri", "put_Uri", "get_Method", "put_Method", "get_Content", "put_Content", "get_Headers"}},
        {"ICoreWebView2HttpRequestHeaders",
         "e86cac0e-5523-465c-b536-8fb9fc8c8c60",
         {"GetHeader", "GetHeaders", "Contains", "SetHeader", "RemoveHeader", "GetIterator"}},
        {"ICoreWebView2WebResourceResponse",
         "aafcc94f-fa27-48fd-97df-830ef75aaec9",
         {"get_Content", "put_Content", "get_Headers", "get_StatusCode", "put_StatusCode", "get_ReasonPhrase",
          "put_ReasonPhrase"}},
    };
    return table;
}

// The vtable slot a pointer to a virtual member function names. With
// MinGW's g++ (the Itanium C++ ABI) its first word is 1 + the slot's byte
// offset in the vtable.
template <typename Member>
long slotOf(Member member) {
    struct Representation {
        std::ptrdiff_t pointer;
        std::ptrdiff_t adjustment;
    };
    static_assert(sizeof(Member) == sizeof(Representation), "not the Itanium layout of a member pointer");
    Representation r;
    std::memcpy(&r, &member, sizeof r);
    if ((r.pointer & 1) == 0 || r.adjustment != 0) return -1;  // not a virtual of this interface
    return static_cast<long>((r.pointer - 1) / static_cast<std::ptrdiff_t>(sizeof(void*)));
}

// One slot past an interface's last: a new virtual member of a class
// derived from it lands there.
template <typename Interface>
long endOf() {
    struct Probe : Interface {
        virtual void probe() {}
    };
    return slotOf(&Probe::probe);
}

struct Declared {
    const char* interfaceName;
    const char* member;
    long slot;
};

#define WGS_USED(I, m)        \
    Declared {                \
#I, #m, slotOf(&I::m) \
    }
#define WGS_END(I)           \
    Declared {               \
#I, "", endOf < I>() \
    }

std::vector<Declared> declared() {
    return {
        WGS_USED(ICoreWebView2Environment, CreateCoreWebView2Controller),
        WGS_USED(ICoreWebView2Environment, CreateWebResourceResponse),
        WGS_USED(ICoreWebView2Environment, get_BrowserVersionString),
        WGS_END(ICoreWebView2Environment),
        WGS_USED(ICoreWebView2Controller, put_IsVisible),
        WGS_USED(ICoreWebView2Controller, get_Bounds),
        WGS_USED(ICoreWebView2Controller, put_Bounds),
        WGS_USED(ICoreWebView2Controller, get_ZoomFactor),
        WGS_USED(ICoreWebView2Controller, put_ZoomFactor),
        WGS_USED(ICoreWebView2Controller, MoveFocus),
        WGS_USED(ICoreWebView2Controller, add_AcceleratorKeyPressed),
        WGS_USED(ICoreWebView2Controller, remove_AcceleratorKeyPressed),
        WGS_USED(ICoreWebView2Controller, NotifyParentWindowPositionChanged),
        WGS_USED(ICoreWebView2Controller, Close),
        WGS_USED(ICoreWebView2Controller, get_CoreWebView2),
        WGS_END(ICoreWebView2Controller),
        WGS_USED(ICoreWebView2, get_Settings),
        WGS_USED(ICoreWebView2, get_Source),
        WGS_USED(ICoreWebView2, Navigate),
        WGS_USED(ICoreWebView2, NavigateToString),
        WGS_USED(ICoreWebView2, add_NavigationStarting),
        WGS_USED(ICoreWebView2, remove_NavigationStarting),
        WGS_USED(ICoreWebView2, add_ContentLoading),
        WGS_USED(ICoreWebView2, remove_ContentLoading),
        WGS_USED(ICoreWebView2, add_NavigationCompleted),
        WGS_USED(ICoreWebView2, remove_NavigationCompleted),
        WGS_USED(ICoreWebView2, add_FrameNavigationStarting),
        WGS_USED(ICoreWebView2, remove_FrameNavigationStarting),
        WGS_USED(ICoreWebView2, add_ProcessFailed),
        WGS_USED(ICoreWebView2, remove_ProcessFailed),
        WGS_USED(ICoreWebView2, AddScriptToExecuteOnDocumentCreated),
        WGS_USED(ICoreWebView2, RemoveScriptToExecuteOnDocumentCreated),
        WGS_USED(ICoreWebView2, ExecuteScript),
        WGS_USED(ICoreWebView2, Reload),
        WGS_USED(ICoreWebView2, CallDevToolsProtocolMethod),
        WGS_USED(ICoreWebView2, Stop),
        WGS_USED(ICoreWebView2, add_NewWindowRequested),
        WGS_USED(ICoreWebView2, remove_NewWindowRequested),
        WGS_USED(ICoreWebView2, add_DocumentTitleChanged),
        WGS_USED(ICoreWebView2, remove_DocumentTitleChanged),
        WGS_USED(ICoreWebView2, get_DocumentTitle),
        WGS_USED(ICoreWebView2, add_ContainsFullScreenElementChanged),
        WGS_USED(ICoreWebView2, remove_ContainsFullScreenElementChanged),
        WGS_USED(ICoreWebView2, get_ContainsFullScreenElement),
        WGS_USED(ICoreWebView2, add_WebResourceRequested),
        WGS_USED(ICoreWebView2, remove_WebResourceRequested),
        WGS_USED(ICoreWebView2, AddWebResourceRequestedFilter),
        WGS_USED(ICoreWebView2, RemoveWebResourceRequestedFilter),
        WGS_USED(ICoreWebView2, add_WindowCloseRequested),
        WGS_USED(ICoreWebView2, remove_WindowCloseRequested),
        WGS_END(ICoreWebView2),
        WGS_USED(ICoreWebView2_3, get_Environment),
        WGS_USED(ICoreWebView2_3, SetVirtualHostNameToFolderMapping),
        WGS_END(ICoreWebView2_3),
        WGS_USED(ICoreWebView2_4, add_DownloadStarting),
        WGS_USED(ICoreWebView2_4, remove_DownloadStarting),
        WGS_END(ICoreWebView2_4),
        WGS_USED(ICoreWebView2DownloadStartingEventArgs, put_Cancel),
        WGS_USED(ICoreWebView2DownloadStartingEventArgs, get_ResultFilePath),
        WGS_USED(ICoreWebView2DownloadStartingEventArgs, put_ResultFilePath),
        WGS_USED(ICoreWebView2DownloadStartingEventArgs, GetDeferral),
        WGS_END(ICoreWebView2DownloadStartingEventArgs),
        WGS_USED(ICoreWebView2DownloadStartingEventHandler, Invoke),
        WGS_END(ICoreWebView2DownloadStartingEventHandler),
        WGS_USED(ICoreWebView2_8, get_IsMuted),
        WGS_USED(ICoreWebView2_8, put_IsMuted),
        WGS_END(ICoreWebView2_8),
        WGS_USED(ICoreWebView2_15, GetFavicon),
        WGS_END(ICoreWebView2_15),
        WGS_USED(ICoreWebView2GetFaviconCompletedHandler, Invoke),
        WGS_END(ICoreWebView2GetFaviconCompletedHandler),
        WGS_USED(ICoreWebView2ContentLoadingEventHandler, Invoke),
        WGS_END(ICoreWebView2ContentLoadingEventHandler),
        WGS_USED(ICoreWebView2_22, AddWebResourceRequestedFilterWithRequestSourceKinds),
        WGS_USED(ICoreWebView2_22, RemoveWebResourceRequestedFilterWithRequestSourceKinds),
        WGS_END(ICoreWebView2_22),
        WGS_USED(ICoreWebView2Settings, put_IsStatusBarEnabled),
        WGS_USED(ICoreWebView2Settings, put_AreDevToolsEnabled),
        WGS_USED(ICoreWebView2Settings, put_AreHostObjectsAllowed),
        WGS_USED(ICoreWebView2Settings, put_IsZoomControlEnabled),
        WGS_END(ICoreWebView2Settings),
        WGS_USED(ICoreWebView2Deferral, Complete),
        WGS_END(ICoreWebView2Deferral),
        WGS_USED(ICoreWebView2NavigationStartingEventArgs, get_Uri),
        WGS_USED(ICoreWebView2NavigationStartingEventArgs, put_Cancel),
        WGS_END(ICoreWebView2NavigationStartingEventArgs),
        WGS_USED(ICoreWebView2NavigationCompletedEventArgs, get_IsSuccess),
        WGS_USED(ICoreWebView2NavigationCompletedEventArgs, get_WebErrorStatus),
        WGS_END(ICoreWebView2NavigationCompletedEventArgs),
        WGS_USED(ICoreWebView2NewWindowRequestedEventArgs, get_Uri),
        WGS_USED(ICoreWebView2NewWindowRequestedEventArgs, put_NewWindow),
        WGS_USED(ICoreWebView2NewWindowRequestedEventArgs, put_Handled),
        WGS_USED(ICoreWebView2NewWindowRequestedEventArgs, GetDeferral),
        WGS_END(ICoreWebView2NewWindowRequestedEventArgs),
        WGS_USED(ICoreWebView2ProcessFailedEventArgs, get_ProcessFailedKind),
        WGS_END(ICoreWebView2ProcessFailedEventArgs),
        WGS_USED(ICoreWebView2AcceleratorKeyPressedEventArgs, get_KeyEventKind),
        WGS_USED(ICoreWebView2AcceleratorKeyPressedEventArgs, get_VirtualKey),
        WGS_USED(ICoreWebView2AcceleratorKeyPressedEventArgs, get_KeyEventLParam),
        WGS_USED(ICoreWebView2AcceleratorKeyPressedEventArgs, put_Handled),
        WGS_END(ICoreWebView2AcceleratorKeyPressedEventArgs),
        WGS_USED(ICoreWebView2CreateCoreWebView2EnvironmentCompletedHandler, Invoke),
        WGS_END(ICoreWebView2CreateCoreWebView2EnvironmentCompletedHandler),
        WGS_USED(ICoreWebView2CreateCoreWebView2ControllerCompletedHandler, Invoke),
        WGS_END(ICoreWebView2CreateCoreWebView2ControllerCompletedHandler),
        WGS_USED(ICoreWebView2AddScriptToExecuteOnDocumentCreatedCompletedHandler, Invoke),
        WGS_END(ICoreWebView2AddScriptToExecuteOnDocumentCreatedCompletedHandler),
        WGS_USED(ICoreWebView2ExecuteScriptCompletedHandler, Invoke),
        WGS_END(ICoreWebView2ExecuteScriptCompletedHandler),
        WGS_USED(ICoreWebView2CallDevToolsProtocolMethodCompletedHandler, Invoke),
        WGS_END(ICoreWebView2CallDevToolsProtocolMethodCompletedHandler),
        WGS_USED(ICoreWebView2NavigationStartingEventHandler, Invoke),
        WGS_END(ICoreWebView2NavigationStartingEventHandler),
        WGS_USED(ICoreWebView2NavigationCompletedEventHandler, Invoke),
        WGS_END(ICoreWebView2NavigationCompletedEventHandler),
        WGS_USED(ICoreWebView2NewWindowRequestedEventHandler, Invoke),
        WGS_END(ICoreWebView2NewWindowRequestedEventHandler),
        WGS_USED(ICoreWebView2ProcessFailedEventHandler, Invoke),
        WGS_END(ICoreWebView2ProcessFailedEventHandler),
        WGS_USED(ICoreWebView2AcceleratorKeyPressedEventHandler, Invoke),
        WGS_END(ICoreWebView2AcceleratorKeyPressedEventHandler),
        WGS_USED(ICoreWebView2DocumentTitleChangedEventHandler, Invoke),
        WGS_END(ICoreWebView2DocumentTitleChangedEventHandler),
        WGS_USED(ICoreWebView2ContainsFullScreenElementChangedEventHandler, Invoke),
        WGS_END(ICoreWebView2ContainsFullScreenElementChangedEventHandler),
        WGS_USED(ICoreWebView2WindowCloseRequestedEventHandler, Invoke),
        WGS_END(ICoreWebView2WindowCloseRequestedEventHandler),
        WGS_USED(ICoreWebView2WebResourceRequestedEventHandler, Invoke),
        WGS_END(ICoreWebView2WebResourceRequestedEventHandler),
        WGS_USED(ICoreWebView2WebResourceRequestedEventArgs, get_Request),
        WGS_USED(ICoreWebView2WebResourceRequestedEventArgs, put_Response),
        WGS_USED(ICoreWebView2WebResourceRequestedEventArgs, GetDeferral),
        WGS_END(ICoreWebView2WebResourceRequestedEventArgs),
        WGS_USED(ICoreWebView2WebResourceRequest, get_Uri),
        WGS_USED(ICoreWebView2WebResourceRequest, get_Method),
        WGS_USED(ICoreWebView2WebResourceRequest, get_Content),
        WGS_USED(ICoreWebView2WebResourceRequest, get_Headers),
        WGS_END(ICoreWebView2WebResourceRequest),
        WGS_USED(ICoreWebView2HttpRequestHeaders, GetHeader),
        WGS_USED(ICoreWebView2HttpRequestHeaders, Contains),
        WGS_END(ICoreWebView2HttpRequestHeaders),
        WGS_END(ICoreWebView2WebResourceResponse),
    };
}

struct DeclaredIid {
    const char* interfaceName;
    const IID* iid;
};

#define WGS_IID(I)   \
    DeclaredIid {    \
#I, &IID_##I \
    }

std::vector<DeclaredIid> declaredIids() {
    return {
        WGS_IID(ICoreWebView2Environment),
        WGS_IID(ICoreWebView2Controller),
        WGS_IID(ICoreWebView2),
        WGS_IID(ICoreWebView2_3),
        WGS_IID(ICoreWebView2_4),
        WGS_IID(ICoreWebView2_8),
        WGS_IID(ICoreWebView2_15),
        WGS_IID(ICoreWebView2_22),
        WGS_IID(ICoreWebView2GetFaviconCompletedHandler),
        WGS_IID(ICoreWebView2ContentLoadingEventHandler),
        WGS_IID(ICoreWebView2DownloadStartingEventArgs),
        WGS_IID(ICoreWebView2DownloadStartingEventHandler),
        WGS_IID(ICoreWebView2Settings),
        WGS_IID(ICoreWebView2Deferral),
        WGS_IID(ICoreWebView2NavigationStartingEventArgs),
        WGS_IID(ICoreWebView2NavigationCompletedEventArgs),
        WGS_IID(ICoreWebView2NewWindowRequestedEventArgs),
        WGS_IID(ICoreWebView2ProcessFailedEventArgs),
        WGS_IID(ICoreWebView2AcceleratorKeyPressedEventArgs),
        WGS_IID(ICoreWebView2CreateCoreWebView2EnvironmentCompletedHandler),
        WGS_IID(ICoreWebView2CreateCoreWebView2ControllerCompletedHandler),
        WGS_IID(ICoreWebView2AddScriptToExecuteOnDocumentCreatedCompletedHandler),
        WGS_IID(ICoreWebView2ExecuteScriptCompletedHandler),
        WGS_IID(ICoreWebView2CallDevToolsProtocolMethodCompletedHandler),
        WGS_IID(ICoreWebView2NavigationStartingEventHandler),
        WGS_IID(ICoreWebView2NavigationCompletedEventHandler),
        WGS_IID(ICoreWebView2NewWindowRequestedEventHandler),
        WGS_IID(ICoreWebView2ProcessFailedEventHandler),
        WGS_IID(ICoreWebView2AcceleratorKeyPressedEventHandler),
        WGS_IID(ICoreWebView2DocumentTitleChangedEventHandler),
        WGS_IID(ICoreWebView2ContainsFullScreenElementChangedEventHandler),
        WGS_IID(ICoreWebView2WindowCloseRequestedEventHandler),
        WGS_IID(ICoreWebView2WebResourceRequestedEventHandler),
        WGS_IID(ICoreWebView2WebResourceRequestedEventArgs),
        WGS_IID(ICoreWebView2WebResourceRequest),
        WGS_IID(ICoreWebView2HttpRequestHeaders),
        WGS_IID(ICoreWebView2WebResourceResponse),
    };
}

const PublishedInterface* publishedNamed(const std::string& name) {
    for (const PublishedInterface& p : published()) {
        if (name == p.name) return &p;
    }
    return nullptr;
}

std::string textOf(const IID& iid) {
    char text[40];
    std::snprintf(text, sizeof text, "%08lx-%04x-%04x-%02x%02x-%02x%02x%02x%02x%02x%02x",
                  static_cast<unsigned long>(iid.Data1), iid.Data2, iid.Data3, iid.Data4[0], iid.Data4[1],
                  iid.Data4[2], iid.Data4[3], iid.Data4[4], iid.Data4[5], iid.Data4[6], iid.Data4[7]);
    return text;
}

TEST(WebView2Api, EveryUsedMemberSitsAtItsPublishedSlotAndEveryInterfaceEndsWhereItsLayoutDoes) {
    constexpr long kUnknownSlots = 3;  // QueryInterface, AddRef, Release
    for (const Declared& d : declared()) {
        SCOPED_TRACE(std::string(d.interfaceName) + "::" + (*d.member ? d.member : "<end>"));
        const PublishedInterface* p = publishedNamed(d.interfaceName);
        ASSERT_NE(p, nullptr) << "no published layout for this interface";
        // The slots of the interfaces it extends come first.
        long first = kUnknownSlots;
        for (const PublishedInterface* b = p->base ? publishedNamed(p->base) : nullptr; b;
             b = b->base ? publishedNamed(b->base) : nullptr) {
            first += static_cast<long>(b->members.size());
        }
        long expected = first + static_cast<long>(p->members.size());
        if (*d.member) {
            expected = -1;
            for (std::size_t i = 0; i < p->members.size(); ++i) {
                if (std::strcmp(p->members[i], d.member) == 0) expected = first + static_cast<long>(i);
            }
            ASSERT_NE(expected, -1) << "a member the published interface does not have";
        }
        EXPECT_EQ(d.slot, expected);
    }
}

TEST(WebView2Api, EveryInterfaceHasItsPublishedIid) {
    const std::vector<DeclaredIid> iids = declaredIids();
    EXPECT_EQ(iids.size(), published().size()) << "an interface without its IID, or one not in the table";
    for (const DeclaredIid& d : iids) {
        SCOPED_TRACE(d.interfaceName);
        const PublishedInterface* p = publishedNamed(d.interfaceName);
        ASSERT_NE(p, nullptr);
        EXPECT_EQ(textOf(*d.iid), p->iid);
    }
}

TEST(WebView2Api, TheSlotReaderTellsSlotsApart) {
    // The reader itself: IUnknown's own members, and a shift by one slot.
    EXPECT_EQ(slotOf(&IUnknown::AddRef), 1);
    EXPECT_EQ(slotOf(&IUnknown::Release), 2);
    EXPECT_EQ(endOf<IUnknown>(), 3);
    struct Shifted : IUnknown {
        virtual HRESULT STDMETHODCALLTYPE extra() = 0;
        virtual HRESULT STDMETHODCALLTYPE Complete() = 0;
    };
    EXPECT_NE(slotOf(&Shifted::Complete), slotOf(&ICoreWebView2Deferral::Complete));
}

}  // namespace
}  // namespace wgs::win32::webview2
