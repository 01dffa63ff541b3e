#include "zelvan_monitor/core/base_dir.h"

#include "toolkit/os/modules.h"

namespace zelvan_monitor {

std::filesystem::path locate_base_dir() {
    static const char inside_this_library = 0;
    return toolkit::directory_of_module(&inside_this_library) / "zelvan_monitor";
}

}  // namespace zelvan_monitor
