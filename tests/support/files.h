#pragma once
// Reading and writing files as they are, around the code under test.

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QTest>

namespace quarn::test {

// The whole file; empty when it is missing or unreadable.
QByteArray ReadAll(const QString &path);

// Writes the bytes as they are, making the folder first.
void WriteRaw(const QString &path, const QByteArray &bytes);

} // namespace quarn::test
