// The one error boundary: a step that throws is logged with its name, the
// steps after it run all the same, and nothing thrown reaches the code that
// called in (Qt's signal delivery among it).

#include "core/error_boundary.h"

#include <QObject>
#include <QRegularExpression>
#include <QTest>

#include <stdexcept>

using namespace quarn;

namespace {

// Throws what a row names: a std::exception, or anything else.
[[noreturn]] void Throw(const QString &kind)
{
    if (kind == "std")
        throw std::runtime_error("disk full");
    throw 42;
}

QString Logged(const QString &step, const QString &kind)
{
    return "Quarn: " + step + " failed: " +
           (kind == "std" ? QStringLiteral("disk full") : QStringLiteral("an exception that is no std::exception"));
}

} // namespace

class tst_ErrorBoundary : public QObject {
    Q_OBJECT

private slots:
    void init()
    {
        // Any failure logged that a case does not expect fails it.
        QTest::failOnWarning(QRegularExpression(QStringLiteral("^Quarn: ")));
    }

    void stepsGoOnPastAFailingOne_data()
    {
        QTest::addColumn<int>("throwing"); // -1: none
        QTest::addColumn<QString>("kind");
        QTest::newRow("nothing throws") << -1 << "";
        QTest::newRow("first step throws a std::exception") << 0 << "std";
        QTest::newRow("middle step throws something else") << 1 << "other";
        QTest::newRow("last step throws") << 2 << "std";
    }
    void stepsGoOnPastAFailingOne()
    {
        QFETCH(int, throwing);
        QFETCH(QString, kind);
        const char *names[] = {"read log.dat", "fill the lists", "place the launcher"};
        if (throwing >= 0)
            QTest::ignoreMessage(QtWarningMsg, qPrintable(Logged(names[throwing], kind)));

        QList<int> ran;
        const auto step = [&](int index) {
            return Step{names[index], [&, index] {
                            ran << index;
                            if (index == throwing)
                                Throw(kind);
                        }};
        };
        RunSteps({step(0), step(1), step(2)});

        QCOMPARE(ran, (QList<int>{0, 1, 2}));
    }

    // A handler connected to a signal, taking what the signal carries or
    // nothing: what it throws stays in it, and the slots after it still run.
    void throwingHandlerStaysInItsConnection_data()
    {
        QTest::addColumn<bool>("takesArgument");
        QTest::newRow("takes the signal's argument") << true;
        QTest::newRow("takes nothing") << false;
    }
    void throwingHandlerStaysInItsConnection()
    {
        QFETCH(bool, takesArgument);
        QObject sender;
        QStringList seen;
        if (takesArgument)
            connect(&sender, &QObject::objectNameChanged, this,
                    GuardedHandler("follow the name", [&](const QString &name) {
                        seen << name;
                        Throw("std");
                    }));
        else
            connect(&sender, &QObject::objectNameChanged, this, GuardedHandler("follow the name", [&] {
                seen << "called";
                Throw("other");
            }));
        connect(&sender, &QObject::objectNameChanged, this, [&](const QString &name) { seen << "next: " + name; });
        QTest::ignoreMessage(QtWarningMsg, qPrintable(Logged("follow the name", takesArgument ? "std" : "other")));

        sender.setObjectName("watch 2");

        QCOMPARE(seen, QStringList({takesArgument ? "watch 2" : "called", "next: watch 2"}));
    }
};

QTEST_GUILESS_MAIN(tst_ErrorBoundary)
#include "tst_error_boundary.moc"
