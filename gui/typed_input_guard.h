#pragma once
// Holds a line edit to a rule on what may be typed into it.

#include <QObject>
#include <functional>

class QLineEdit;

namespace quarn {

// Filters key presses, keyboard pastes and input-method commits of one line
// edit, character by character. Text set by the program or pasted with the
// mouse (context menu, middle button) is not filtered. onRefused runs once
// for each refused character. The guard is a child of its box and goes with it.
class TypedInputGuard : public QObject {
    Q_OBJECT
public:
    TypedInputGuard(QLineEdit *box, bool (*accepts)(int code), std::function<void()> onRefused);

protected:
    bool eventFilter(QObject *watched, QEvent *event) override;

private:
    QLineEdit *box_;
    bool (*accepts_)(int code);
    std::function<void()> onRefused_;
};

} // namespace quarn
