#pragma once

#include <QString>
#include <utility>
#include <vector>

namespace quarn {

struct PinyinBoundary {
    const char *syllable;
    int code; // two-byte GBK code, e.g. 0xB0A1
};

// The 396 syllable boundaries of the GB2312 first-level block, ascending.
const std::vector<PinyinBoundary> &PinyinTable();

// Lower-case toneless pinyin of the first-level characters; single-byte
// characters pass; every other character gives nothing.
QString ToPinyin(const QString &text);

} // namespace quarn
