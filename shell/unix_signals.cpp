#include "shell/app_shell.h"
// placeholder
namespace quarn {
void InstallTerminationSignals(std::function<void()>) {}
}
