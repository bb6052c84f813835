#pragma once
// Text that leaves the process (addresses, the state file, the tray tooltip) is
// GBK, the ANSI code page of Simplified-Chinese desktops.

#include <QByteArray>
#include <QString>
#include <vector>

namespace quarn {

// GBK bytes of the text; a character GBK lacks becomes "?".
QByteArray ToGbk(const QString &text);

// Text of GBK bytes; invalid sequences become U+FFFD.
QString FromGbk(const QByteArray &bytes);

// The GBK code of each UTF-16 unit of the text: a single-byte character gives
// its byte (0..255), a double-byte one lead * 256 + trail held as a signed
// 16-bit number, so every double-byte code is negative (0xB0A1 is -20319).
// A character GBK lacks gives the code of "?" (63).
std::vector<int> GbkCodes(const QString &text);

// The GBK code of one character, as GbkCodes gives it.
int GbkCode(QChar character);

} // namespace quarn
