#pragma once
// Window geometry is designed in twips, and every text asks for the Song face.

#include <QFont>
#include <QRect>

namespace quarn {

// 15 twips make one pixel.
inline QRect Twips(int left, int top, int width, int height)
{
    return QRect(left / 15, top / 15, width / 15, height / 15);
}

// SimSun where it is installed, else an installed Song-style CJK font, so
// Chinese never shows as boxes.
inline QFont SongFont(double points)
{
    QFont font;
    font.setFamilies({"SimSun", QStringLiteral("宋体"), "AR PL UMing CN", "AR PL SungtiL GB", "Noto Serif CJK SC",
                      "Noto Sans CJK SC", "WenQuanYi Zen Hei"});
    font.setPointSizeF(points);
    font.setWeight(QFont::Normal);
    return font;
}

} // namespace quarn
