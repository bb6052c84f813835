#include "core/frmMain.h"

#include "core/city_directory.h"
#include "core/embedded_browser.h"
#include "core/ui_metrics.h"
#include "results/tray_icon.h"
#include "shell/registry.h"

#include <QCheckBox>
#include <QCloseEvent>
#include <QComboBox>
#include <QGroupBox>
#include <QLabel>
#include <QLineEdit>
#include <QListWidget>
#include <QPushButton>
#include <QTimer>

namespace quarn {

namespace {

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
    if (!tip.isEmpty())
        button->setToolTip(tip);
    return button;
}

QTimer *MakeTimer(QObject *parent, const char *name, int intervalMs, double scale, bool enabled)
{
    auto *timer = new QTimer(parent);
    timer->setObjectName(name);
    timer->setInterval(std::max(1, int(intervalMs * scale)));
    if (enabled)
        timer->start();
    return timer;
}

void NameForReaders(QWidget *w, const QString &name)
{
    w->setAccessibleName(name);
}

} // namespace

frmMain::frmMain(SiteConfig config, Platform platform, double timerScale, QWidget *parent)
    : QWidget(parent), config_(std::move(config)), platform_(std::move(platform)), timerScale_(timerScale)
{
    setObjectName("frmMain");
    BuildControls();
    registry_ = std::make_unique<Registry>(platform_.paths.configHome, platform_.paths.programPath);

    Timer1 = MakeTimer(this, "Timer1", 60000, timerScale_, false);
    Timer2 = MakeTimer(this, "Timer2", 35000, timerScale_, false);
    Timer3 = MakeTimer(this, "Timer3", 30000, timerScale_, false);
    Timer4 = MakeTimer(this, "Timer4", 10000, timerScale_, true);
    connect(Timer1, &QTimer::timeout, this, [this] { Guarded([this] { Timer1_Timer(); }); });
    connect(Timer2, &QTimer::timeout, this, [this] { Guarded([this] { Timer2_Timer(); }); });
    connect(Timer3, &QTimer::timeout, this, [this] { Guarded([this] { Timer3_Timer(); }); });
    connect(Timer4, &QTimer::timeout, this, [this] { Guarded([this] { Timer4_Timer(); }); });

    auto click = [this](QPushButton *button, void (frmMain::*handler)()) {
        connect(button, &QPushButton::clicked, this,
                [this, handler] { Guarded([this, handler] { (this->*handler)(); }); });
    };
    click(cmdMonitor, &frmMain::cmdMonitor_Click);
    click(cmdStop, &frmMain::cmdStop_Click);
    click(cmdBuy, &frmMain::cmdBuy_Click);
    click(cmdChange, &frmMain::cmdChange_Click);
    click(cmdHelp, &frmMain::cmdHelp_Click);
    click(cmdAli, &frmMain::OpenAliFlightDeals);
    click(cmdXieChen, &frmMain::cmdXieChen_Click);
    click(cmdJD, &frmMain::cmdJD_Click);
    click(cmdHC, &frmMain::cmdHC_Click);
    click(cmdKZ, &frmMain::cmdKZ_Click);
    click(cmdMP, &frmMain::cmdMP_Click);
    click(cmdTG, &frmMain::cmdTG_Click);
    click(cmdXL, &frmMain::cmdXL_Click);
    click(cmdGL, &frmMain::cmdGL_Click);
    // A click on the box runs Check1_Click; so does the program setting it
    // checked (stateChanged, not clicked, fires for both).
    connect(Check1, &QCheckBox::stateChanged, this, [this] { Guarded([this] { Check1_Click(); }); });

    if (platform_.tray)
        platform_.tray->SetClickHandler([this](TrayIcon::Click c) { Guarded([this, c] { TrayWndProc(int(c)); }); });

    InstallRouteGuards();
}

frmMain::~frmMain() = default;

