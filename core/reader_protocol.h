#pragma once
// The channel between Quarn and its page reader (a helper process that runs
// the browser): frames of a 4-byte big-endian length and that many bytes,
// each holding a verb, a space and a body.
//
//   reader -> Quarn   "hello <version>"     once, when the browser is ready
//   Quarn -> reader   "load <page> <0|1> <address>"  load in the page of that number
//                                            (made at its first load) silently (1)
//                                            or not; "about:blank" drops the page
//   reader -> Quarn   "loaded <page> <n> <load> <status>"  the document of the
//                                            page's n-th load has come or failed:
//                                            how its load went, and the HTTP
//                                            error status, 0 for none
//   Quarn -> reader   "read <page>"          ask for a snapshot of the page
//   reader -> Quarn   "snapshot <page> <load> <text>"  how the page's load went,
//                                            then the page as the snapshot
//                                            script gives it (UTF-8), empty
//                                            when the page gave no answer
//
// The reader holds a page for each watch whose page is loaded, so that a
// batch of pages pays one Chromium start; a dropped page lets its renderer
// go. Quarn ends the reader by closing its input; the reader ends as well
// when its parent goes.

#include "core/embedded_browser.h"

#include <QByteArray>
#include <QString>
#include <optional>

namespace quarn {

inline constexpr int kReaderProtocolVersion = 3;
// Far above the largest page (a 2,000-flight page reads as about 2.5 MB):
// anything longer is garbage on the channel.
inline constexpr qsizetype kMaxReaderFrameBytes = 64 * 1024 * 1024;

struct ReaderMessage {
    QByteArray verb;
    QByteArray body;
};

QByteArray EncodeReaderFrame(const QByteArray &verb, const QByteArray &body = {});

// Splits a byte stream into messages. Once a frame is too long or the
// stream otherwise makes no sense, the reader is broken for good.
class ReaderFrameReader {
public:
    void append(const QByteArray &bytes);
    // The next whole message, if one has arrived.
    std::optional<ReaderMessage> next();
    bool isBroken() const { return broken_; }

private:
    QByteArray buffer_;
    qsizetype consumed_ = 0;
    bool broken_ = false;
};

// Every frame about a page has the page's number first: "<page>" or
// "<page> <rest>".
QByteArray WithPage(int page, const QByteArray &rest = {});
struct PageFrame {
    int page = 0;
    QByteArray rest;
};
std::optional<PageFrame> TakePage(const QByteArray &body);

// "load" bodies, after the page.
QByteArray EncodeLoad(const QString &address, bool silent);
struct LoadRequest {
    QString address;
    bool silent = true;
};
std::optional<LoadRequest> DecodeLoad(const QByteArray &body);

// "loaded" bodies, after the page.
struct LoadedAnswer {
    int loadNumber = 0; // which load of the page, counted from 1 by each reader
    LoadState load = LoadState::None;
    int httpStatus = 0;
};
QByteArray EncodeLoaded(const LoadedAnswer &loaded);
std::optional<LoadedAnswer> DecodeLoaded(const QByteArray &body);

// "snapshot" bodies, after the page: "<state> <http status> <error length> <error><answer>",
// the error and the answer in UTF-8, the error length in bytes.
struct SnapshotAnswer {
    LoadState load = LoadState::None;
    int httpStatus = 0;
    QString loadError;
    QString text; // the snapshot script's answer
};
QByteArray EncodeSnapshotAnswer(const SnapshotAnswer &answer);
std::optional<SnapshotAnswer> DecodeSnapshotAnswer(const QByteArray &body);
// How the load went and how long the answer is, without taking the answer
// apart: a 2,000-flight answer is megabytes that whoever only passes it on
// need not convert.
struct SnapshotHeader {
    LoadState load = LoadState::None;
    int httpStatus = 0;
    qsizetype answerBytes = 0;
};
std::optional<SnapshotHeader> PeekSnapshotAnswer(const QByteArray &body);

} // namespace quarn
