#pragma once

// Texts for users. Translate a template first and fill it afterwards. The language is settled
// when the library loads: LANG, if it is set, is copied to LANGUAGE and so decides.

#include <string>
#include <string_view>
#include <vector>

#include "toolkit/fill.h"

namespace zelvan_monitor {

/// The translation from PREFIX/share/locale, or `text` itself when there is none.
std::string ugettext(const std::string& text);

inline std::string _(const std::string& text) {
    return ugettext(text);
}

// For log texts of each level. They share the one catalogue.
// NOLINTNEXTLINE(bugprone-reserved-identifier)
inline constexpr auto _LI = ugettext, _LW = ugettext, _LE = ugettext, _LC = ugettext;

/// Into another language than the process's own.
std::string translate(const std::string& value, std::string_view user_locale);

/// "en_US", in which the texts are written, and each language that has a catalogue.
std::vector<std::string> get_available_languages();

}  // namespace zelvan_monitor
