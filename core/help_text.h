#pragma once

#include <QString>

namespace quarn {

// The four help paragraphs joined by blank lines (CR LF CR LF).
QString HelpText();

} // namespace quarn
