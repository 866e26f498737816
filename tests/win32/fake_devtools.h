// The fake runtime's DevTools protocol (fake_webview2.h), for a game's
// saves: the page's top frame (its origin from the view's address), the
// local storage of each origin, the program's own script worlds, and a
// record of what the program asked. It runs no script: what the program's
// movie-hosts script finds is set by the test, and a script run anywhere
// but in a world the program made for itself is refused and counted, as the
// page's own world must never be used.
#pragma once

#include <windows.h>

#include <string>

#include "platform/win32/webview2_api.h"

extern "C" {

struct FakeDevToolsRecord {
    int calls;                   // every method called
    int worldsMade;              // Page.createIsolatedWorld
    int ownWorldScripts;         // Runtime.evaluate in a world the program made
    int pageWorldScripts;        // Runtime.evaluate anywhere else: refused
    int playersStopped;          // the program's script that stops the players
    int setsWithPlayersRunning;  // items set while the players had not been stopped
    int storageReads;            // DOMStorage.getDOMStorageItems
    int storageSets;             // DOMStorage.setDOMStorageItem
    int storageRemoves;          // DOMStorage.removeDOMStorageItem
    int otherOrigins;            // storage calls naming an origin other than the page's
    wchar_t lastMethod[64];
};

typedef FakeDevToolsRecord*(__cdecl* FakeDevToolsRecordFunction)();
// Empties every origin's storage and the record; answers come again.
typedef void(__cdecl* FakeDevToolsResetFunction)();
// What the program's script that looks for movies finds (a JSON array).
typedef void(__cdecl* FakeDevToolsSetHostsFunction)(const wchar_t* json);
// An item of `origin`'s storage ("http://game.test"), as a page sets it.
typedef void(__cdecl* FakeDevToolsSetItemFunction)(const wchar_t* origin, const wchar_t* key,
                                                   const wchar_t* value);
// An item of `origin`'s storage into `out` (at most `capacity` characters
// with the end): its length, or -1 where there is none.
typedef int(__cdecl* FakeDevToolsGetItemFunction)(const wchar_t* origin, const wchar_t* key, wchar_t* out,
                                                  int capacity);
// How many items `origin`'s storage holds.
typedef int(__cdecl* FakeDevToolsItemCountFunction)(const wchar_t* origin);
// From now on the protocol answers nothing (1) or again (0).
typedef void(__cdecl* FakeDevToolsSilentFunction)(int silent);
}

// The fake view's CallDevToolsProtocolMethod, for a page at `pageAddress`;
// answers come later, from a timer of the thread, as the runtime's come.
HRESULT fakeDevToolsCall(
    const std::wstring& pageAddress, LPCWSTR method, LPCWSTR params,
    wgs::win32::webview2::ICoreWebView2CallDevToolsProtocolMethodCompletedHandler* handler);
