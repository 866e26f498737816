// Downloads a page starts: the user is asked where to save the file (a Save
// dialog in the user's Downloads folder, named as the address suggests)
// before anything is fetched, and nothing is written when the user cancels.
//
// The control asks its host for a download manager (QueryService with
// SID_SDownloadManager on the client site, see browser_site.h) and, given
// this one, never shows its own prompt or writes anything itself. The file
// arrives in a temporary file beside the chosen one and takes its place only
// when complete, marked as coming from the Internet.
//
// The dialogs are called through a table of function pointers so that a test
// can answer them.
#pragma once

#include <windows.h>
// The declarations below build on windows.h.
#include <commdlg.h>
#include <downloadmgr.h>
#include <shlobj.h>

#include <string>

namespace wgs::win32 {

struct DownloadFunctions {
    BOOL(WINAPI* getSaveFileName)(LPOPENFILENAMEW) = nullptr;
    HRESULT(WINAPI* knownFolderPath)(REFKNOWNFOLDERID, DWORD, HANDLE, PWSTR*) = nullptr;
    int(WINAPI* messageBox)(HWND, LPCWSTR, LPCWSTR, UINT) = nullptr;

    // The real functions of this system.
    static DownloadFunctions system();
};

// The name a download is offered under: the last part of its address's path,
// decoded, made a valid Windows file name; "download" when there is none.
std::wstring suggestedFileName(const std::wstring& address);

// A download manager whose dialogs belong to the top-level window around
// `control`. One reference for the caller.
IDownloadManager* newDownloadManager(HWND control, const DownloadFunctions& functions);

}  // namespace wgs::win32
