#include "zelvan_client/helpers/general.h"

#include <cstdlib>

namespace zelvan_client {

int hidden_traceback(const std::function<int()>& run, bool show_tb) {
    try {
        return run();
    } catch (const std::exception& error) {
        main_logger.exception(error, show_tb);
        return EXIT_FAILURE;
    }
}

}  // namespace zelvan_client