void frmMain::BuildControls()
{
    setWindowTitle(QStringLiteral("Veyo特价机票监视"));
    setFont(SongFont(9));
    setFixedSize(11055 / 15, 5730 / 15);

    Frame1 = MakeFrame(this, "Frame1", QStringLiteral("特价机票监视"), Twips(120, 120, 3855, 2415));
    Label1 = MakeLabel(Frame1, "Label1", QStringLiteral("出发城市："), Twips(120, 360, 1215, 255));
    txtFromCity = Make<QLineEdit>(Frame1, "txtFromCity", Twips(120, 600, 1300, 300));
    cmdChange = MakeButton(Frame1, "cmdChange", QStringLiteral("交换"), {}, Twips(1520, 600, 550, 300));
    Label2 = MakeLabel(Frame1, "Label2", QStringLiteral("到达城市："), Twips(2160, 360, 975, 255));
    txtToCity = Make<QLineEdit>(Frame1, "txtToCity", Twips(2160, 600, 1300, 300));
    Label3 = MakeLabel(Frame1, "Label3", QStringLiteral("出发日期："), Twips(120, 1080, 975, 255));
    cboYear = Make<QComboBox>(Frame1, "cboYear", Twips(120, 1320, 975, 300));
    Label8 = MakeLabel(Frame1, "Label8", QStringLiteral("年"), Twips(1200, 1380, 240, 255));
    cboMonth = Make<QComboBox>(Frame1, "cboMonth", Twips(1440, 1320, 735, 300));
    Label9 = MakeLabel(Frame1, "Label9", QStringLiteral("月"), Twips(2280, 1380, 240, 255));
    cboDay = Make<QComboBox>(Frame1, "cboDay", Twips(2520, 1320, 735, 300));
    Label10 = MakeLabel(Frame1, "Label10", QStringLiteral("日"), Twips(3360, 1380, 240, 255));
    cmdMonitor = MakeButton(Frame1, "cmdMonitor", QStringLiteral("查 询"), QStringLiteral("开始自动查询"),
                            Twips(120, 1800, 1000, 375));
    cmdStop = MakeButton(Frame1, "cmdStop", QStringLiteral("停 止"), QStringLiteral("停止自动查询"),
                         Twips(1320, 1800, 1000, 375));
    cmdHelp = MakeButton(Frame1, "cmdHelp", QStringLiteral("帮 助"), QStringLiteral("软件使用帮助"),
                         Twips(2520, 1800, 1000, 375));

    Frame3 = MakeFrame(this, "Frame3", QStringLiteral("最低价格"), Twips(120, 2640, 3855, 1455));
    Label4 = MakeLabel(Frame3, "Label4", QStringLiteral("当前最低价格："), Twips(120, 450, 1335, 285));
    lblPrice = MakeLabel(Frame3, "lblPrice", QString(), Twips(1440, 360, 1095, 285));
    Label5 = MakeLabel(Frame3, "Label5", QStringLiteral("历史最低价格："), Twips(120, 890, 1335, 285));
    lblHistoryPrice = MakeLabel(Frame3, "lblHistoryPrice", QString(), Twips(1440, 840, 1095, 285));
    cmdBuy = MakeButton(Frame3, "cmdBuy", QStringLiteral("预 订"), QStringLiteral("以当前价格预订航班"),
                        Twips(2760, 360, 855, 735));

    Frame2 = MakeFrame(this, "Frame2", QStringLiteral("设 置"), Twips(120, 4200, 3855, 975));
    Label6 = MakeLabel(Frame2, "Label6", QStringLiteral("查询间隔："), Twips(120, 240, 975, 255));
    cboInterval = Make<QComboBox>(Frame2, "cboInterval", Twips(120, 480, 855, 300));
    Label7 = MakeLabel(Frame2, "Label7", QStringLiteral("关注价格："), Twips(1200, 240, 975, 255));
    txtAlarmPrice = Make<QLineEdit>(Frame2, "txtAlarmPrice", Twips(1200, 480, 855, 300));
    Check1 = Make<QCheckBox>(Frame2, "Check1", Twips(2280, 480, 1455, 315));
    Check1->setText(QStringLiteral("开机自动启动"));

    Frame4 = MakeFrame(this, "Frame4", QStringLiteral("当前航班信息"), Twips(4080, 120, 4575, 5055));
    listQuarnInfo = Make<QListWidget>(Frame4, "listQuarnInfo", Twips(120, 300, 4335, 4560));
    // Thousands of lines stay responsive: rows are not laid out one by one.
    listQuarnInfo->setUniformItemSizes(true);
    listQuarnInfo->setLayoutMode(QListView::Batched);

    Frame5 = MakeFrame(this, "Frame5", QStringLiteral("特价信息"), Twips(8760, 120, 2175, 5055));
    struct Partner {
        QPushButton *&button;
        const char *name;
        QString caption;
        int top;
    };
    const Partner partners[] = {
        {cmdAli, "cmdAli", QStringLiteral("阿里特价机票"), 360},
        {cmdXieChen, "cmdXieChen", QStringLiteral("携程特价机票"), 840},
        {cmdJD, "cmdJD", QStringLiteral("阿里特价酒店"), 1320},
        {cmdHC, "cmdHC", QStringLiteral("携程特价酒店"), 1800},
        {cmdKZ, "cmdKZ", QStringLiteral("特价客栈公寓"), 2280},
        {cmdMP, "cmdMP", QStringLiteral("特价景点门票"), 2760},
        {cmdTG, "cmdTG", QStringLiteral("旅游特卖团购"), 3240},
        {cmdXL, "cmdXL", QStringLiteral("特价旅游度假"), 3720},
        {cmdGL, "cmdGL", QStringLiteral("旅行攻略"), 4200},
    };
    for (const Partner &p : partners)
        p.button = MakeButton(Frame5, p.name, p.caption, {}, Twips(120, p.top, 1965, 375));

    lblMessage = MakeLabel(this, "lblMessage", QString(), Twips(120, 5280, 10815, 345));

    for (QLabel *big : {lblPrice, lblHistoryPrice, lblMessage})
        big->setFont(SongFont(12));
    QPalette red = lblMessage->palette();
    red.setColor(QPalette::WindowText, QColor(0xFF, 0, 0));
    lblMessage->setPalette(red);

    for (QComboBox *list : {cboYear, cboMonth, cboDay, cboInterval})
        list->setEditable(false); // pick an item, never type

    // Names for screen readers, taken from the captions that label the boxes.
    NameForReaders(txtFromCity, QStringLiteral("出发城市"));
    NameForReaders(txtToCity, QStringLiteral("到达城市"));
    NameForReaders(cboYear, QStringLiteral("年"));
    NameForReaders(cboMonth, QStringLiteral("月"));
    NameForReaders(cboDay, QStringLiteral("日"));
    NameForReaders(cboInterval, QStringLiteral("查询间隔"));
    NameForReaders(txtAlarmPrice, QStringLiteral("关注价格"));
    NameForReaders(Check1, QStringLiteral("开机自动启动"));
    NameForReaders(listQuarnInfo, QStringLiteral("当前航班信息"));
    lblPrice->setAccessibleDescription(QStringLiteral("当前最低价格"));
    lblHistoryPrice->setAccessibleDescription(QStringLiteral("历史最低价格"));
    lblMessage->setAccessibleDescription(QStringLiteral("状态"));
    Label1->setBuddy(txtFromCity);
    Label2->setBuddy(txtToCity);
    Label6->setBuddy(cboInterval);
    Label7->setBuddy(txtAlarmPrice);

    if (platform_.browser) {
        if (QWidget *view = platform_.browser->Widget()) {
            // Kept behind every control and never shown: the user never looks at the page.
            view->setParent(this);
            view->setGeometry(0, 0, 17, 17);
            view->lower();
            view->setVisible(false);
        }
    }
}

