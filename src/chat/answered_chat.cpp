/*
 * Makes two separate database writes once a reply is complete: the first failing does not stop the
 * second, which needs a known model id.
 */
#include "chat/answered_chat.hpp"

#include "db/model_records.hpp"
#include "db/subscription_records.hpp"
#include "util/logged_failure.hpp"

namespace tavrel {

void record_answered_chat(DatabaseHandle& db, UtcClock const& clock, std::optional<std::string> const& model_id)
{
    log_if_failed(increment_daily_usage(db, clock), "Counting the message in today's usage");
    if (model_id)
        log_if_failed(mark_model_used(db, *model_id, rfc3339(clock())), "Recording when the model last answered");
}

}
