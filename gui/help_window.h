#pragma once

#include <QWidget>

namespace quarn {

// The help window: non-modal, without an owner (it may outlive the main
// window), deleted when closed.
class HelpWindow : public QWidget {
    Q_OBJECT
public:
    HelpWindow();
};

} // namespace quarn
