#include "platform/win32/page_policy.h"

namespace wgs::win32 {
namespace {

bool isAsciiLetter(wchar_t c) {
    return (c >= L'a' && c <= L'z') || (c >= L'A' && c <= L'Z');
}

wchar_t lower(wchar_t c) {
    return (c >= L'A' && c <= L'Z') ? static_cast<wchar_t>(c - L'A' + L'a') : c;
}

std::wstring lowerCase(const std::wstring& text) {
    std::wstring out = text;
    for (wchar_t& c : out) c = lower(c);
    return out;
}

}  // namespace

std::wstring schemeOf(const std::wstring& address) {
    // Leading blanks and control characters are skipped, as the control skips them.
    std::size_t start = 0;
    while (start < address.size() && address[start] <= L' ') ++start;
    // scheme = letter *( letter / digit / "+" / "-" / "." ) ":"
    if (start == address.size() || !isAsciiLetter(address[start])) return std::wstring();
    for (std::size_t i = start + 1; i < address.size(); ++i) {
        const wchar_t c = address[i];
        if (c == L':') return lowerCase(address.substr(start, i - start));
        const bool allowed =
            isAsciiLetter(c) || (c >= L'0' && c <= L'9') || c == L'+' || c == L'-' || c == L'.';
        if (!allowed) return std::wstring();
    }
    return std::wstring();
}

bool opensInPopupWindow(const std::wstring& address) {
    if (address.empty()) return true;
    const std::wstring scheme = schemeOf(address);
    return scheme == L"http" || scheme == L"https" || lowerCase(address) == L"about:blank";
}

bool loadsInPane(const std::wstring& address) {
    const std::wstring scheme = schemeOf(address);
    // No scheme: an address relative to the page, or a path; one letter: a drive.
    if (scheme.size() <= 1) return true;
    static const wchar_t* const kShownByTheControl[] = {L"http", L"https",      L"about",   L"file",
                                                        L"res",  L"javascript", L"vbscript"};
    for (const wchar_t* known : kShownByTheControl) {
        if (scheme == known) return true;
    }
    return false;
}

bool loadsInWebView(const std::wstring& address) {
    const std::wstring scheme = schemeOf(address);
    static const wchar_t* const kShownByTheEngine[] = {L"http", L"https", L"about",     L"file",
                                                       L"data", L"blob",  L"javascript"};
    for (const wchar_t* known : kShownByTheEngine) {
        if (scheme == known) return true;
    }
    return false;
}

}  // namespace wgs::win32
