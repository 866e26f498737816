#include "platform/win32/feature_control.h"

namespace wgs::win32 {

const wchar_t kBrowserEmulationKey[] =
    L"Software\\Microsoft\\Internet Explorer\\Main\\FeatureControl\\FEATURE_BROWSER_EMULATION";

RegistryFunctions RegistryFunctions::system() {
    RegistryFunctions f;
    f.createKey = &RegCreateKeyExW;
    f.queryValue = &RegQueryValueExW;
    f.setValue = &RegSetValueExW;
    f.closeKey = &RegCloseKey;
    return f;
}

FeatureSetting ensureStandardsMode(const RegistryFunctions& registry, const std::wstring& exeName) {
    if (exeName.empty() || !registry.createKey || !registry.queryValue || !registry.setValue ||
        !registry.closeKey)
        return FeatureSetting::Failed;
    HKEY key = nullptr;
    // The FeatureControl keys need not exist on a fresh account: made if missing.
    if (registry.createKey(HKEY_CURRENT_USER, kBrowserEmulationKey, 0, nullptr, REG_OPTION_NON_VOLATILE,
                           KEY_QUERY_VALUE | KEY_SET_VALUE, nullptr, &key, nullptr) != ERROR_SUCCESS)
        return FeatureSetting::Failed;
    DWORD type = REG_NONE;
    DWORD current = 0;
    DWORD size = sizeof current;
    const bool right = registry.queryValue(key, exeName.c_str(), nullptr, &type,
                                           reinterpret_cast<BYTE*>(&current), &size) == ERROR_SUCCESS &&
                       type == REG_DWORD && size == sizeof current && current == kEdgeDocumentMode;
    FeatureSetting result = FeatureSetting::AlreadySet;
    if (!right) {
        const DWORD mode = kEdgeDocumentMode;
        result = registry.setValue(key, exeName.c_str(), 0, REG_DWORD, reinterpret_cast<const BYTE*>(&mode),
                                   sizeof mode) == ERROR_SUCCESS
                     ? FeatureSetting::Written
                     : FeatureSetting::Failed;
    }
    registry.closeKey(key);
    return result;
}

std::wstring fileNameOf(const std::wstring& path) {
    const std::size_t slash = path.find_last_of(L"\\/");
    return slash == std::wstring::npos ? path : path.substr(slash + 1);
}

}  // namespace wgs::win32
