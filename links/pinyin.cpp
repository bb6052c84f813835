#include "links/pinyin.h"
// placeholder
namespace quarn {
const std::vector<PinyinBoundary> &PinyinTable() { static std::vector<PinyinBoundary> t; return t; }
QString ToPinyin(const QString &) { return {}; }
}
