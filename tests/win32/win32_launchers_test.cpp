// A game's shortcut on Windows: written and read back through the shell's
// own link object (Wine has one), on a desktop folder of the test's own (the
// fake services give it; never the user's), with a Chinese name kept exactly.
#include <gtest/gtest.h>
#include <shlobj.h>
#include <windows.h>

#include <algorithm>
#include <string>
#include <vector>

#include "platform/win32/win32_files.h"
#include "platform/win32/win32_text.h"
#include "platform_fixture.h"

namespace wgs::win32 {
namespace {

// The link's fields as the shell reads them, read here with the shell's
// link object directly, not through the platform.
struct ReadBack {
    bool loaded = false;
    std::wstring target, arguments, folder, icon;
    int iconIndex = -1;
};

ReadBack readWithTheShell(const std::wstring& path) {
    ReadBack r;
    IShellLinkW* link = nullptr;
    if (FAILED(CoCreateInstance(CLSID_ShellLink, nullptr, CLSCTX_INPROC_SERVER, IID_IShellLinkW,
                                reinterpret_cast<void**>(&link))))
        return r;
    IPersistFile* file = nullptr;
    if (SUCCEEDED(link->QueryInterface(IID_IPersistFile, reinterpret_cast<void**>(&file))) &&
        SUCCEEDED(file->Load(path.c_str(), STGM_READ))) {
        r.loaded = true;
        std::vector<wchar_t> text(32768);
        if (SUCCEEDED(link->GetPath(text.data(), 32768, nullptr, SLGP_RAWPATH))) r.target = text.data();
        text[0] = 0;
        if (SUCCEEDED(link->GetArguments(text.data(), 32768))) r.arguments = text.data();
        text[0] = 0;
        if (SUCCEEDED(link->GetWorkingDirectory(text.data(), 32768))) r.folder = text.data();
        text[0] = 0;
        if (SUCCEEDED(link->GetIconLocation(text.data(), 32768, &r.iconIndex))) r.icon = text.data();
    }
    if (file) file->Release();
    link->Release();
    return r;
}

class LaunchersTest : public PlatformFixture {
protected:
    void SetUp() override {
        PlatformFixture::SetUp();
        ASSERT_TRUE(platform.initializeEngine());
        desktop = fakeDesktop();
        // The program's folder, with a Chinese name and a blank in it.
        wchar_t temp[MAX_PATH];
        GetTempPathW(MAX_PATH, temp);
        programFolder =
            std::wstring(temp) + L"wgs-\x6e38\x620f \x76ee\x5f55-" + std::to_wstring(GetCurrentProcessId());
        CreateDirectoryW(programFolder.c_str(), nullptr);
    }
    void TearDown() override {
        clear(desktop);
        clear(programFolder);
        RemoveDirectoryW(programFolder.c_str());
        PlatformFixture::TearDown();
        platform.shutdownEngine();
    }
    static void clear(const std::wstring& folder) {
        WIN32_FIND_DATAW found;
        HANDLE search = FindFirstFileW((folder + L"\\*").c_str(), &found);
        if (search == INVALID_HANDLE_VALUE) return;
        do {
            if (!(found.dwFileAttributes & FILE_ATTRIBUTE_DIRECTORY))
                DeleteFileW((folder + L"\\" + found.cFileName).c_str());
        } while (FindNextFileW(search, &found));
        FindClose(search);
    }
    std::wstring desktop;
    std::wstring programFolder;
};

TEST_F(LaunchersTest, AShortcutIsWrittenAndReadBackThroughTheShellWithItsChineseNameKept) {
    EXPECT_EQ(platform.launcherStyle(), LauncherStyle::ShellLinks);
    const LauncherFolders folders = platform.launcherFolders();
    EXPECT_EQ(folders.desktop, wideToUtf8(desktop));
    EXPECT_TRUE(folders.applications.empty());
    // 名称 as yxq.ini holds it (GBK) becomes the file's name exactly.
    const std::string name = platform.textToUtf8("\xd4\xec\xc3\xce\xce\xf7\xd3\xce \xa2\xf2");  // 造梦西游 Ⅱ
    EXPECT_EQ(name, "\xe9\x80\xa0\xe6\xa2\xa6\xe8\xa5\xbf\xe6\xb8\xb8 \xe2\x85\xa1");

    // The target is this test's exe: Wine keeps a link's target in the ANSI
    // code page (Windows keeps it in Unicode), so it must lie in a folder
    // whose name that code page holds; its working folder and icon, kept as
    // text of their own, are in a folder of a Chinese name.
    ShellLink link;
    link.path = folders.desktop + "\\" + name + ".lnk";
    link.target = wideToUtf8(exePath());
    link.workingFolder = wideToUtf8(programFolder);
    link.icon = wideToUtf8(programFolder) + "\\webgame-shell.ico";
    ASSERT_TRUE(platform.writeShellLink(link));

    const std::wstring path = desktop + L"\\\x9020\x68a6\x897f\x6e38 \x2161.lnk";
    const ReadBack back = readWithTheShell(path);
    ASSERT_TRUE(back.loaded);
    EXPECT_EQ(back.target, exePath());
    EXPECT_EQ(back.arguments, L"");
    EXPECT_EQ(back.folder, programFolder);
    EXPECT_EQ(back.icon, programFolder + L"\\webgame-shell.ico");
    EXPECT_EQ(back.iconIndex, 0);

    // Read back through the platform the same way, beside a link of something else.
    ShellLink other = link;
    other.path = folders.desktop + "\\notepad.lnk";
    other.target = "C:\\windows\\notepad.exe";
    other.arguments = "\"C:\\a b\\c.txt\"";
    other.icon.clear();
    ASSERT_TRUE(platform.writeShellLink(other));
    std::vector<ShellLink> links;
    ASSERT_TRUE(platform.listShellLinks(folders.desktop, 16, links));
    ASSERT_EQ(links.size(), 2u);
    std::sort(links.begin(), links.end(),
              [](const ShellLink& a, const ShellLink& b) { return a.path < b.path; });
    EXPECT_EQ(links[0].path, other.path);
    EXPECT_EQ(links[0].arguments, other.arguments);
    EXPECT_EQ(links[1].path, link.path);
    EXPECT_EQ(links[1].target, link.target);
    EXPECT_EQ(links[1].workingFolder, link.workingFolder);
    EXPECT_EQ(links[1].icon, link.icon);
    // At most as many as asked for.
    ASSERT_TRUE(platform.listShellLinks(folders.desktop, 1, links));
    EXPECT_EQ(links.size(), 1u);

    // Made again: the same file, its new contents; nothing left beside it.
    link.icon.clear();
    link.arguments = "x";
    ASSERT_TRUE(platform.writeShellLink(link));
    EXPECT_EQ(readWithTheShell(path).arguments, L"x");
    EXPECT_EQ(GetFileAttributesW((path + L".part").c_str()), INVALID_FILE_ATTRIBUTES);
    ASSERT_TRUE(platform.removeFile(link.path));
    EXPECT_EQ(GetFileAttributesW(path.c_str()), INVALID_FILE_ATTRIBUTES);
    EXPECT_FALSE(platform.removeFile(link.path));

    // A shortcut that cannot be written leaves the one there as it was.
    ShellLink nowhere = other;
    nowhere.path = folders.desktop + "\\no such folder\\x.lnk";
    EXPECT_FALSE(platform.writeShellLink(nowhere));
    ASSERT_TRUE(platform.listShellLinks(folders.desktop, 16, links));
    ASSERT_EQ(links.size(), 1u);
    EXPECT_EQ(links[0].target, other.target);
}

// The program's own icon, for a game whose page has none: a PNG the icon
// file can hold (at most 256 pixels each way).
TEST_F(LaunchersTest, TheProgramsOwnIconIsAPngOfAnIconsSize) {
    const std::string png = platform.programIconPng();
    ASSERT_GT(png.size(), 24u);
    EXPECT_EQ(png.compare(0, 8, std::string("\x89PNG\r\n\x1a\n", 8)), 0);
    EXPECT_EQ(png.compare(12, 4, "IHDR"), 0);
    const auto side = [&](std::size_t at) {
        return (static_cast<unsigned>(static_cast<unsigned char>(png[at])) << 24) |
               (static_cast<unsigned>(static_cast<unsigned char>(png[at + 1])) << 16) |
               (static_cast<unsigned>(static_cast<unsigned char>(png[at + 2])) << 8) |
               static_cast<unsigned>(static_cast<unsigned char>(png[at + 3]));
    };
    EXPECT_EQ(side(16), 256u);
    EXPECT_EQ(side(20), 256u);
}

}  // namespace
}  // namespace wgs::win32
