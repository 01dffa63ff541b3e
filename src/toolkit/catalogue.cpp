#include "toolkit/catalogue.h"

#include <boost/locale/gnu_gettext.hpp>
#include <cstdlib>
#include <locale>

#include "toolkit/os/files.h"
#include "toolkit/text.h"

namespace toolkit {
namespace {

namespace gettext = boost::locale::gnu_gettext;

/// A locale that carries the catalogue of LANGUAGE[_COUNTRY][.ENCODING][@VARIANT], if it is sound.
std::optional<std::locale> load(const Catalogues& catalogues, std::string_view locale_name) {
    const auto [name, variant] = partition(locale_name, '@');
    const auto [language, country] = partition(partition(name, '.').first, '_');
    gettext::messages_info wanted;
    wanted.language = language;
    wanted.country = country;
    wanted.variant = variant;
    wanted.encoding = "UTF-8";
    wanted.domains.emplace_back(catalogues.domain);
    wanted.paths.push_back(catalogues.directory);
    try {
        return std::locale(std::locale::classic(), gettext::create_messages_facet<char>(wanted));
    } catch (const std::runtime_error&) {
        return std::nullopt;
    }
}

}  // namespace

Translator Catalogues::translator(std::string_view languages) const {
    std::vector<std::locale> locales;
    for (const auto language : split(languages, ':')) {
        if (auto locale = load(*this, language)) locales.push_back(*locale);
    }
    return [locales](const std::string& text) -> std::string {
        if (text.empty()) return text;  // The empty key holds the catalogue's own header.
        for (const auto& locale : locales) {
            const auto& messages = std::use_facet<boost::locale::message_format<char>>(locale);
            if (const char* translation = messages.get(0, nullptr, text.c_str()))
                return translation;
        }
        return text;
    };
}

std::vector<std::string> Catalogues::languages() const {
    std::vector<std::string> found;
    if (!is_directory(directory)) return found;
    for (const auto& language : list_directory(directory, "*")) {
        if (exists(language / "LC_MESSAGES" / (domain + ".mo")))
            found.push_back(language.filename());
    }
    return found;
}

std::string languages_of_environment() {
    for (const char* variable : {"LANGUAGE", "LC_ALL", "LC_MESSAGES", "LANG"}) {
        const char* value = std::getenv(variable);
        if (value != nullptr && *value != '\0') return value;
    }
    return "";
}

}  // namespace toolkit
