#include "gui/typed_input_guard.h"

#include "core/error_boundary.h"
#include "core/input_rules.h"

#include <QClipboard>
#include <QGuiApplication>
#include <QInputMethodEvent>
#include <QKeyEvent>
#include <QLineEdit>

namespace quarn {

namespace {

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

} // namespace

TypedInputGuard::TypedInputGuard(QLineEdit *box, bool (*accepts)(int code), std::function<void()> onRefused)
    : QObject(box), box_(box), accepts_(accepts), onRefused_(std::move(onRefused))
{
    box_->installEventFilter(this);
}

bool TypedInputGuard::eventFilter(QObject *watched, QEvent *event)
{
    if (watched != box_)
        return false;
    bool swallow = false;
    RunGuarded("check typed input", [&] {
        if (event->type() == QEvent::KeyPress && static_cast<QKeyEvent *>(event)->matches(QKeySequence::Paste)) {
            // Text pasted from the keyboard (Ctrl+V, Shift+Insert) is typed
            // text too: it goes through the same rule as an input-method
            // commit, keeping what is accepted.
            swallow = true;
            const QClipboard *clipboard = QGuiApplication::clipboard();
            const FilteredText pasted = FilterTyped(clipboard ? clipboard->text() : QString(), accepts_);
            if (!pasted.kept.isEmpty())
                box_->insert(pasted.kept);
            for (int i = 0; i < pasted.refused; ++i)
                onRefused_();
        } else if (event->type() == QEvent::KeyPress) {
            const FilteredText typed = FilterTyped(TypedText(static_cast<QKeyEvent *>(event)), accepts_);
            // A key types its text whole or not at all.
            swallow = typed.refused > 0;
            for (int i = 0; i < typed.refused; ++i)
                onRefused_();
        } else if (event->type() == QEvent::InputMethod) {
            // Only the committed text is checked: the pre-edit (the pinyin
            // being composed) has to stay visible while the user picks.
            auto *im = static_cast<QInputMethodEvent *>(event);
            if (im->commitString().isEmpty())
                return;
            const FilteredText commit = FilterTyped(im->commitString(), accepts_);
            if (commit.refused == 0)
                return;
            im->setCommitString(commit.kept, im->replacementStart(), im->replacementLength());
            for (int i = 0; i < commit.refused; ++i)
                onRefused_();
        }
    });
    return swallow;
}

} // namespace quarn
