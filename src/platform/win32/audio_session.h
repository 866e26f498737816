// Silencing the program: the process's own audio session on the default
// output device (MMDevice API: the device enumerator, the default render
// endpoint, its session manager, the session's ISimpleAudioVolume).
//
// The session is the whole process's, so silencing one pane silences every
// pane, frame and popup window of the program, and sounds started later too.
// The first object is made through a table of function pointers, so that a
// test can hand in fakes for the whole chain.
#pragma once

#include <windows.h>

namespace wgs::win32 {

struct AudioFunctions {
    HRESULT(WINAPI* coCreateInstance)(REFCLSID, LPUNKNOWN, DWORD, REFIID, LPVOID*) = nullptr;

    // The real functions of this system.
    static AudioFunctions system();
};

// Silences the session or lets it sound again; false when there is no
// session to set (no output device, no audio service).
bool setSessionMuted(const AudioFunctions& functions, bool muted);
// Whether the session is silenced (by this program or in the volume mixer);
// false when it cannot be read.
bool readSessionMuted(const AudioFunctions& functions, bool& muted);

}  // namespace wgs::win32
