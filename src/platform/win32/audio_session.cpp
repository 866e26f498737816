/*
 * Mutes, unmutes and reads the mute state of this process's audio session on the default output
 * device. Both public functions get the session's ISimpleAudioVolume from sessionVolume, make one
 * call on it and release it. sessionVolume walks from the device enumerator to the default render
 * endpoint, its session manager and then the volume, using the CoCreateInstance pointer in an
 * AudioFunctions table. A table whose pointer is null makes every call return false.
 */
#include "platform/win32/audio_session.h"

#include <audioclient.h>
#include <audiopolicy.h>
#include <mmdeviceapi.h>

namespace wgs::win32 {
namespace {

// {BCDE0395-E52F-467C-8E3D-C4579291692E}
const CLSID kClsidDeviceEnumerator = {
    0xBCDE0395, 0xE52F, 0x467C, {0x8E, 0x3D, 0xC4, 0x57, 0x92, 0x91, 0x69, 0x2E}};
// {A95664D2-9614-4F35-A746-DE8DB63617E6}
const IID kIidDeviceEnumerator = {
    0xA95664D2, 0x9614, 0x4F35, {0xA7, 0x46, 0xDE, 0x8D, 0xB6, 0x36, 0x17, 0xE6}};
// {BFA971F1-4D5E-40BB-935E-967039BFBEE4}
const IID kIidSessionManager = {0xBFA971F1, 0x4D5E, 0x40BB, {0x93, 0x5E, 0x96, 0x70, 0x39, 0xBF, 0xBE, 0xE4}};

// Drops a reference if there is one and nulls the pointer, so each link of the chain is released
// once however far the chain got.
template <typename T>
void release(T*& object) {
    if (object) object->Release();
    object = nullptr;
}

// The process's session volume on the default output device, or null.
ISimpleAudioVolume* sessionVolume(const AudioFunctions& f) {
    if (!f.coCreateInstance) return nullptr;
    IMMDeviceEnumerator* devices = nullptr;
    IMMDevice* device = nullptr;
    IAudioSessionManager* sessions = nullptr;
    ISimpleAudioVolume* volume = nullptr;
    // Each step runs only if every earlier one succeeded and gave a non-null object; a failure
    // anywhere leaves volume null.
    if (SUCCEEDED(f.coCreateInstance(kClsidDeviceEnumerator, nullptr, CLSCTX_INPROC_SERVER,
                                     kIidDeviceEnumerator, reinterpret_cast<void**>(&devices))) &&
        devices && SUCCEEDED(devices->GetDefaultAudioEndpoint(eRender, eConsole, &device)) && device &&
        SUCCEEDED(device->Activate(kIidSessionManager, CLSCTX_INPROC_SERVER, nullptr,
                                   reinterpret_cast<void**>(&sessions))) &&
        sessions) {
        // The process's default session (no session GUID), not shared with other processes.
        if (FAILED(sessions->GetSimpleAudioVolume(nullptr, FALSE, &volume))) volume = nullptr;
    }
    // Only the volume object outlives this function, and its caller owns that single reference.
    release(sessions);
    release(device);
    release(devices);
    return volume;
}

}  // namespace

AudioFunctions AudioFunctions::system() {
    AudioFunctions f;
    f.coCreateInstance = &CoCreateInstance;
    return f;
}

bool setSessionMuted(const AudioFunctions& functions, bool muted) {
    ISimpleAudioVolume* volume = sessionVolume(functions);
    if (!volume) return false;
    const bool done = SUCCEEDED(volume->SetMute(muted ? TRUE : FALSE, nullptr));
    volume->Release();
    return done;
}

bool readSessionMuted(const AudioFunctions& functions, bool& muted) {
    ISimpleAudioVolume* volume = sessionVolume(functions);
    if (!volume) return false;
    BOOL value = FALSE;
    const bool read = SUCCEEDED(volume->GetMute(&value));
    volume->Release();
    // muted is left untouched when the read fails.
    if (read) muted = value != FALSE;
    return read;
}

}  // namespace wgs::win32
