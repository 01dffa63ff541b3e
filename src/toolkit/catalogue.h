#pragma once

#include <filesystem>
#include <functional>
#include <string>
#include <string_view>
#include <vector>

namespace toolkit {

/// Gives a text's translation, or the text itself when it has none.
using Translator = std::function<std::string(const std::string&)>;

/// The compiled gettext catalogues DIRECTORY/LANGUAGE/LC_MESSAGES/DOMAIN.mo of one domain. They
/// work whether or not the system has the language's locale installed.
struct Catalogues {
    std::filesystem::path directory;
    std::string domain;

    /// Translates into `languages`, such as "de_AT.UTF-8:fr", trying each in turn. A catalogue
    /// that is missing or damaged translates nothing.
    Translator translator(std::string_view languages) const;

    /// The languages that have a catalogue.
    std::vector<std::string> languages() const;
};

/// The first of LANGUAGE, LC_ALL, LC_MESSAGES and LANG that is set and not empty.
std::string languages_of_environment();

}  // namespace toolkit
