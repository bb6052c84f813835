/*
 * MainWindow lays out a fixed-size form of absolutely placed child widgets, then hands itself to a
 * WatchController, which drives the watch and calls back through the show and set methods further
 * down. The constructor's order matters: controls are built first, then the tray presenter and the
 * notifier fallback, then the controller, and only then the signal connections and input guards,
 * since those reach into controller_. Every user command runs through GuardedHandler or RunGuarded
 * under a step name. Picking a number of nearby days grows the window to show the price calendar
 * frame below the form, and double-clicking a calendar row opens that date's price history.
 */
#include "gui/main_window.h"

#include "core/error_boundary.h"
#include "core/input_rules.h"
#include "core/partner_links.h"
#include "core/price.h"
#include "gui/alert_settings_opener.h"
#include "gui/help_window.h"
#include "gui/history_opener.h"
#include "gui/tray_presenter.h"
#include "gui/typed_input_guard.h"
#include "gui/ui_metrics.h"
#include "gui/watch_menu.h"
#include "watch/watch_controller.h"

#include <QAction>
#include <QCheckBox>
#include <QCloseEvent>
#include <QComboBox>
#include <QGroupBox>
#include <QHeaderView>
#include <QLabel>
#include <QLineEdit>
#include <QListWidget>
#include <QPushButton>
#include <QTreeWidget>

#include <algorithm>

