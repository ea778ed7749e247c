#include "console/locale_charset.hpp"

#include <langinfo.h>

#include <cctype>
#include <clocale>
#include <cstdlib>

namespace fernapp {

namespace {

// The codeset part of a locale name: "de_DE.ISO-8859-1@euro" gives
// "ISO-8859-1"; a name without a dot is taken whole.
std::string codeset_of_name(const std::string& name) {
    const std::size_t dot = name.find('.');
    std::string codeset = dot == std::string::npos ? name : name.substr(dot + 1);
    const std::size_t at = codeset.find('@');
    if (at != std::string::npos) codeset.resize(at);
    return codeset;
}

bool is_plain_ascii(const std::string& codeset) {
    return codeset.empty() || codeset == "ANSI_X3.4-1968" || codeset == "ASCII" ||
           codeset == "US-ASCII";
}

// The locale variables in the order the C library takes them; an empty one
// counts as unset.
std::string environment_locale_name() {
    for (const char* variable : {"LC_ALL", "LC_CTYPE", "LANG"})
        if (const char* value = std::getenv(variable); value && *value) return value;
    return {};
}

}  // namespace

bool names_utf8(const std::string& codeset) {
    std::string folded;
    for (char c : codeset)
        if (c != '-' && c != '_')
            folded += static_cast<char>(std::tolower(static_cast<unsigned char>(c)));
    return folded == "utf8";
}

Charset charset_for_locale(const LocaleFacts& facts) {
    if (!facts.installed)
        return names_utf8(codeset_of_name(facts.name)) ? Charset::utf8() : Charset::ascii();
    if (names_utf8(facts.codeset)) return Charset::utf8();
    if (facts.name == "C" || facts.name == "POSIX" || is_plain_ascii(facts.codeset))
        return Charset::ascii();
    if (auto charset = Charset::from_iconv(facts.codeset)) return *charset;
    return Charset::ascii();
}

Charset take_locale_charset() {
    LocaleFacts facts;
    facts.installed = std::setlocale(LC_CTYPE, "") != nullptr;
    facts.codeset = nl_langinfo(CODESET);
    facts.name = environment_locale_name();
    return charset_for_locale(facts);
}

}  // namespace fernapp
