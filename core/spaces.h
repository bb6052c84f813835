#pragma once

#include <QStringView>

namespace quarn {

// Removes ASCII spaces (U+0020) at both ends and nothing else: full-width
// spaces, tabs and line breaks belong to the text.
inline QStringView TrimSpaces(QStringView text)
{
    qsizetype begin = 0;
    qsizetype end = text.size();
    while (begin < end && text[begin] == u' ')
        ++begin;
    while (end > begin && text[end - 1] == u' ')
        --end;
    return text.sliced(begin, end - begin);
}

} // namespace quarn
