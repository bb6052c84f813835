#pragma once

namespace quarn {

// Runs a handler body: a failing step is skipped, and nothing escapes into
// Qt's event loop, so the window keeps working whatever one handler met.
// What it drops leaves no trace: new code uses core/error_boundary.h, which
// logs each failure with the name of its step.
template <typename F> void Guarded(F &&body) noexcept
{
    try {
        body();
    } catch (...) {
    }
}

} // namespace quarn
