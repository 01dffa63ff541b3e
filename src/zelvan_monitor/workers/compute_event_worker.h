#pragma once

namespace zelvan_monitor::compute_event_worker {

/// Ends the backups of each server that Nova deletes, until the process is asked to stop.
void start_listener();

}  // namespace zelvan_monitor::compute_event_worker
