#pragma once
// log.dat beside the program: what survives a restart. Reader and writer are
// pure functions over bytes; the file itself is replaced whole where its
// folder allows it.

#include "core/install_layout.h"
#include "core/outcome.h"

#include <QByteArray>
#include <QDate>
#include <QString>
#include <optional>

namespace quarn {

// Values as read, each already cleaned (keys removed, trimmed, lower-cased,
// "市" removed from the cities).
struct SavedValues {
    QString date;
    QString fromCity;
    QString toCity;
    QString price;
    QString alarm;
    QString interval;
};

// What the window shows at shut-down, written as it stands.
struct SettingsToSave {
    QString date;         // year "-" month "-" day as the lists show them
    QString fromCity;     // text of txtFromCity
    QString toCity;       // text of txtToCity
    QString historyPrice; // caption of lblHistoryPrice
    QString alarm;        // text of txtAlarmPrice
    QString interval;     // text of cboInterval
};

// The file of a first start: '"', ' ', '"', CR, LF.
QByteArray FirstStartFileContent();

// Lines end at CR LF or a lone CR; keys are matched anywhere in the
// lower-cased line; later lines win.
SavedValues ParseSettingsFile(const QByteArray &bytes);

// GBK, CR LF; the date line always, the others when longer than one character.
QByteArray FormatSettingsFile(const SettingsToSave &values);

// The saved date, when it names a real day. Month and day may have one digit
// (2016-5-9); 2016-02-31 is no date.
std::optional<QDate> SavedDate(const QString &text);

// "<folder of programPath>/log.dat".
QString SettingsFilePath(const QString &programPath);

// True where the first watch keeps its state beside the program, so that
// copies in separate folders watch separate routes: a copy that is not the
// installed program (whoever runs it, even root, for whom /usr/bin takes new
// files), in a folder that takes new files or holds a log.dat that may be
// written.
bool KeepsStateBesideProgram(const QString &programPath, const QString &stateHome,
                             const QString &installFolder = InstalledProgramFolder());

// The folder of log.dat and of what is kept beside it, made at the first
// save. For the first watch (no name) beside the program where
// KeepsStateBesideProgram says so, otherwise "<stateHome>/<program name>";
// a further watch has the folder WatchFolderName names inside WatchesFolder
// (core/watches.h). Empty when the installed program is given no state home.
QString StateFolder(const QString &programPath, const QString &stateHome, const QString &watchName = {},
                    const QString &installFolder = InstalledProgramFolder());

// Replaces the file whole (temporary file, then rename): after a crash or a
// full disk either the old or the new content is there. A failure says why
// in the system's words. failBeforeCommit lets tests interrupt the write
// between write and commit.
Outcome WriteFileAtomically(const QString &path, const QByteArray &bytes, bool failBeforeCommit = false);

// Writes log.dat: whole, as above, where its folder takes the temporary
// file; where it does not, for whatever reason (a program folder the user
// may not write, an immutable folder, a file system that refuses new names),
// the file is rewritten in place, so the saved route and prices are not lost.
// A failure says why in the system's words.
Outcome WriteStateFile(const QString &path, const QByteArray &bytes);

} // namespace quarn
