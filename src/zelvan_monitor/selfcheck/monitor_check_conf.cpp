#include <system_error>

#include "toolkit/checks/test_case.h"
#include "toolkit/lists.h"
#include "toolkit/os/files.h"
#include "toolkit/yaml.h"
#include "zelvan_monitor/core/translation.h"
#include "zelvan_monitor/settings.h"

namespace zelvan_monitor {

using toolkit::fill;

namespace {

using toolkit::OrderedJson;

/// Reads the files itself: it must work when the configuration cannot be loaded.
class ConfigFileTest : public toolkit::checks::TestCase {
public:
    void test_config_file_existence() {
        const std::vector<std::string> paths{base_config_path, module_config_path};
        auto missing = paths;
        std::erase_if(missing, file_exists);
        assert_true(missing.empty(), fill(_("Following configuration files are not found: {0}"),
                                          toolkit::join(missing)));

        auto merged = OrderedJson::object();
        for (const auto& path : paths) {
            const auto data = load_config(path);
            assert_false(data.is_null(), fill(_("Config file \"{0}\" is empty!"), path));
            if (!data.is_object())
                throw std::runtime_error(path + " does not hold a mapping of options.");
            merged.update(data);
        }
        for (const auto* section : {"KEYSTONE", "CEILOMETER_METERS"}) {
            assert_true(merged.contains(section), fill(msg, section));
        }
    }

private:
    static bool file_exists(const std::string& config_file) {
        std::error_code ignored;
        return std::filesystem::exists(config_file, ignored);
    }

    /// A file that cannot be read adds nothing.
    static OrderedJson load_config(const std::string& config_file) {
        try {
            return toolkit::yaml::parse(toolkit::read_file(config_file));
        } catch (const std::system_error&) {
            return OrderedJson::object();
        } catch (const toolkit::yaml::ParseError& error) {
            throw toolkit::yaml::ParseError(fmt::format("{} is {}.", config_file, error.what()));
        }
    }

    static inline const auto msg =
        _("Required section \"{0}\" is not found in the configuration files.");
};

}  // namespace
}  // namespace zelvan_monitor

void load_checks(toolkit::checks::Suite& suite) {
    add_check(suite, &zelvan_monitor::ConfigFileTest::test_config_file_existence,
              "test_config_file_existence",
              "Check base and module configuration files.\n\n"
              ":lang:ru Проверка базового и модульного конфигурационного файла.");
}
