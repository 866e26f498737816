// The mapping between local addresses and the local-game scheme, and what a
// request of that scheme is served.
#include "platform/gtk/flash/local_games.h"

#include <glib.h>
#include <glib/gstdio.h>
#include <gtest/gtest.h>
#include <sys/stat.h>
#include <unistd.h>

#include <string>

namespace wgs::flash {
namespace {

// "游戏" in UTF-8, written as bytes: the sources are compiled to GBK.
const std::string kChineseName = "\xe6\xb8\xb8\xe6\x88\x8f";

class LocalGames : public ::testing::Test {
protected:
    void SetUp() override {
        char* dir = g_dir_make_tmp("wgs-local-games-XXXXXX", nullptr);
        ASSERT_NE(dir, nullptr);
        folder = dir;
        g_free(dir);
        write("game.html", "<p>game</p>");
        write("movie.swf", "FWS");
        write(kChineseName + ".swf", "FWS");
        write("a\"><img src=x onerror=alert(1)>.swf", "FWS");
        g_mkdir((folder + "/sub").c_str(), 0700);
        write("sub/level.swf", "FWS");
    }
    void TearDown() override {
        std::string command = "rm -rf '" + folder + "'";
        ASSERT_EQ(system(command.c_str()), 0);
    }
    void write(const std::string& name, const std::string& bytes) {
        ASSERT_TRUE(g_file_set_contents((folder + "/" + name).c_str(), bytes.data(), bytes.size(), nullptr));
    }
    std::string fileUri(const std::string& name) {
        char* uri = g_filename_to_uri((folder + "/" + name).c_str(), nullptr, nullptr);
        std::string s = uri;
        g_free(uri);
        return s;
    }
    // The mapping under test, as the tests below call it.
    std::string localGameAddress(const std::string& address) { return games.addressFor(address); }
    std::string fileAddressOf(const std::string& address) { return games.fileAddressOf(address); }
    LocalGameResource resolveLocalGame(const std::string& uri) { return games.resolve(uri); }
    // The local-game origin of the temporary folder, e.g. "local-game://0123abcd".
    std::string origin() {
        std::string mapped = localGameAddress(folder + "/game.html");
        return mapped.substr(0, mapped.find('/', std::string("local-game://").size()));
    }
    std::string folder;
    LocalGameFolders games;
};

TEST_F(LocalGames, AddressesThatAreNotLocalFilesStayAsTheyAre) {
    const std::string unchanged[] = {
        "",
        "http://127.0.0.1:8080/game.swf",
        "https://example.org/flash/55549.htm",
        "about:blank",
        "game.html",
        "file://fileserver/share/game.swf",
        "file:///tmp/",
        folder,
        fileUri("sub"),
        "local-game://not-one-of-ours/game.html",
    };
    for (const std::string& address : unchanged) {
        EXPECT_EQ(localGameAddress(address), address) << address;
        EXPECT_EQ(fileAddressOf(address), address) << address;
    }
}

TEST_F(LocalGames, LocalFilesAreServedFromTheirFolderAndReportedAsFileAddresses) {
    struct Case {
        std::string given;
        std::string loaded;  // after the folder's origin
        std::string reported;
    };
    const Case cases[] = {
        {fileUri("game.html"), "/game.html", fileUri("game.html")},
        {folder + "/game.html", "/game.html", fileUri("game.html")},
        {"file://localhost" + folder + "/game.html", "/game.html", fileUri("game.html")},
        {fileUri("game.html") + "?level=2#top", "/game.html?level=2#top",
         fileUri("game.html") + "?level=2#top"},
        {folder + "/sub/../game.html", "/game.html", fileUri("game.html")},
        // A plain path keeps '?' and '#' as part of the file name.
        {folder + "/odd?name#.html", "/odd%3Fname%23.html", fileUri("odd?name#.html")},
        // SWF files get a page of their own that embeds them.
        {fileUri("movie.swf"), "/.swf-page/movie.swf", fileUri("movie.swf")},
        {folder + "/MOVIE.SWF", "/.swf-page/MOVIE.SWF", fileUri("MOVIE.SWF")},
        {folder + "/" + kChineseName + ".swf", "/.swf-page/%E6%B8%B8%E6%88%8F.swf",
         fileUri(kChineseName + ".swf")},
    };
    for (const Case& c : cases) {
        std::string loaded = localGameAddress(c.given);
        EXPECT_EQ(loaded, origin() + c.loaded) << c.given;
        EXPECT_EQ(fileAddressOf(loaded), c.reported) << c.given;
    }
    // A page's own links inside the folder are reported in file form too.
    EXPECT_EQ(fileAddressOf(origin() + "/sub/level.swf"), fileUri("sub/level.swf"));
    EXPECT_EQ(fileAddressOf(origin()), fileUri(""));
}

TEST_F(LocalGames, EveryFolderHasAnOriginOfItsOwn) {
    std::string sub = localGameAddress(folder + "/sub/level.swf");
    EXPECT_EQ(sub.rfind(origin(), 0), std::string::npos) << sub;
    EXPECT_EQ(localGameAddress(fileUri("movie.swf")).rfind(origin(), 0), 0u);
}

// Saves live in the origin's storage: a folder keeps its origin from one run
// to the next (the same key), named through a link too; without the key no
// one can tell it.
TEST_F(LocalGames, AFolderKeepsItsOriginUnderTheSameKeyAndNoOtherKeyGuessesIt) {
    const std::string key(64, '7');
    LocalGameFolders firstRun(key), nextRun(key), otherKey(std::string(64, '8')), randomKey;
    const std::string game = folder + "/game.html";
    const std::string address = firstRun.addressFor(game);
    EXPECT_EQ(nextRun.addressFor(game), address);
    EXPECT_EQ(nextRun.resolve(address).kind, LocalGameResource::Kind::File);
    const std::string link = folder + "-link";
    ASSERT_EQ(::symlink(folder.c_str(), link.c_str()), 0);
    EXPECT_EQ(nextRun.addressFor(link + "/game.html"), address);
    g_unlink(link.c_str());
    for (LocalGameFolders* other : {&otherKey, &randomKey, &games})
        EXPECT_NE(other->addressFor(game), address);
    // A run that was never given the folder serves nothing of it.
    LocalGameFolders stranger(key);
    EXPECT_EQ(stranger.resolve(address).kind, LocalGameResource::Kind::Missing);
    // A host label's worth of hex digits, nothing of the path in it.
    const std::string token = LocalGameFolders::tokenOf(address);
    EXPECT_EQ(token.size(), 32u) << token;
    EXPECT_EQ(token.find_first_not_of("0123456789abcdef"), std::string::npos) << token;
}

// The key costs nothing until a local game is opened: a web address asks
// for none, the first local game asks once, and later ones use it.
TEST_F(LocalGames, TheKeyIsAskedForOnlyWhenAFirstLocalGameOpens) {
    int asked = 0;
    LocalGameFolders lazy([&asked] {
        ++asked;
        return std::string(64, '7');
    });
    EXPECT_EQ(lazy.addressFor("http://example.com/game.html"), "http://example.com/game.html");
    EXPECT_EQ(asked, 0);
    const std::string address = lazy.addressFor(folder + "/game.html");
    EXPECT_EQ(asked, 1);
    EXPECT_EQ(lazy.addressFor(folder + "/movie.swf").rfind(address.substr(0, address.find("/game.html")), 0),
              0u);
    EXPECT_EQ(asked, 1);
    EXPECT_EQ(LocalGameFolders(std::string(64, '7')).addressFor(folder + "/game.html"), address);
}

TEST_F(LocalGames, TheKeyIsMadeOnceReadableByTheUserAloneAndNeverReplaced) {
    const std::string data = folder + "/data/webgame-shell";
    const std::string key = localGameKey(data);
    ASSERT_GE(key.size(), 32u);
    EXPECT_EQ(localGameKey(data), key);
    GStatBuf info;
    ASSERT_EQ(g_stat((data + "/local-games.key").c_str(), &info), 0);
    EXPECT_EQ(info.st_mode & 0777, 0600u);
    // No temporary file is left behind.
    GDir* dir = g_dir_open(data.c_str(), 0, nullptr);
    ASSERT_NE(dir, nullptr);
    int files = 0;
    while (g_dir_read_name(dir) != nullptr) ++files;
    g_dir_close(dir);
    EXPECT_EQ(files, 1);
    EXPECT_NE(localGameKey(folder + "/another"), key);

    // A damaged key file gives no key (origins of one run) and stays as it is.
    write("data/webgame-shell/local-games.key", "not a key");
    EXPECT_EQ(localGameKey(data), "");
    gchar* kept = nullptr;
    ASSERT_TRUE(g_file_get_contents((data + "/local-games.key").c_str(), &kept, nullptr, nullptr));
    EXPECT_STREQ(kept, "not a key");
    g_free(kept);
    // Nor is there a key where no folder can be made.
    EXPECT_EQ(localGameKey(folder + "/game.html/data"), "");
}

TEST_F(LocalGames, RequestsAreServedOnlyFromInsideTheFolder) {
    struct Case {
        std::string path;
        LocalGameResource::Kind kind;
        std::string file;
        std::string type;
    };
    const Case cases[] = {
        {"/game.html", LocalGameResource::Kind::File, "game.html", "text/html"},
        {"/game.html?x=1#y", LocalGameResource::Kind::File, "game.html", "text/html"},
        {"/sub/level.swf", LocalGameResource::Kind::File, "sub/level.swf", "application/x-shockwave-flash"},
        {"/%E6%B8%B8%E6%88%8F.swf", LocalGameResource::Kind::File, kChineseName + ".swf",
         "application/x-shockwave-flash"},
        {"/.swf-page/sub/level.swf", LocalGameResource::Kind::SwfPage, "", "text/html"},
        {"/missing.html", LocalGameResource::Kind::Missing, "", ""},
        {"/", LocalGameResource::Kind::Missing, "", ""},
        {"/sub", LocalGameResource::Kind::Missing, "", ""},
        {"/.swf-page/game.html", LocalGameResource::Kind::Missing, "", ""},
        {"/../etc/passwd", LocalGameResource::Kind::Missing, "", ""},
        {"/%2E%2E/etc/passwd", LocalGameResource::Kind::Missing, "", ""},
        {"/sub%2F..%2F..%2Fetc%2Fpasswd", LocalGameResource::Kind::Missing, "", ""},
        {"/game.html%00.swf", LocalGameResource::Kind::Missing, "", ""},
    };
    for (const Case& c : cases) {
        LocalGameResource r = resolveLocalGame(origin() + c.path);
        EXPECT_EQ(r.kind, c.kind) << c.path;
        if (c.kind == LocalGameResource::Kind::File) {
            EXPECT_EQ(r.path, folder + "/" + c.file) << c.path;
        }
        EXPECT_EQ(r.contentType, c.type) << c.path;
    }
    EXPECT_EQ(resolveLocalGame("local-game://0000000000000000/game.html").kind,
              LocalGameResource::Kind::Missing);
}

// What a game beside the user's other files must not reach: hidden files and
// folders, and links that lead out of its folder.
TEST_F(LocalGames, AGameSeesOnlyItsFolderNoHiddenNamesAndNoLinksOut) {
    g_mkdir((folder + "/.secret").c_str(), 0700);
    write(".secret/id_rsa", "key");
    write(".env", "token");
    g_mkdir((folder + "/sub/.cache").c_str(), 0700);
    write("sub/.cache/data.js", "x");
    ASSERT_EQ(::symlink("/etc", (folder + "/escape").c_str()), 0);
    ASSERT_EQ(::symlink("/etc/hostname", (folder + "/hostname.txt").c_str()), 0);
    ASSERT_EQ(::symlink("sub/level.swf", (folder + "/alias.swf").c_str()), 0);
    ASSERT_EQ(::symlink(".secret", (folder + "/visible").c_str()), 0);
    const struct {
        const char* path;
        bool served;
    } cases[] = {
        {"/.secret/id_rsa", false},     {"/.env", false},
        {"/sub/.cache/data.js", false}, {"/%2Esecret/id_rsa", false},
        {"/escape/hostname", false},    {"/hostname.txt", false},
        {"/visible/id_rsa", false},     {"/alias.swf", true},
        {"/sub/level.swf", true},       {"/.swf-page/alias.swf", true},
        {"/.swf-page/.env", false},
    };
    for (const auto& c : cases) {
        EXPECT_EQ(resolveLocalGame(origin() + c.path).kind != LocalGameResource::Kind::Missing, c.served)
            << c.path;
    }
    // A link inside the folder is served as the file it names.
    EXPECT_EQ(resolveLocalGame(origin() + "/alias.swf").path, folder + "/sub/level.swf");
}

// A game lying directly in the home folder is served alone: the home folder
// is nobody's game folder. (The suite runs this binary with HOME set to a
// folder of its own.)
TEST(LocalGamesAtHome, AGameInTheHomeFolderIsServedAlone) {
    const std::string home = g_get_home_dir();
    if (home.rfind("/tmp/", 0) != 0) GTEST_SKIP() << "HOME is not a scratch folder: " << home;
    for (const char* name : {"game.html", "other.html", "save.txt"}) {
        ASSERT_TRUE(g_file_set_contents((home + "/" + name).c_str(), "x", 1, nullptr));
    }
    LocalGameFolders games;
    const std::string game = games.addressFor(home + "/game.html");
    const std::string origin = game.substr(0, game.find('/', std::string("local-game://").size()));
    EXPECT_EQ(games.resolve(game).kind, LocalGameResource::Kind::File);
    EXPECT_EQ(games.resolve(origin + "/other.html").kind, LocalGameResource::Kind::Missing);
    EXPECT_EQ(games.resolve(origin + "/save.txt").kind, LocalGameResource::Kind::Missing);
    // Another game there has an origin of its own, alone as well.
    const std::string other = games.addressFor(home + "/other.html");
    EXPECT_EQ(other.rfind(origin, 0), std::string::npos);
    EXPECT_EQ(games.resolve(other).kind, LocalGameResource::Kind::File);
}

TEST_F(LocalGames, TheSwfPageEmbedsTheMovieWithItsQueryAndEscapesEverything) {
    LocalGameResource page = resolveLocalGame(origin() + "/.swf-page/sub/level.swf?a=1&b=%22x%22");
    ASSERT_EQ(page.kind, LocalGameResource::Kind::SwfPage);
    EXPECT_NE(page.html.find("<embed src=\"/sub/level.swf?a=1&amp;b=%22x%22\""), std::string::npos)
        << page.html;
    EXPECT_NE(page.html.find("<title>level.swf</title>"), std::string::npos) << page.html;

    LocalGameResource hostile =
        resolveLocalGame(localGameAddress(folder + "/a\"><img src=x onerror=alert(1)>.swf"));
    ASSERT_EQ(hostile.kind, LocalGameResource::Kind::SwfPage);
    EXPECT_EQ(hostile.html.find("<img"), std::string::npos) << hostile.html;
    EXPECT_NE(hostile.html.find("src=\"/a%22%3E%3Cimg%20src%3Dx%20onerror%3Dalert%281%29%3E.swf\""),
              std::string::npos)
        << hostile.html;
}

TEST(ContentTypes, ByExtensionWithAByteStreamForTheRest) {
    const std::pair<std::string, std::string> cases[] = {
        {"index.HTML", "text/html"},
        {"core.ruffle.js", "text/javascript"},
        {"x.wasm", "application/wasm"},
        {"game.swf", "application/x-shockwave-flash"},
        {"save.sol", "application/octet-stream"},
        {"noextension", "application/octet-stream"},
    };
    for (const auto& c : cases) EXPECT_EQ(contentTypeForName(c.first), c.second) << c.first;
}

}  // namespace
}  // namespace wgs::flash
