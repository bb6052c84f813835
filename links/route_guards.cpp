#include "links/route_guards.h"

#include "core/frmMain.h"
#include "core/gbk.h"

#include <QInputMethodEvent>
#include <QKeyEvent>
#include <QLineEdit>

namespace quarn {

namespace {

constexpr int kFirstCityCode = -20319; // 0xB0A1, the first GB2312 hanzi
constexpr int kLastCityCode = -3652;   // 0xF1BC, well inside the second level

// The text a key press types, or nothing for keys that move the cursor,
// delete forwards, change focus or trigger a shortcut: those never reach the
// character check.
QString TypedText(const QKeyEvent *key)
{
    if (key->modifiers() & (Qt::ControlModifier | Qt::AltModifier | Qt::MetaModifier))
        return {};
    switch (key->key()) {
    case Qt::Key_Tab:
    case Qt::Key_Backtab:
    case Qt::Key_Delete:
        return {};
    default:
        return key->text();
    }
}

// The GBK code of each character of the text; a surrogate pair is one
// character that GBK lacks, so it counts once, as "?".
template <typename F> void ForEachCharacter(const QString &text, F &&visit)
{
    for (qsizetype i = 0; i < text.size(); ++i) {
        const QChar unit = text.at(i);
        if (unit.isHighSurrogate() && i + 1 < text.size() && text.at(i + 1).isLowSurrogate()) {
            visit(text.mid(i, 2), int('?'));
            ++i;
            continue;
        }
        visit(QString(unit), GbkCode(unit));
    }
}

} // namespace

bool IsAcceptedCityCode(int code)
{
    return code == kBackspace || (code >= kFirstCityCode && code <= kLastCityCode);
}

bool IsAcceptedPriceCode(int code)
{
    return code == kBackspace || (code >= '0' && code <= '9');
}

TypedInputGuard::TypedInputGuard(QLineEdit *box, std::function<bool(int)> accepts, std::function<void()> onRefused)
    : QObject(box), box_(box), accepts_(std::move(accepts)), onRefused_(std::move(onRefused))
{
    box_->installEventFilter(this);
}

bool TypedInputGuard::eventFilter(QObject *watched, QEvent *event)
{
    if (watched != box_)
        return false;
    bool swallow = false;
    Guarded([&] {
        if (event->type() == QEvent::KeyPress) {
            const QString typed = TypedText(static_cast<QKeyEvent *>(event));
            int refused = 0;
            ForEachCharacter(typed, [&](const QString &, int code) { refused += accepts_(code) ? 0 : 1; });
            // A key types its text whole or not at all.
            swallow = refused > 0;
            for (int i = 0; i < refused; ++i)
                onRefused_();
        } else if (event->type() == QEvent::InputMethod) {
            // Only the committed text is checked: the pre-edit (the pinyin
            // being composed) has to stay visible while the user picks.
            auto *im = static_cast<QInputMethodEvent *>(event);
            const QString commit = im->commitString();
            if (commit.isEmpty())
                return;
            QString kept;
            int refused = 0;
            ForEachCharacter(commit, [&](const QString &character, int code) {
                if (accepts_(code))
                    kept += character;
                else
                    ++refused;
            });
            if (refused == 0)
                return;
            im->setCommitString(kept, im->replacementStart(), im->replacementLength());
            for (int i = 0; i < refused; ++i)
                onRefused_();
        }
    });
    return swallow;
}

} // namespace quarn
