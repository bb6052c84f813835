#pragma once
// The page reader ("quarn-reader") as the page service drives it: a helper
// process running Qt WebEngine offscreen with a page for each watch whose
// page is loaded, which loads the address it is given, answers snapshots of
// it, drops it for the blank page and ends when told. A reader that
// crashes, hangs, talks nonsense or exits early answers its reads with
// nothing, as a dead renderer does, and its pages are lost; one that never
// gets ready is started again for the same loads a few times, and the next
// load after a failure starts a new one.

#include "core/reader_protocol.h"

#include <QByteArray>
#include <QObject>
#include <QString>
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

    // Loads the address in the page of that number, starting a reader where none runs.
    void load(int page, const QString &address, bool silent);
    // Drops the page and its renderer; its reads still out get nothing. The
    // reader stays for the next load.
    void drop(int page);
    // The reader's answer to a snapshot of the page (the body of its
    // "snapshot" frame after the page), or nothing where no reader could
    // answer. Never called from inside read.
    void read(int page, std::function<void(std::optional<QByteArray>)> done);
    // Ends the reader: told to go, killed if it stays. Reads still pending get nothing.
    void end();

    // The running reader's process id, or 0 while none runs.
    qint64 pid() const;
    // Some reader process still runs: one at work, or one told to end that
    // has not gone yet (it may still be writing the browser's profile).
    bool isRunning() const;

signals:
    // The document of the page's latest load came, or failed to, as the reader saw it.
    void loaded(int page, quarn::LoadedAnswer answer);
    // Every page is gone for good: their reader failed and was not started again.
    void lost();
    // The last reader process has ended.
    void gone();

private:
    struct PendingRead;
    void startReader();
    void askForRead(PendingRead &read);
    void takeOutput();
    // Answers the reads of a page (of every page for -1) with nothing; only
    // those already asked of the reader where asked is set.
    void answerReads(int page, bool onlyAsked = false);
    // Ends a reader that failed: killed at once.
    void dropReader();

    struct Impl;
    std::unique_ptr<Impl> d;
};

} // namespace quarn
