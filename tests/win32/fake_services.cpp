#include "fake_services.h"

#include <audioclient.h>
#include <audiopolicy.h>
#include <mmdeviceapi.h>

#include <algorithm>

namespace wgs::win32 {
namespace {

ServiceRecord record;

// ---- power

EXECUTION_STATE WINAPI fakeSetThreadExecutionState(EXECUTION_STATE state) {
    record.executionStates.push_back(state);
    record.executionThreads.push_back(GetCurrentThreadId());
    return ES_CONTINUOUS;  // the previous state
}

HANDLE WINAPI fakePowerCreateRequest(PREASON_CONTEXT context) {
    const bool simple = context && context->Version == POWER_REQUEST_CONTEXT_VERSION &&
                        context->Flags == POWER_REQUEST_CONTEXT_SIMPLE_STRING &&
                        context->Reason.SimpleReasonString;
    record.requestReasons.push_back(simple ? context->Reason.SimpleReasonString : L"(not a simple reason)");
    return reinterpret_cast<HANDLE>(static_cast<INT_PTR>(0x100 + record.requestReasons.size()));
}

BOOL WINAPI fakePowerSetRequest(HANDLE, POWER_REQUEST_TYPE type) {
    record.requestTypes.push_back(type);
    return TRUE;
}

BOOL WINAPI fakeCloseHandle(HANDLE handle) {
    record.requestsClosed.push_back(handle);
    return TRUE;
}

// ---- the registry: every key is the one key of the record

HKEY const kFakeKey = reinterpret_cast<HKEY>(static_cast<INT_PTR>(0x4B1));

std::wstring rootName(HKEY root) {
    if (root == HKEY_CURRENT_USER) return L"HKCU";
    if (root == HKEY_LOCAL_MACHINE) return L"HKLM";
    return L"(another root)";
}

LSTATUS WINAPI fakeRegCreateKeyEx(HKEY root, LPCWSTR path, DWORD, LPWSTR, DWORD, REGSAM access,
                                  LPSECURITY_ATTRIBUTES, PHKEY key, LPDWORD) {
    record.keysOpened.push_back(rootName(root) + L"\\" + (path ? path : L""));
    record.keysAccess.push_back(access);
    if (record.createKeyAnswer != ERROR_SUCCESS) return record.createKeyAnswer;
    ++record.keysOpen;
    *key = kFakeKey;
    return ERROR_SUCCESS;
}

LSTATUS WINAPI fakeRegQueryValueEx(HKEY key, LPCWSTR name, LPDWORD, LPDWORD type, LPBYTE data, LPDWORD size) {
    if (key != kFakeKey) return ERROR_INVALID_HANDLE;
    const auto found = record.registryValues.find(name ? name : L"");
    if (found == record.registryValues.end()) return ERROR_FILE_NOT_FOUND;
    const auto& value = found->second;
    if (type) *type = value.type;
    const DWORD needed = static_cast<DWORD>(value.data.size());
    if (data && size && *size < needed) {
        *size = needed;
        return ERROR_MORE_DATA;
    }
    if (data) std::copy(value.data.begin(), value.data.end(), data);
    if (size) *size = needed;
    return ERROR_SUCCESS;
}

LSTATUS WINAPI fakeRegSetValueEx(HKEY key, LPCWSTR name, DWORD, DWORD type, const BYTE* data, DWORD size) {
    if (key != kFakeKey) return ERROR_INVALID_HANDLE;
    record.valuesWritten.push_back(name ? name : L"");
    if (record.setValueAnswer != ERROR_SUCCESS) return record.setValueAnswer;
    record.registryValues[name ? name : L""] = {type, std::vector<BYTE>(data, data + size)};
    return ERROR_SUCCESS;
}

LSTATUS WINAPI fakeRegCloseKey(HKEY key) {
    if (key != kFakeKey) return ERROR_INVALID_HANDLE;
    --record.keysOpen;
    return ERROR_SUCCESS;
}

// ---- the audio session: one object plays the whole chain

// {A95664D2-9614-4F35-A746-DE8DB63617E6}
const IID kIidDeviceEnumerator = {
    0xA95664D2, 0x9614, 0x4F35, {0xA7, 0x46, 0xDE, 0x8D, 0xB6, 0x36, 0x17, 0xE6}};
// {BCDE0395-E52F-467C-8E3D-C4579291692E}
const CLSID kClsidDeviceEnumerator = {
    0xBCDE0395, 0xE52F, 0x467C, {0x8E, 0x3D, 0xC4, 0x57, 0x92, 0x91, 0x69, 0x2E}};
// {BFA971F1-4D5E-40BB-935E-967039BFBEE4}
const IID kIidSessionManager = {0xBFA971F1, 0x4D5E, 0x40BB, {0x93, 0x5E, 0x96, 0x70, 0x39, 0xBF, 0xBE, 0xE4}};

class FakeAudio final : public IMMDeviceEnumerator,
                        public IMMDevice,
                        public IAudioSessionManager,
                        public ISimpleAudioVolume {
public:
    HRESULT STDMETHODCALLTYPE QueryInterface(REFIID, void** out) override {
        if (out) *out = nullptr;
        return E_NOINTERFACE;
    }
    ULONG STDMETHODCALLTYPE AddRef() override { return static_cast<ULONG>(++record.liveAudioObjects); }
    ULONG STDMETHODCALLTYPE Release() override { return static_cast<ULONG>(--record.liveAudioObjects); }

    // IMMDeviceEnumerator
    HRESULT STDMETHODCALLTYPE EnumAudioEndpoints(EDataFlow, DWORD, IMMDeviceCollection**) override {
        return E_NOTIMPL;
    }
    HRESULT STDMETHODCALLTYPE GetDefaultAudioEndpoint(EDataFlow flow, ERole role,
                                                      IMMDevice** device) override {
        record.audioCalls.push_back(std::string("endpoint ") + (flow == eRender ? "render" : "capture") +
                                    (role == eConsole ? " console" : " other"));
        *device = nullptr;
        if (!record.haveDevice) return static_cast<HRESULT>(0x80070490);  // E_NOTFOUND
        AddRef();
        *device = this;
        return S_OK;
    }
    HRESULT STDMETHODCALLTYPE GetDevice(LPCWSTR, IMMDevice**) override { return E_NOTIMPL; }
    HRESULT STDMETHODCALLTYPE RegisterEndpointNotificationCallback(IMMNotificationClient*) override {
        return E_NOTIMPL;
    }
    HRESULT STDMETHODCALLTYPE UnregisterEndpointNotificationCallback(IMMNotificationClient*) override {
        return E_NOTIMPL;
    }

    // IMMDevice
    HRESULT STDMETHODCALLTYPE Activate(REFIID iid, DWORD, PROPVARIANT*, void** out) override {
        const bool sessions = IsEqualIID(iid, kIidSessionManager);
        record.audioCalls.push_back(sessions ? "activate sessions" : "activate other");
        *out = nullptr;
        if (!sessions) return E_NOINTERFACE;
        AddRef();
        *out = static_cast<IAudioSessionManager*>(this);
        return S_OK;
    }
    HRESULT STDMETHODCALLTYPE OpenPropertyStore(DWORD, IPropertyStore**) override { return E_NOTIMPL; }
    HRESULT STDMETHODCALLTYPE GetId(LPWSTR*) override { return E_NOTIMPL; }
    HRESULT STDMETHODCALLTYPE GetState(DWORD*) override { return E_NOTIMPL; }

    // IAudioSessionManager
    HRESULT STDMETHODCALLTYPE GetAudioSessionControl(LPCGUID, DWORD, IAudioSessionControl**) override {
        return E_NOTIMPL;
    }
    HRESULT STDMETHODCALLTYPE GetSimpleAudioVolume(LPCGUID session, DWORD crossProcess,
                                                   ISimpleAudioVolume** volume) override {
        record.audioCalls.push_back(std::string("volume ") + (session ? "of a session" : "default") +
                                    (crossProcess ? " shared" : " own"));
        AddRef();
        *volume = this;
        return S_OK;
    }

    // ISimpleAudioVolume
    HRESULT STDMETHODCALLTYPE SetMasterVolume(float, LPCGUID) override { return E_NOTIMPL; }
    HRESULT STDMETHODCALLTYPE GetMasterVolume(float*) override { return E_NOTIMPL; }
    HRESULT STDMETHODCALLTYPE SetMute(WINBOOL muted, LPCGUID) override {
        record.audioCalls.push_back(muted ? "mute" : "unmute");
        record.sessionMuted = muted != FALSE;
        return S_OK;
    }
    HRESULT STDMETHODCALLTYPE GetMute(WINBOOL* muted) override {
        record.audioCalls.push_back("read");
        *muted = record.sessionMuted ? TRUE : FALSE;
        return S_OK;
    }
};

FakeAudio audio;

HRESULT WINAPI fakeCoCreateInstance(REFCLSID clsid, LPUNKNOWN outer, DWORD context, REFIID iid, LPVOID* out) {
    const bool right = IsEqualCLSID(clsid, kClsidDeviceEnumerator) && IsEqualIID(iid, kIidDeviceEnumerator) &&
                       !outer && (context & CLSCTX_INPROC_SERVER);
    record.audioCalls.push_back(right ? "create" : "create something else");
    *out = nullptr;
    if (!right) return REGDB_E_CLASSNOTREG;
    audio.AddRef();
    *out = static_cast<IMMDeviceEnumerator*>(&audio);
    return S_OK;
}

// A desktop of the test process's own, never the user's.
std::wstring fakeDesktopFolder() {
    wchar_t temp[MAX_PATH];
    GetTempPathW(MAX_PATH, temp);
    const std::wstring folder = std::wstring(temp) + L"wgs-desktop-" + std::to_wstring(GetCurrentProcessId());
    CreateDirectoryW(folder.c_str(), nullptr);
    return folder;
}

}  // namespace

std::wstring fakeDesktop() {
    return fakeDesktopFolder();
}

ServiceRecord& serviceRecord() {
    return record;
}

void resetServiceRecord() {
    record = ServiceRecord{};
}

Win32Services fakeServices() {
    Win32Services services;
    services.power.setThreadExecutionState = &fakeSetThreadExecutionState;
    services.power.powerCreateRequest = &fakePowerCreateRequest;
    services.power.powerSetRequest = &fakePowerSetRequest;
    services.power.closeHandle = &fakeCloseHandle;
    services.audio.coCreateInstance = &fakeCoCreateInstance;
    services.registry.createKey = &fakeRegCreateKeyEx;
    services.registry.queryValue = &fakeRegQueryValueEx;
    services.registry.setValue = &fakeRegSetValueEx;
    services.registry.closeKey = &fakeRegCloseKey;
    services.desktopFolder = &fakeDesktopFolder;
    return services;
}

}  // namespace wgs::win32