void Enable(QTimer *timer)
{
    if (!timer->isActive())
        timer->start();
}

QString frmMain::DateText() const
{
    return cboYear->currentText() + "-" + cboMonth->currentText() + "-" + cboDay->currentText();
}

void frmMain::ReadRouteFromWindow()
{
    varFromCity = NormalizeCityName(txtFromCity->text());
    varToCity = NormalizeCityName(txtToCity->text());
    strDepDate = DateText();
}

void frmMain::FillChoiceLists()
{
    // The year list runs through next year, so a departure can always be picked.
    const int lastYear = std::max(2025, platform_.clock->Now().date().year() + 1);
    for (int year = 2016; year <= lastYear; ++year)
        cboYear->addItem(QString::number(year));
    for (int month = 1; month <= 12; ++month)
        cboMonth->addItem(QString("%1").arg(month, 2, 10, QChar('0')));
    for (int day = 1; day <= 31; ++day)
        cboDay->addItem(QString("%1").arg(day, 2, 10, QChar('0')));
    for (int minutes : {2, 3, 5, 10, 15, 20, 25, 30, 40, 50, 60})
        cboInterval->addItem(QString::number(minutes) + QStringLiteral("分钟"));
    // A filled list shows nothing until an item is picked, so a date that
    // matches no item leaves its list empty rather than on the first item.
    for (QComboBox *list : {cboYear, cboMonth, cboDay})
        list->setCurrentIndex(-1);
}

void frmMain::SelectDate(const QDate &date)
{
    auto select = [](QComboBox *list, const QString &item) {
        const int index = list->findText(item);
        if (index >= 0)
            list->setCurrentIndex(index);
    };
    select(cboYear, QString::number(date.year()));
    select(cboMonth, QString("%1").arg(date.month(), 2, 10, QChar('0')));
    select(cboDay, QString("%1").arg(date.day(), 2, 10, QChar('0')));
}

Registry &frmMain::registry()
{
    return *registry_;
}

void frmMain::changeEvent(QEvent *event)
{
    QWidget::changeEvent(event);
    if (event->type() == QEvent::WindowStateChange)
        Guarded([this] { Form_Resize(); });
}

void frmMain::closeEvent(QCloseEvent *event)
{
    ShutDownOnce();
    event->accept();
}

void frmMain::ShutDownOnce()
{
    if (shutDownDone_)
        return;
    shutDownDone_ = true;
    Guarded([this] { Form_Unload(); });
}

} // namespace quarn
