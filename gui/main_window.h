#pragma once
// The main window "Veyo特价机票监视": it shows the route, the prices, the
// flights and the status line, and forwards every click to the watch. Each
// control carries its original name as objectName, which is how tests,
// style sheets and assistive tools find it.

#include "core/services.h"
#include "core/site_config.h"
#include "watch/watch_view.h"

#include <QPointer>
#include <QWidget>
#include <map>
#include <memory>

class QAction;
class QCheckBox;
class QComboBox;
class QGroupBox;
class QLabel;
class QLineEdit;
class QListWidget;
class QPushButton;
class QTreeWidget;

namespace quarn {

class HelpWindow;
class HistoryOpener;
class TrayPresenter;
class WatchController;

namespace test {
class WatchInternals;
}

class MainWindow : public QWidget, public WatchView {
    Q_OBJECT
public:
    // timerScale multiplies every timer interval of the watch and the time a
    // tray balloon shows; the program runs at 1.
    MainWindow(SiteConfig config, Services services, double timerScale = 1.0, QWidget *parent = nullptr);
    ~MainWindow() override;

    // Runs start-up: lists, saved state, autostart box, usage hint.
    void startUp();
    // Runs shut-down once, whoever asks first.
    void shutDown();
    // Another start of this watch asked for the window: restored from the
    // notification area, raised and activated, as a click on the icon does.
    void comeForward();

    // WatchView
    QString departureText() const override;
    QString arrivalText() const override;
    void setDepartureText(const QString &text) override;
    void setArrivalText(const QString &text) override;
    QString dateText() const override;
    QString intervalText() const override;
    void showPrices(const WatchPrices &prices) override;
    void setStatusText(const QString &text) override;
    void addReadTrace() override;
    void showFlightLines(const QStringList &lines) override;
    void showQueryHealth(const QString &text, const QString &toolTip) override;
    void setPartnerCaption(PartnerTarget target, const QString &caption) override;
    void fillChoiceLists(const ChoiceLists &lists) override;
    void selectDate(const QDate &date) override;
    bool selectInterval(const QString &item) override;
    void setAutoStartChecked(bool checked) override;
    void restoreFromTray() override;
    void bringToTop() override;
    void removeTrayIcon() override;
    void showNearbyDays(int days) override;
    void showPriceCalendar(const QList<CalendarRow> &rows) override;

protected:
    void changeEvent(QEvent *event) override;
    void closeEvent(QCloseEvent *event) override;

private:
    friend class test::WatchInternals;

    void buildControls();
    void connectControls();
    void installInputGuards();
    void openHelp();
    void refreshTrayTip();
    // A row of the price calendar was double-clicked or entered: that date's history.
    void openDateHistory(const QDate &date);

    Notifier *notifier_ = nullptr;
    QLineEdit *departureEdit_ = nullptr;
    QLineEdit *arrivalEdit_ = nullptr;
    QComboBox *yearList_ = nullptr;
    QComboBox *monthList_ = nullptr;
    QComboBox *dayList_ = nullptr;
    QPushButton *swapButton_ = nullptr;
    QPushButton *startButton_ = nullptr;
    QPushButton *stopButton_ = nullptr;
    QPushButton *helpButton_ = nullptr;
    QGroupBox *priceFrame_ = nullptr;
    QLabel *priceLabel_ = nullptr;
    QLabel *historyPriceLabel_ = nullptr;
    QPushButton *bookButton_ = nullptr;
    QComboBox *intervalList_ = nullptr;
    QLineEdit *watchPriceEdit_ = nullptr;
    QCheckBox *autoStartBox_ = nullptr;
    QListWidget *flightList_ = nullptr;
    QLabel *statusLabel_ = nullptr;
    QLabel *queryHealthLabel_ = nullptr;
    QAction *verifyAction_ = nullptr;
    QComboBox *nearbyDaysList_ = nullptr;
    QGroupBox *calendarFrame_ = nullptr;
    QTreeWidget *calendar_ = nullptr;
    HistoryOpener *historyOpener_ = nullptr;
    std::map<PartnerTarget, QPushButton *> partnerButtons_;

    WatchPrices shownPrices_; // what the price captions and the tray's tooltip show
    TrayPresenter *tray_ = nullptr;
    std::unique_ptr<WatchController> controller_;
    QPointer<HelpWindow> helpWindow_;
};

} // namespace quarn
