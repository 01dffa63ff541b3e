#include "zelvan_client/api/error_handlers.h"

#include "support.h"
#include "toolkit/json/json.h"
#include "toolkit/sql/statement.h"

namespace zelvan_client {
namespace {

namespace sql = toolkit::sql;

/// The status and message of the first of these handlers that takes the error, as the API has them.
std::pair<int, std::string> answer_to(const std::exception& error) {
    for (const auto& entry : {APIErrorHandler, LostLockHandler, StillLockedHandler,
                              ClientErrorHandler, UnknownErrorHandler}) {
        if (!entry.exception(error)) continue;
        const auto response = entry.handler(error, false);
        return {response.status, toolkit::json::parse(response.body)["error"]["message"]};
    }
    return {0, "(no handler)"};
}

// Neither kind of lock trouble has changed anything, and a repeat may well succeed.
TEST(ErrorHandlers, ALockHeldTooLongOrLostAsksForARepeat) {
    EXPECT_EQ(answer_to(sql::LockTimeoutError("Timed out waiting for another change to finish.")),
              std::pair(503, std::string("The request was not carried out because another change "
                                         "has not finished. Please repeat it.")));
    EXPECT_EQ(answer_to(sql::LostLockError("lost")).first, 503);
    EXPECT_EQ(answer_to(sql::TimeoutError("No database connection became free")).first, 500);
}

}  // namespace
}  // namespace zelvan_client
