#include "core/error_boundary.h"

#include "core/failure_log.h"

namespace quarn {

void ReportFailedStep(const char *step, const char *what) noexcept
{
    try {
        qCWarning(lcQuarn, "Quarn: %s failed: %s", step, what ? what : "an exception that is no std::exception");
    } catch (...) {
        // Nothing is left to tell it with.
    }
}

void RunSteps(std::initializer_list<Step> steps) noexcept
{
    for (const Step &step : steps)
        RunGuarded(step.name, step.run);
}

} // namespace quarn