namespace quarn {

namespace {

// The window as the original has it; the price calendar adds a frame below
// it while nearby dates are read, so that nothing of it moves.
const QSize kWindowSize(11055 / 15, 5730 / 15);
// The calendar frame starts at 5700, just under the plain window's 5730 height, so it lies
// entirely in the added room.
const QRect kCalendarFrame = Twips(120, 5700, 10815, 2820);
// The frame ends at 5700 + 2820 = 8520, which leaves 105 below it inside the 8625 height.
const QSize kWindowWithCalendar(11055 / 15, 8625 / 15);

// Every control is made this way: it is parented in the constructor, so Qt deletes it with its
// parent. It is given a fixed geometry, since no layout places it.
template <typename W> W *Make(QWidget *parent, const char *name, const QRect &geometry)
{
    auto *w = new W(parent);
    w->setObjectName(name);
    w->setGeometry(geometry);
    return w;
}

QGroupBox *MakeFrame(QWidget *parent, const char *name, const QString &caption, const QRect &geometry)
{
    auto *frame = Make<QGroupBox>(parent, name, geometry);
    frame->setTitle(caption);
    // Frame captions are blue.
    frame->setStyleSheet(QString("QGroupBox#%1 { color: #0000FF; }").arg(name));
    return frame;
}

QLabel *MakeLabel(QWidget *parent, const char *name, const QString &caption, const QRect &geometry)
{
    auto *label = Make<QLabel>(parent, name, geometry);
    label->setText(caption);
    return label;
}

QPushButton *MakeButton(QWidget *parent, const char *name, const QString &caption, const QString &tip,
                        const QRect &geometry)
{
    auto *button = Make<QPushButton>(parent, name, geometry);
    button->setText(caption);
    // An empty tip sets no tooltip at all rather than an empty one.
    if (!tip.isEmpty())
        button->setToolTip(tip);
    return button;
}

} // namespace

// buildControls must run before the tray presenter, whose tip callback reads shownPrices_, and
// before the controller, which calls back into the controls.
MainWindow::MainWindow(SiteConfig config, Services services, double timerScale, QWidget *parent) : QWidget(parent)
{
    setObjectName("frmMain");
    buildControls();
    // The balloon time is scaled with the timers and kept at least 1 ms, so a scale of 0 still
    // gives a positive duration.
    tray_ = new TrayPresenter(
        *this, services.tray, [this] { return TrayTipText(shownPrices_.current, shownPrices_.historicalLow); },
        std::max(1, int(TrayPresenter::kBalloonMs * timerScale)));
    // Where no notification service answers, the balloon of this window's
    // tray icon stands in.
    notifier_ = services.notifier;
    if (notifier_)
        notifier_->setFallback(
            GuardedHandler("show a tray balloon",
                           [this](const QString &summary, const QString &body) { tray_->showBalloon(summary, body); }));
    // These are read out before services is moved into the controller on the next lines, after
    // which its members can no longer be relied on.
    PriceHistory *history = services.history;
    WatchStarter *watches = services.watches;
    MessageBoxes *messages = services.messages;
    SecretStore *secrets = services.secrets;
    const DesktopPaths paths = services.paths;
    // The controller holds a reference to this window, so the destructor resets it before the
    // window's members go.
    controller_ = std::make_unique<WatchController>(std::move(config), std::move(services), *this, timerScale, this);
    connectControls();
    installInputGuards();
    HistoryOpener *historyOpener = nullptr;
    // Without a history there is no history opener; the alert settings opener then gets a null
    // opener, and no watch menu is made.
    if (history) {
        historyOpener = historyOpener_ =
            new HistoryOpener(*this, {priceFrame_, priceLabel_, historyPriceLabel_, flightList_}, *history,
                              [this] { return controller_->watchedRoute(); });
        // Each started watch makes the opener follow that route.
        connect(controller_.get(), &WatchController::watchStarted, historyOpener, &HistoryOpener::followRoute);
    }
    new AlertSettingsOpener(*this, *controller_, historyOpener);
    // The watch menu lives in the history opener's menu and also needs the watch starter and
    // message boxes; the secret store may be null.
    if (historyOpener && watches && messages)
        new WatchMenu(*historyOpener->menu(), *watches, *messages, secrets, paths);
}

MainWindow::~MainWindow()
{
    // The notifier may outlive the window; its fallback must not reach a window that is gone.
    if (notifier_)
        notifier_->setFallback({});
    // The watch goes first: nothing of it may reach a half-destroyed window.
    controller_.reset();
}

void MainWindow::buildControls()
{
    setWindowTitle(QStringLiteral("Veyo特价机票监视"));
    setFont(SongFont(9));
    // Fixed, so the absolute geometries below never have to follow a resize; showNearbyDays
    // switches between the two fixed sizes.
    setFixedSize(kWindowSize);

    auto *route = MakeFrame(this, "Frame1", QStringLiteral("特价机票监视"), Twips(120, 120, 3855, 2415));
    auto *departureCaption = MakeLabel(route, "Label1", QStringLiteral("出发城市："), Twips(120, 360, 1215, 255));
    departureEdit_ = Make<QLineEdit>(route, "txtFromCity", Twips(120, 600, 1300, 300));
    swapButton_ = MakeButton(route, "cmdChange", QStringLiteral("交换"), {}, Twips(1520, 600, 550, 300));
    auto *arrivalCaption = MakeLabel(route, "Label2", QStringLiteral("到达城市："), Twips(2160, 360, 975, 255));
    arrivalEdit_ = Make<QLineEdit>(route, "txtToCity", Twips(2160, 600, 1300, 300));
    auto *dateCaption = MakeLabel(route, "Label3", QStringLiteral("出发日期："), Twips(120, 1080, 975, 255));
    yearList_ = Make<QComboBox>(route, "cboYear", Twips(120, 1320, 975, 300));
    auto *yearCaption = MakeLabel(route, "Label8", QStringLiteral("年"), Twips(1200, 1380, 240, 255));
    monthList_ = Make<QComboBox>(route, "cboMonth", Twips(1440, 1320, 735, 300));
    auto *monthCaption = MakeLabel(route, "Label9", QStringLiteral("月"), Twips(2280, 1380, 240, 255));
    dayList_ = Make<QComboBox>(route, "cboDay", Twips(2520, 1320, 735, 300));
    auto *dayCaption = MakeLabel(route, "Label10", QStringLiteral("日"), Twips(3360, 1380, 240, 255));
    startButton_ = MakeButton(route, "cmdMonitor", QStringLiteral("查 询"), QStringLiteral("开始自动查询"),
                              Twips(120, 1800, 1000, 375));
    stopButton_ = MakeButton(route, "cmdStop", QStringLiteral("停 止"), QStringLiteral("停止自动查询"),
                             Twips(1320, 1800, 1000, 375));
    helpButton_ = MakeButton(route, "cmdHelp", QStringLiteral("帮 助"), QStringLiteral("软件使用帮助"),
                             Twips(2520, 1800, 1000, 375));

    priceFrame_ = MakeFrame(this, "Frame3", QStringLiteral("最低价格"), Twips(120, 2640, 3855, 1455));
    MakeLabel(priceFrame_, "Label4", QStringLiteral("当前最低价格："), Twips(120, 450, 1335, 285));
    priceLabel_ = MakeLabel(priceFrame_, "lblPrice", QString(), Twips(1440, 360, 1095, 285));
    MakeLabel(priceFrame_, "Label5", QStringLiteral("历史最低价格："), Twips(120, 890, 1335, 285));
    historyPriceLabel_ = MakeLabel(priceFrame_, "lblHistoryPrice", QString(), Twips(1440, 840, 1095, 285));
    bookButton_ = MakeButton(priceFrame_, "cmdBuy", QStringLiteral("预 订"), QStringLiteral("以当前价格预订航班"),
                             Twips(2760, 360, 855, 735));

    auto *settings = MakeFrame(this, "Frame2", QStringLiteral("设 置"), Twips(120, 4200, 3855, 975));
    auto *intervalCaption = MakeLabel(settings, "Label6", QStringLiteral("查询间隔："), Twips(120, 240, 975, 255));
    intervalList_ = Make<QComboBox>(settings, "cboInterval", Twips(120, 480, 855, 300));
    auto *watchPriceCaption = MakeLabel(settings, "Label7", QStringLiteral("关注价格："), Twips(1200, 240, 975, 255));
    watchPriceEdit_ = Make<QLineEdit>(settings, "txtAlarmPrice", Twips(1200, 480, 855, 300));
    autoStartBox_ = Make<QCheckBox>(settings, "Check1", Twips(2280, 480, 1455, 315));
    autoStartBox_->setText(QStringLiteral("开机自动启动"));

    auto *flights = MakeFrame(this, "Frame4", QStringLiteral("当前航班信息"), Twips(4080, 120, 4575, 5055));
    flightList_ = Make<QListWidget>(flights, "listQuarnInfo", Twips(120, 300, 4335, 4560));
    // Thousands of lines stay responsive: rows are not laid out one by one.
    flightList_->setUniformItemSizes(true);
    flightList_->setLayoutMode(QListView::Batched);

    auto *partners = MakeFrame(this, "Frame5", QStringLiteral("特价信息"), Twips(8760, 120, 2175, 5055));
    // There is one button per partner entry, stored by its target so that setPartnerCaption and
    // connectControls can find it.
    for (const PartnerButton &partner : PartnerButtons())
        partnerButtons_[partner.target] = MakeButton(partners, partner.objectName, QString::fromUtf16(partner.caption),
                                                     {}, Twips(120, partner.topTwips, 1965, 375));

    statusLabel_ = MakeLabel(this, "lblMessage", QString(), Twips(120, 5280, 10815, 345));

    // The watch's health, in the free room below the partner buttons: how
    // the last query ended, so that a watch that reads nothing never looks
    // like a quiet market. Its context menu offers to pass a verification.
    queryHealthLabel_ = MakeLabel(partners, "lblQueryStatus", QStringLiteral("尚未查询"), Twips(120, 4650, 1965, 300));
    queryHealthLabel_->setAlignment(Qt::AlignCenter);
    queryHealthLabel_->setAccessibleName(QStringLiteral("查询状态"));
    queryHealthLabel_->setToolTip(QStringLiteral("查询状态：尚未查询"));
    queryHealthLabel_->setContextMenuPolicy(Qt::ActionsContextMenu);
    // The action is a child of the label, and ActionsContextMenu turns the label's actions into
    // its right-click menu.
    verifyAction_ = new QAction(QStringLiteral("打开网页验证"), queryHealthLabel_);
    verifyAction_->setObjectName(QStringLiteral("actionOpenVerification"));
    queryHealthLabel_->addAction(verifyAction_);

    // Nearby dates: the choice beside the date's caption, in the free room
    // between the city boxes and the date lists.
    auto *nearbyCaption = MakeLabel(route, "lblNearbyDays", QStringLiteral("前后天数："), Twips(1200, 1080, 960, 255));
    nearbyDaysList_ = Make<QComboBox>(route, "cboNearbyDays", Twips(2160, 1020, 1300, 285));
    // The item index is the number of nearby days: showNearbyDays sets the index from a day count,
    // and the connection in connectControls passes the index on as days.
    nearbyDaysList_->addItems(NearbyChoiceItems());
    nearbyDaysList_->setAccessibleName(QStringLiteral("前后天数"));
    nearbyDaysList_->setToolTip(QStringLiteral("查询出发日期前后几天的价格，在“附近日期价格”中比较"));
    nearbyCaption->setBuddy(nearbyDaysList_);
    calendarFrame_ = MakeFrame(this, "FrameNearby", QStringLiteral("附近日期价格"), kCalendarFrame);
    calendar_ = Make<QTreeWidget>(calendarFrame_, "lstNearbyPrices", Twips(120, 300, 10575, 2400));
    calendar_->setAccessibleName(QStringLiteral("附近日期价格"));
    calendar_->setRootIsDecorated(false);
    calendar_->setUniformRowHeights(true);
    calendar_->setAllColumnsShowFocus(true);
    calendar_->setHeaderLabels(
        {QStringLiteral("出发日期"), QStringLiteral("最低价格"), QStringLiteral("查询时间或结果"), QString()});
    calendar_->setColumnWidth(0, 150);
    calendar_->setColumnWidth(1, 100);
    calendar_->setColumnWidth(2, 300);
    calendar_->setToolTip(QStringLiteral("双击或回车查看该日期的价格走势"));
    // Hidden until showNearbyDays gets a positive count.
    calendarFrame_->hide();

    for (QLabel *big : {priceLabel_, historyPriceLabel_, statusLabel_})
        big->setFont(SongFont(12));
    // Only the status line is red; the palette is copied from the label, so its other colours
    // stay.
    QPalette red = statusLabel_->palette();
    red.setColor(QPalette::WindowText, QColor(0xFF, 0, 0));
    statusLabel_->setPalette(red);

    for (QComboBox *list : {yearList_, monthList_, dayList_, intervalList_, nearbyDaysList_})
        list->setEditable(false); // pick an item, never type

    // Names for screen readers, taken from the captions that label the boxes.
    departureEdit_->setAccessibleName(QStringLiteral("出发城市"));
    arrivalEdit_->setAccessibleName(QStringLiteral("到达城市"));
    yearList_->setAccessibleName(QStringLiteral("年"));
    monthList_->setAccessibleName(QStringLiteral("月"));
    dayList_->setAccessibleName(QStringLiteral("日"));
    intervalList_->setAccessibleName(QStringLiteral("查询间隔"));
    watchPriceEdit_->setAccessibleName(QStringLiteral("关注价格"));
    autoStartBox_->setAccessibleName(QStringLiteral("开机自动启动"));
    flightList_->setAccessibleName(QStringLiteral("当前航班信息"));
    priceLabel_->setAccessibleDescription(QStringLiteral("当前最低价格"));
    historyPriceLabel_->setAccessibleDescription(QStringLiteral("历史最低价格"));
    statusLabel_->setAccessibleDescription(QStringLiteral("状态"));
    // A screen reader names a drop-down list by its current item and takes
    // what the list is for from the labels that have it as buddy (the
    // labelled-by relation); the accessible name alone is not read there.
    departureCaption->setBuddy(departureEdit_);
    arrivalCaption->setBuddy(arrivalEdit_);
    dateCaption->setBuddy(yearList_);
    yearCaption->setBuddy(yearList_);
    monthCaption->setBuddy(monthList_);
    dayCaption->setBuddy(dayList_);
    intervalCaption->setBuddy(intervalList_);
    watchPriceCaption->setBuddy(watchPriceEdit_);
    for (QComboBox *list : {yearList_, monthList_, dayList_})
        list->setAccessibleDescription(QStringLiteral("出发日期"));
}

void MainWindow::connectControls()
{
    // Each button's click runs its command under GuardedHandler with a step name; the
    // std::function lets the lambdas of differing types share one helper.
    const auto forward = [this](QPushButton *button, const char *step, std::function<void()> command) {
        connect(button, &QPushButton::clicked, this, GuardedHandler(step, std::move(command)));
    };
    // The lambdas hold a reference to the controller, which lives until the destructor resets it.
    WatchController &watch = *controller_;
    forward(startButton_, "start the watch", [&watch] { watch.startWatch(); });
    forward(stopButton_, "stop the watch", [&watch] { watch.stopWatch(); });
    forward(bookButton_, "open the booking page", [&watch] { watch.book(); });
    forward(swapButton_, "swap the cities", [&watch] { watch.swapCities(); });
    forward(helpButton_, "open the help window", [this] { openHelp(); });
    connect(verifyAction_, &QAction::triggered, this,
            GuardedHandler("open the verification page", [&watch] { watch.openVerificationPage(); }));
    for (const auto &[target, button] : partnerButtons_)
        forward(button, "open a partner page", [&watch, target = target] { watch.openPartner(target); });
    // The program checking the box counts like a click: both write the
    // autostart entry (stateChanged, not clicked, fires for both).
    connect(autoStartBox_, &QCheckBox::stateChanged, this, GuardedHandler("set the start at login", [this, &watch] {
                watch.setAutoStart(autoStartBox_->checkState() == Qt::Checked);
            }));
    connect(nearbyDaysList_, &QComboBox::currentIndexChanged, this,
            GuardedHandler("take the nearby days", [&watch](int index) {
                // The index is -1 when the list has no current item, which is not a day count and
                // is ignored.
                if (index >= 0)
                    watch.setNearbyDays(index);
            }));
    // itemActivated fires on a double-click or on Enter, as the tooltip says; the date comes from
    // column 0's user data set in showPriceCalendar.
    connect(calendar_, &QTreeWidget::itemActivated, this,
            GuardedHandler("open a date's price history", [this](QTreeWidgetItem *item) {
                if (item)
                    openDateHistory(item->data(0, Qt::UserRole).toDate());
            }));
    // The box's text is the watch price, however it came there (typed,
    // pasted); the watch showing a lowered price changes nothing.
    connect(watchPriceEdit_, &QLineEdit::textChanged, this,
            GuardedHandler("take the watch price", [&watch](const QString &text) { watch.setWatchPrice(text); }));
}

void MainWindow::installInputGuards()
{
    // A refused typed entry in either city box shows its refusal text in the status line; the
    // watch price guard refuses silently.
    new TypedInputGuard(departureEdit_, IsAcceptedCityCode, [this] { setStatusText(kFromCityRefused); });
    new TypedInputGuard(arrivalEdit_, IsAcceptedCityCode, [this] { setStatusText(kToCityRefused); });
    new TypedInputGuard(watchPriceEdit_, IsAcceptedPriceCode, [] {});
}

void MainWindow::startUp()
{
    // Start-up and shut-down both run guarded, so a failing step does not escape the handler.
    RunGuarded("start-up", [this] { controller_->startUp(); });
}

void MainWindow::shutDown()
{
    RunGuarded("shut-down", [this] { controller_->shutDown(); });
}

void MainWindow::showQueryHealth(const QString &text, const QString &toolTip)
{
    queryHealthLabel_->setText(text);
    queryHealthLabel_->setToolTip(toolTip);
    queryHealthLabel_->setAccessibleDescription(toolTip);
}

void MainWindow::comeForward()
{
    RunGuarded("bring the window back", [this] { tray_->bringBack(); });
}

void MainWindow::openHelp()
{
    // One help window at a time, without an owner, so it outlives the main window.
    if (!helpWindow_)
        helpWindow_ = new HelpWindow();
    // show, raise and activate also bring an already open help window to the front.
    helpWindow_->show();
    helpWindow_->raise();
    helpWindow_->activateWindow();
}

QString MainWindow::departureText() const
{
    return departureEdit_->text();
}

QString MainWindow::arrivalText() const
{
    return arrivalEdit_->text();
}

void MainWindow::setDepartureText(const QString &text)
{
    departureEdit_->setText(text);
}

void MainWindow::setArrivalText(const QString &text)
{
    arrivalEdit_->setText(text);
}

QString MainWindow::dateText() const
{
    // The three lists' texts are joined with dashes; a list with no current item adds an empty
    // part, giving for example "Y-M-" with an empty day.
    return yearList_->currentText() + "-" + monthList_->currentText() + "-" + dayList_->currentText();
}

QString MainWindow::intervalText() const
{
    return intervalList_->currentText();
}

void MainWindow::showPrices(const WatchPrices &prices)
{
    // The copy is kept for the tray tip callback, which reads the current price and historical low
    // from it.
    shownPrices_ = prices;
    priceLabel_->setText(prices.current);
    historyPriceLabel_->setText(prices.historicalLow);
    // Only a price the watch changed is written into the box: the user may be typing there.
    if (watchPriceEdit_->text() != prices.watch)
        watchPriceEdit_->setText(prices.watch);
    refreshTrayTip();
}

void MainWindow::refreshTrayTip()
{
    // The prices are shown whatever the notification area does with its tip.
    RunGuarded("refresh the tray tooltip", [this] { tray_->refreshTip(); });
}

void MainWindow::setStatusText(const QString &text)
{
    statusLabel_->setText(text);
}

void MainWindow::addReadTrace()
{
    // A blank row is added as a visible trace that a read happened.
    flightList_->addItem(QStringLiteral(" "));
}

void MainWindow::showFlightLines(const QStringList &lines)
{
    // Updates are off while the list is cleared and refilled, so it repaints once instead of once
    // per line.
    flightList_->setUpdatesEnabled(false);
    flightList_->clear();
    flightList_->addItems(lines);
    flightList_->setUpdatesEnabled(true);
}

void MainWindow::setPartnerCaption(PartnerTarget target, const QString &caption)
{
    // The lookup uses at, so only targets that got a button in buildControls can be given a
    // caption.
    partnerButtons_.at(target)->setText(caption);
}

void MainWindow::fillChoiceLists(const ChoiceLists &lists)
{
    yearList_->addItems(lists.years);
    monthList_->addItems(lists.months);
    dayList_->addItems(lists.days);
    intervalList_->addItems(lists.intervals);
    // A filled list shows nothing until an item is picked, so a date that
    // matches no item leaves its list empty rather than on the first item.
    for (QComboBox *list : {yearList_, monthList_, dayList_})
        list->setCurrentIndex(-1);
}

void MainWindow::selectDate(const QDate &date)
{
    // A date with no matching item leaves that list as it is, which after fillChoiceLists means
    // empty.
    const auto select = [](QComboBox *list, const QString &item) {
        const int index = list->findText(item);
        if (index >= 0)
            list->setCurrentIndex(index);
    };
    select(yearList_, YearItem(date));
    select(monthList_, MonthItem(date));
    select(dayList_, DayItem(date));
}

// On false the current choice stays untouched, so the caller can decide what to do about an
// unknown interval.
bool MainWindow::selectInterval(const QString &item)
{
    const int index = intervalList_->findText(item);
    if (index < 0)
        return false;
    intervalList_->setCurrentIndex(index);
    return true;
}

void MainWindow::setAutoStartChecked(bool checked)
{
    autoStartBox_->setChecked(checked);
}

void MainWindow::restoreFromTray()
{
    tray_->restoreFromTray();
}

void MainWindow::bringToTop()
{
    // Topmost for the rest of the run, then raised and activated.
    if (!(windowFlags() & Qt::WindowStaysOnTopHint)) {
        const bool wasVisible = isVisible();
        setWindowFlag(Qt::WindowStaysOnTopHint, true);
        if (wasVisible)
            show();
    }
    raise();
    activateWindow();
}

void MainWindow::showNearbyDays(int days)
{
    // Setting the index fires currentIndexChanged only when it changes, which passes the same
    // count back to the controller through setNearbyDays.
    nearbyDaysList_->setCurrentIndex(days);
    // The calendar shows while nearby dates are read; the original window
    // stays as it was above it.
    calendarFrame_->setVisible(days > 0);
    // Zero days hides the calendar and returns to the plain size; any positive count takes the
    // taller size.
    setFixedSize(days > 0 ? kWindowWithCalendar : kWindowSize);
}

void MainWindow::showPriceCalendar(const QList<CalendarRow> &rows)
{
    // The current row's date is remembered so that, after the rows are rebuilt, the row with the
    // same date becomes current again; if no new row has that date, no row is current.
    const QDate current = calendar_->currentItem() ? calendar_->currentItem()->data(0, Qt::UserRole).toDate() : QDate();
    calendar_->clear();
    for (const CalendarRow &row : rows) {
        auto *item = new QTreeWidgetItem(calendar_, {row.dayText, row.priceText, row.stateText, row.markText});
        item->setData(0, Qt::UserRole, row.date);
        // A screen reader says the row as one sentence.
        item->setData(0, Qt::AccessibleTextRole, row.spokenText());
        // The cheapest row is bold and the chosen row underlined, one row can be both, and rows
        // that are neither keep the list's own font.
        if (row.cheapest || row.chosen) {
            QFont font = calendar_->font();
            font.setBold(row.cheapest);
            font.setUnderline(row.chosen);
            for (int column = 0; column < calendar_->columnCount(); ++column)
                item->setFont(column, font);
        }
        if (row.date == current)
            calendar_->setCurrentItem(item);
    }
}

void MainWindow::openDateHistory(const QDate &date)
{
    // A missing opener (no history) or an invalid date from an item without user data opens
    // nothing.
    if (!historyOpener_ || !date.isValid())
        return;
    Route route = controller_->watchedRoute();
    // The route is the watched one with only its date replaced, written as yyyy-MM-dd.
    route.date = date.toString("yyyy-MM-dd");
    historyOpener_->openRoute(route);
}

void MainWindow::removeTrayIcon()
{
    tray_->removeIcon();
}

void MainWindow::changeEvent(QEvent *event)
{
    // The base class handles the event first; only a window state change is passed on, guarded, to
    // the tray presenter.
    QWidget::changeEvent(event);
    if (event->type() == QEvent::WindowStateChange)
        RunGuarded("follow the window state in the tray", [this] { tray_->onWindowStateChanged(); });
}

void MainWindow::closeEvent(QCloseEvent *event)
{
    // Closing shuts the watch down and then accepts the event, so the window does close.
    shutDown();
    event->accept();
}

} // namespace quarn
