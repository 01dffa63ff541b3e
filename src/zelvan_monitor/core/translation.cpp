#include "zelvan_monitor/core/translation.h"

#include <cstdlib>

#include "toolkit/catalogue.h"
#include "zelvan_monitor/core/base_dir.h"
#include "zelvan_monitor/settings.h"

namespace zelvan_monitor {
namespace {

// Other files translate their constants before this file's own are ready, hence the functions.

toolkit::Catalogues catalogues() {
    return {locate_base_dir().parent_path().parent_path() / "share/locale", DOMAIN};
}

toolkit::Translator make_translator() {
    if (const char* language = std::getenv("LANG")) setenv("LANGUAGE", language, /*replace=*/1);
    return catalogues().translator(toolkit::languages_of_environment());
}

}  // namespace

std::string ugettext(const std::string& text) {
    static const auto translator = make_translator();
    return translator(text);
}

std::string translate(const std::string& value, std::string_view user_locale) {
    return catalogues().translator(user_locale)(value);
}

std::vector<std::string> get_available_languages() {
    auto languages = catalogues().languages();
    languages.insert(languages.begin(), "en_US");
    return languages;
}

}  // namespace zelvan_monitor
