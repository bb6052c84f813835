#pragma once
// The page reader ("quarn-reader") as the page service drives it: a helper
// process running Qt WebEngine offscreen with one page, which loads the
// address it is given, answers snapshots of it, drops it for the blank page
// and ends when told. A reader that crashes, hangs, talks nonsense or exits
// early answers its reads with nothing, as a dead renderer does; one that
// never gets ready is started again for the same load a few times, and the
// next load after a failure starts a new one.

#include "core/reader_protocol.h"

#include <QByteArray>
#include <QObject>
#include <QString>
#include <cstddef>
#include <functional>
#include <memory>
#include <optional>

namespace quarn {

class ReaderProcess : public QObject {
    Q_OBJECT
public:
    // readTimeoutMs: a read with no answer by then gets nothing (and the
    // reader, stuck, is ended). startTimeoutMs: how long a starting reader
    // has to say hello before it is started again.
    explicit ReaderProcess(QString program, int readTimeoutMs = 5000, int startTimeoutMs = 10000,
                           QObject *parent = nullptr);
    ~ReaderProcess() override;

    // Loads the address in the reader's page, starting a reader where none runs.
    void load(const QString &address, bool silent);
    // Drops the page and its renderer; the reader stays for the next load.
    void blank();
    // The reader's answer to a snapshot (the body of its "snapshot" frame),
    // or nothing where no reader could answer. Never called from inside read.
    void read(std::function<void(std::optional<QByteArray>)> done);
    // Ends the reader: told to go, killed if it stays. Reads still pending get nothing.
    void end();

    // The running reader's process id, or 0 while none runs.
    qint64 pid() const;
    // A page is loaded (or loading) in a reader that is running or starting.
    bool holdsPage() const;
    // Some reader process still runs: one at work, or one told to end that
    // has not gone yet (it may still be writing the browser's profile).
    bool isRunning() const;

signals:
    // The page's document came, or failed to, as the reader saw it.
    void loaded(quarn::LoadedAnswer answer);
    // The page is gone for good: its reader failed and was not started again.
    void lost();
    // The last reader process has ended.
    void gone();

private:
    struct PendingRead;
    void startReader();
    void askForRead(PendingRead &read);
    void takeOutput();
    void answerAll();
    void answerFirst(std::size_t count);
    // Ends a reader that failed: killed at once.
    void dropReader();

    struct Impl;
    std::unique_ptr<Impl> d;
};

} // namespace quarn
