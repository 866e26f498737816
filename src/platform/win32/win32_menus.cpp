#include "platform/win32/win32_menus.h"

#include "platform/win32/win32_text.h"

namespace wgs::win32 {

HMENU buildMenu(const std::vector<MenuNode>& items, bool bar) {
    HMENU menu = bar ? CreateMenu() : CreatePopupMenu();
    for (const MenuNode& item : items) {
        if (item.separator) {
            AppendMenuW(menu, MF_SEPARATOR, 0, nullptr);
            continue;
        }
        std::wstring text = gbkToWide(item.text);
        if (!item.keyName.empty()) text += L"\t" + gbkToWide(item.keyName);
        UINT flags = MF_STRING;
        if (item.grayed) flags |= MF_GRAYED;
        if (item.checked) flags |= MF_CHECKED;
        if (!item.children.empty()) {
            HMENU sub = buildMenu(item.children, false);
            AppendMenuW(menu, flags | MF_POPUP, reinterpret_cast<UINT_PTR>(sub), text.c_str());
        } else {
            AppendMenuW(menu, flags, static_cast<UINT_PTR>(item.command), text.c_str());
        }
    }
    return menu;
}

}  // namespace wgs::win32
