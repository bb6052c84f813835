#pragma once
// main() for tests that run the real Qt WebEngine: Chromium needs its
// switches and shared GL contexts before the application exists, and refuses
// its sandbox as root.

#include "core/webengine_browser.h"

#include <QApplication>
#include <QtTest>
#include <unistd.h>

#define QUARN_WEBENGINE_TEST_MAIN(TestObject)                                                                          \
    int main(int argc, char *argv[])                                                                                   \
    {                                                                                                                  \
        if (getuid() == 0)                                                                                             \
            qputenv("QTWEBENGINE_DISABLE_SANDBOX", "1");                                                               \
        quarn::PrepareWebEngineEnvironment();                                                                          \
        QCoreApplication::setAttribute(Qt::AA_ShareOpenGLContexts);                                                    \
        QApplication app(argc, argv);                                                                                  \
        TestObject test;                                                                                               \
        return QTest::qExec(&test, argc, argv);                                                                        \
    }
