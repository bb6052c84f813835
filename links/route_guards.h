#pragma once
// Guards on typed input: the city boxes take Chinese characters only, the
// watch-price box digits only.

#include <QObject>
#include <QString>
#include <functional>

class QLineEdit;

namespace quarn {

inline constexpr int kBackspace = 8;

// Backspace, or a GBK double-byte code from 0xB0A1 through 0xF1BC.
bool IsAcceptedCityCode(int code);
// Backspace or "0".."9".
bool IsAcceptedPriceCode(int code);

inline const QString kFromCityRefused =
    QStringLiteral("请切换到中文输入法，输入出发城市的中文名称，不要输入拼音或英文！");
inline const QString kToCityRefused =
    QStringLiteral("请切换到中文输入法，输入到达城市的中文名称，不要输入拼音或英文！");

// Filters key presses and input-method commits of one line edit, character by
// character. onRefused runs once for each refused character.
class TypedInputGuard : public QObject {
    Q_OBJECT
public:
    TypedInputGuard(QLineEdit *box, std::function<bool(int)> accepts, std::function<void()> onRefused);

protected:
    bool eventFilter(QObject *watched, QEvent *event) override;

private:
    QLineEdit *box_;
    std::function<bool(int)> accepts_;
    std::function<void()> onRefused_;
};

} // namespace quarn
