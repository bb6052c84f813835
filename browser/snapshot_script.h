#pragma once

#include <QString>

namespace quarn {

// The script that reads a loaded page in one pass; its answer is decoded by
// DecodeSnapshot.
const QString &SnapshotScript();

} // namespace quarn
