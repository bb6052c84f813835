#pragma once
// The environment of the real program started by a test: HOME and the XDG
// folders in a temporary folder, on the test's X server.

#include <QDir>
#include <QFile>
#include <QProcessEnvironment>
#include <QTemporaryDir>
#include <unistd.h>

namespace quarn::test {

QProcessEnvironment ProgramEnvironment(const QTemporaryDir &root);

} // namespace quarn::test
