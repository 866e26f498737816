// The one registry value the program writes: the control's document mode for
// this exe, under the user's own hive, only when missing or different. The
// registry here is the fake of fake_services.h; tests/win32/smoke_test.sh
// reads the real value back from Wine's registry after a start.
#include <gtest/gtest.h>
#include <windows.h>

#include <string>
#include <vector>

#include "fake_services.h"
#include "platform/win32/feature_control.h"
#include "platform_fixture.h"

namespace wgs::win32 {
namespace {

const std::wstring kKey = std::wstring(L"HKCU\\") + kBrowserEmulationKey;

std::vector<BYTE> dword(DWORD value) {
    const BYTE* bytes = reinterpret_cast<const BYTE*>(&value);
    return std::vector<BYTE>(bytes, bytes + sizeof value);
}

TEST(Win32FeatureControl, TheDocumentModeIsWrittenOnlyWhenMissingOrDifferent) {
    using Value = ServiceRecord::RegistryValue;
    const std::wstring text = L"11001";
    const std::vector<BYTE> textBytes(reinterpret_cast<const BYTE*>(text.c_str()),
                                      reinterpret_cast<const BYTE*>(text.c_str() + text.size() + 1));
    struct Case {
        const char* what;
        bool present;
        Value before;
        LSTATUS createAnswer;
        LSTATUS setAnswer;
        FeatureSetting expected;
        bool writes;
    };
    const Case cases[] = {
        {"missing", false, {}, ERROR_SUCCESS, ERROR_SUCCESS, FeatureSetting::Written, true},
        {"right",
         true,
         {REG_DWORD, dword(11001)},
         ERROR_SUCCESS,
         ERROR_SUCCESS,
         FeatureSetting::AlreadySet,
         false},
        {"an older mode",
         true,
         {REG_DWORD, dword(7000)},
         ERROR_SUCCESS,
         ERROR_SUCCESS,
         FeatureSetting::Written,
         true},
        {"the number as text",
         true,
         {REG_SZ, textBytes},
         ERROR_SUCCESS,
         ERROR_SUCCESS,
         FeatureSetting::Written,
         true},
        {"eight bytes",
         true,
         {REG_QWORD, {0xF9, 0x2A, 0, 0, 0, 0, 0, 0}},
         ERROR_SUCCESS,
         ERROR_SUCCESS,
         FeatureSetting::Written,
         true},
        {"a key that cannot be opened",
         false,
         {},
         ERROR_ACCESS_DENIED,
         ERROR_SUCCESS,
         FeatureSetting::Failed,
         false},
        {"a value that cannot be written",
         false,
         {},
         ERROR_SUCCESS,
         ERROR_ACCESS_DENIED,
         FeatureSetting::Failed,
         true},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        resetServiceRecord();
        ServiceRecord& r = serviceRecord();
        if (c.present) r.registryValues[L"game.exe"] = c.before;
        r.registryValues[L"other.exe"] = {REG_DWORD, dword(7000)};
        r.createKeyAnswer = c.createAnswer;
        r.setValueAnswer = c.setAnswer;

        EXPECT_EQ(ensureStandardsMode(fakeServices().registry, L"game.exe"), c.expected);

        EXPECT_EQ(r.keysOpened, std::vector<std::wstring>{kKey}) << "the user's hive and that one key only";
        EXPECT_EQ(r.keysAccess, std::vector<REGSAM>{KEY_QUERY_VALUE | KEY_SET_VALUE});
        EXPECT_EQ(r.valuesWritten,
                  c.writes ? std::vector<std::wstring>{L"game.exe"} : std::vector<std::wstring>{});
        if (c.expected != FeatureSetting::Failed) {
            EXPECT_EQ(r.registryValues[L"game.exe"].type, static_cast<DWORD>(REG_DWORD));
            EXPECT_EQ(r.registryValues[L"game.exe"].data, dword(11001));
        }
        EXPECT_EQ(r.registryValues[L"other.exe"].data, dword(7000)) << "another program's value stays";
        EXPECT_EQ(r.keysOpen, 0) << "the key is closed again";
    }
    resetServiceRecord();
    EXPECT_EQ(ensureStandardsMode(fakeServices().registry, L""), FeatureSetting::Failed);
    EXPECT_TRUE(serviceRecord().keysOpened.empty()) << "no name, no value";
}

TEST(Win32FeatureControl, TheValueIsNamedAfterTheExesFileName) {
    const std::pair<const wchar_t*, const wchar_t*> cases[] = {
        {L"C:\\Games\\webgame-shell.exe", L"webgame-shell.exe"},
        {L"\\\\server\\share\\游戏 目录\\Game.EXE", L"Game.EXE"},
        {L"D:/mixed/slashes\\x.exe", L"x.exe"},
        {L"webgame-shell.exe", L"webgame-shell.exe"},
    };
    for (const auto& c : cases) EXPECT_EQ(fileNameOf(c.first), c.second);
}

using FeatureControlTest = PlatformFixture;

TEST_F(FeatureControlTest, TheEngineStartsInTheNewestDocumentModeForThisExe) {
    ASSERT_TRUE(platform.initializeEngine());
    const ServiceRecord& r = serviceRecord();
    EXPECT_EQ(r.keysOpened, std::vector<std::wstring>{kKey});
    ASSERT_EQ(r.registryValues.size(), 1u);
    const auto& written = *r.registryValues.begin();
    EXPECT_EQ(written.first, L"win32_platform_test.exe");
    EXPECT_EQ(written.second.data, dword(11001));
    platform.shutdownEngine();
}

}  // namespace
}  // namespace wgs::win32
