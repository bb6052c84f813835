#pragma once
// Where the time of a query goes, for the footprint benchmark: when the
// environment names a file in QUARN_STAGE_LOG, Quarn and its page reader
// append one line per stage they pass, "<pid> <stage> <milliseconds>", on
// the system's monotonic clock, which both processes share. Without it
// nothing is written and a stage costs one test of a flag.

namespace quarn {

// Appends the stage with the time now; a no-op unless QUARN_STAGE_LOG is set.
void MarkStage(const char *stage);

} // namespace quarn
