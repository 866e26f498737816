// The game the shell shows: its name, in the main window's caption, and its
// address, loaded into the browser pane. Both live in yxq.ini; the main window
// reads them when it opens and the settings window shows and saves them.
#pragma once

#include "core/config_file.h"
#include "core/text.h"

namespace wgs {

struct GameEntry {
    static constexpr const char* kNameKey = "名称";
    static constexpr const char* kAddressKey = "地址";
    // What a player who never saved a game sees.
    static constexpr const char* kDefaultName = "未设置名称";
    static constexpr const char* kDefaultAddress = "about:blank";

    Text name;
    Text address;

    static Text savedName(const ConfigFile& config) { return config.read(kNameKey, kDefaultName); }
    static Text savedAddress(const ConfigFile& config) { return config.read(kAddressKey, kDefaultAddress); }
    // The name first, then the address: the order in which a new file holds them.
    void save(const ConfigFile& config) const {
        config.write(kNameKey, name);
        config.write(kAddressKey, address);
    }
};

}  // namespace wgs
