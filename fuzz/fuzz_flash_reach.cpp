// The reach rule's address reader on any text a page's or a target's host may
// be: it reads exactly what the C library reads as an address (so that no
// written form of a loopback or private address passes for a name, which would
// count as public), and a page from a name never reaches the user's network.
// Where an address lies, for the address read and for the input's first bytes
// taken as an address, is what the reference model of the registries says.
#include <arpa/inet.h>

#include <cstdint>
#include <cstring>
#include <string>

#include "check.h"
#include "platform/flash/reach.h"
#include "reference.h"

namespace fr = wgs::flashreach;

namespace {

const char* nameOf(fr::Reach reach) {
    return reach == fr::Reach::Loopback ? "loopback" : reach == fr::Reach::Private ? "private" : "public";
}

const char* nameOf(ref::Reach reach) {
    return reach == ref::Reach::Loopback ? "loopback" : reach == ref::Reach::Private ? "private" : "public";
}

void checkReach(const fr::AddressBytes& address, const std::string& shown) {
    const std::string got = nameOf(fr::addressReach(address));
    const std::string want = nameOf(ref::addressReach(address));
    FUZZ_CHECK(got == want, fuzzcheck::show(shown) + ": " + got + ", the model says " + want);
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    const std::string text(reinterpret_cast<const char*>(data), size);
    const auto parsed = fr::parseAddress(text);
    if (text.find('\0') == std::string::npos && text.find('[') == std::string::npos) {
        unsigned char reference[16];
        const bool v6 = text.find(':') != std::string::npos;
        const bool read = inet_pton(v6 ? AF_INET6 : AF_INET, text.c_str(), reference) == 1;
        FUZZ_CHECK(read == parsed.has_value(), fuzzcheck::show(text));
        if (read && parsed) {
            FUZZ_CHECK(parsed->size() == (v6 ? 16u : 4u), fuzzcheck::show(text));
            FUZZ_CHECK(std::memcmp(parsed->data(), reference, parsed->size()) == 0, fuzzcheck::show(text));
        }
    }
    if (parsed) FUZZ_CHECK(parsed->size() == 4 || parsed->size() == 16, fuzzcheck::show(text));
    if (parsed) checkReach(*parsed, text);
    if (size >= 16) checkReach(fr::AddressBytes(data, data + 16), text.substr(0, 16));
    if (size >= 4) checkReach(fr::AddressBytes(data, data + 4), text.substr(0, 4));
    // A page's host that is no address (one trailing dot aside, as URLs
    // allow) and no localhost name is public.
    const fr::Reach page = fr::pageReach(text);
    std::string bare = text;
    for (char& ch : bare) ch = static_cast<char>(ch >= 'A' && ch <= 'Z' ? ch - 'A' + 'a' : ch);
    if (!bare.empty() && bare.back() == '.') bare.pop_back();
    if (!fr::parseAddress(bare) && bare.find("localhost") == std::string::npos)
        FUZZ_CHECK(page == fr::Reach::Public, fuzzcheck::show(text));
    if (page == fr::Reach::Public) {
        FUZZ_CHECK(!fr::mayReach(page, fr::Reach::Loopback) && !fr::mayReach(page, fr::Reach::Private),
                   fuzzcheck::show(text));
    }
    return 0;
}
