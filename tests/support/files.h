#pragma once
// Reading and writing files as they are, around the code under test.

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QTest>

namespace quarn::test {

// The whole file; empty when it is missing or unreadable.
inline QByteArray ReadAll(const QString &path)
{
    QFile file(path);
    return file.open(QIODevice::ReadOnly) ? file.readAll() : QByteArray();
}

// Writes the bytes as they are, making the folder first.
inline void WriteRaw(const QString &path, const QByteArray &bytes)
{
    QDir().mkpath(QFileInfo(path).absolutePath());
    QFile file(path);
    QVERIFY(file.open(QIODevice::WriteOnly));
    file.write(bytes);
}

} // namespace quarn::test
