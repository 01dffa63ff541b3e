#include "zelvan_client/helpers/log.h"

#include <fcntl.h>

namespace zelvan_client {

SafeFileHandler::SafeFileHandler(const std::filesystem::path& filename)
    : file_(std::make_shared<toolkit::Descriptor>(filename, O_WRONLY | O_APPEND | O_CREAT, 0640)) {}

void SafeFileHandler::operator()(const toolkit::log::Record& /*record*/,
                                 std::string_view text) const {
    toolkit::write_all(file_->get(), text);
}

}  // namespace zelvan_client
