#pragma once
// The embedded browser as a helper process of our own ("quarn-reader"): it
// starts with the first load of a query and ends when the cycle blanks the
// page, so that between queries Quarn holds no Chromium at all. A reader
// that crashes, hangs, talks nonsense or exits early answers reads with an
// empty snapshot, as a dead renderer does, and the next load starts a new one.

#include "browser/helper_process.h"
#include "core/embedded_browser.h"

#include <QObject>
#include <QString>
#include <cstddef>
#include <memory>

namespace quarn {

class ReaderProcessBrowser : public QObject, public EmbeddedBrowser {
    Q_OBJECT
public:
    // readTimeoutMs: a read with no answer by then yields an empty snapshot
    // (and the reader, stuck, is ended). startTimeoutMs: how long a load
    // waits for a starting reader before it is given up.
    explicit ReaderProcessBrowser(QString readerProgram = defaultReaderProgram(),
                                  int readTimeoutMs = kDefaultReadTimeoutMs, int startTimeoutMs = 10000,
                                  QObject *parent = nullptr);
    ~ReaderProcessBrowser() override;

    void navigate(const QString &address) override;
    void setSilent(bool silent) override;
    void readSnapshot(std::function<void(PageSnapshot)> done) override;

    // The running reader's process id, or 0 while none runs.
    qint64 readerPid() const;

    // The page reader of the running program, wherever a copy of it lies.
    static QString defaultReaderProgram();

private:
    struct PendingRead;
    void startReader();
    void askForRead(PendingRead &read);
    void takeOutput();
    void answerAll(const PageSnapshot &page);
    void answerFirst(std::size_t count, const PageSnapshot &page);
    // Ends a reader that failed: killed at once.
    void dropReader();
    // Ends a reader whose query is over: told to go, killed if it stays.
    void endReader();

    struct Impl;
    std::unique_ptr<Impl> d;
};

} // namespace quarn
