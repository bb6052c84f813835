// The main window as it is created: controls, captions, timers, fonts, names
// for screen readers; and the message box captioned "Quarn".

#include "gui/app_icon.h"
#include "gui/desktop_services.h"
#include "support/test_window.h"

#include <QAbstractButton>
#include <QAccessible>
#include <QApplication>
#include <QCheckBox>
#include <QComboBox>
#include <QFontInfo>
#include <QGroupBox>
#include <QLabel>
#include <QLineEdit>
#include <QListWidget>
#include <QMessageBox>
#include <QPushButton>
#include <QTimer>
#include <QtTest>

using namespace quarn;
using namespace quarn::test;

// Each slot builds its own TestWindow, so no window state carries over from one test to the next.
class tst_MainWindow : public QObject {
    Q_OBJECT

private slots:
    void stateAtCreation();
    void captionsAndTips_data();
    void captionsAndTips();
    void listsCannotBeTypedInto();
    void chineseFontIsInstalled();
    void namesForScreenReaders_data();
    void namesForScreenReaders();
    void labelledByForScreenReaders_data();
    void labelledByForScreenReaders();
    void valueLabelsDescribeWhatTheyShow();
    void messageBoxIsCaptionedQuarn();
    void iconInEveryDrawnSize();
};

void tst_MainWindow::stateAtCreation()
{
    TestWindow w;
    QCOMPARE(w->windowTitle(), QStringLiteral("Veyo特价机票监视"));
    QVERIFY(w.label("lblPrice")->text().isEmpty());
    QVERIFY(w.label("lblHistoryPrice")->text().isEmpty());
    QVERIFY(w.label("lblMessage")->text().isEmpty());
    // Only Timer4 runs at creation. Timers 1 to 3 stay stopped until something starts them, so a
    // change that starts one in the constructor fails here.
    QVERIFY(w.timer("Timer4")->isActive());
    QVERIFY(!w.timer("Timer1")->isActive());
    QVERIFY(!w.timer("Timer2")->isActive());
    QVERIFY(!w.timer("Timer3")->isActive());
    // QCOMPARE needs both arguments of the same type, so the zero is cast to pollCount's qint16. A
    // plain 0 would not compile.
    QCOMPARE(w.cycle().pollCount, qint16(0));
    QVERIFY(!w.cycle().flightFound);
    QCOMPARE(w.cycle().interval, 0);
    QCOMPARE(w.cycle().minuteCount, 0);
    QVERIFY(w.state().watched.searchAddress.isEmpty());
    // The exact pixel size is checked, so any change to the window's geometry must update this
    // size.
    QCOMPARE(w->size(), QSize(737, 382));
    QCOMPARE(w.label("lblPrice")->font().pointSize(), 12);
    QCOMPARE(w.edit("txtFromCity")->font().pointSize(), 9);
    // The message label's red comes from its palette's WindowText role. A colour set by other
    // means, such as a style sheet, would not be seen by this check.
    QCOMPARE(w.label("lblMessage")->palette().color(QPalette::WindowText), QColor(Qt::red));
    // Every control carries its name as objectName.
    for (const char *name : {"Frame1", "Frame2", "Frame3", "Frame4", "Frame5", "txtFromCity", "txtToCity",
                             "txtAlarmPrice", "cboYear", "cboMonth", "cboDay", "cboInterval", "lblPrice",
                             "lblHistoryPrice", "lblMessage", "Check1", "listQuarnInfo", "cmdGL", "Label10"})
        QVERIFY2(w->findChild<QWidget *>(name), name);
    // Timers are QObjects, not widgets, so the QWidget search above would not find them. They are
    // looked up separately by objectName.
    for (const char *name : {"Timer1", "Timer2", "Timer3", "Timer4"})
        QVERIFY2(w->findChild<QTimer *>(name), name);
}

// Each row gives a control's objectName, its exact caption and its tooltip. An empty tip means the
// control must have no tooltip at all, and the spaces inside captions such as "查 询" are part of
// the expected text.
void tst_MainWindow::captionsAndTips_data()
{
    QTest::addColumn<QString>("name");
    QTest::addColumn<QString>("caption");
    QTest::addColumn<QString>("tip");
    QTest::newRow("cmdMonitor") << "cmdMonitor"
                                << "查 询"
                                << "开始自动查询";
    QTest::newRow("cmdStop") << "cmdStop"
                             << "停 止"
                             << "停止自动查询";
    QTest::newRow("cmdHelp") << "cmdHelp"
                             << "帮 助"
                             << "软件使用帮助";
    QTest::newRow("cmdBuy") << "cmdBuy"
                            << "预 订"
                            << "以当前价格预订航班";
    QTest::newRow("cmdChange") << "cmdChange"
                               << "交换"
                               << "";
    QTest::newRow("cmdAli") << "cmdAli"
                            << "阿里特价机票"
                            << "";
    QTest::newRow("cmdXieChen") << "cmdXieChen"
                                << "携程特价机票"
                                << "";
    QTest::newRow("cmdJD") << "cmdJD"
                           << "阿里特价酒店"
                           << "";
    QTest::newRow("cmdHC") << "cmdHC"
                           << "携程特价酒店"
                           << "";
    QTest::newRow("cmdKZ") << "cmdKZ"
                           << "特价客栈公寓"
                           << "";
    QTest::newRow("cmdMP") << "cmdMP"
                           << "特价景点门票"
                           << "";
    QTest::newRow("cmdTG") << "cmdTG"
                           << "旅游特卖团购"
                           << "";
    QTest::newRow("cmdXL") << "cmdXL"
                           << "特价旅游度假"
                           << "";
    QTest::newRow("cmdGL") << "cmdGL"
                           << "旅行攻略"
                           << "";
    QTest::newRow("Frame1") << "Frame1"
                            << "特价机票监视"
                            << "";
    QTest::newRow("Frame2") << "Frame2"
                            << "设 置"
                            << "";
    QTest::newRow("Frame3") << "Frame3"
                            << "最低价格"
                            << "";
    QTest::newRow("Frame4") << "Frame4"
                            << "当前航班信息"
                            << "";
    QTest::newRow("Frame5") << "Frame5"
                            << "特价信息"
                            << "";
    QTest::newRow("Label1") << "Label1"
                            << "出发城市："
                            << "";
    QTest::newRow("Label2") << "Label2"
                            << "到达城市："
                            << "";
    QTest::newRow("Label3") << "Label3"
                            << "出发日期："
                            << "";
    QTest::newRow("Label4") << "Label4"
                            << "当前最低价格："
                            << "";
    QTest::newRow("Label5") << "Label5"
                            << "历史最低价格："
                            << "";
    QTest::newRow("Label6") << "Label6"
                            << "查询间隔："
                            << "";
    QTest::newRow("Label7") << "Label7"
                            << "关注价格："
                            << "";
    QTest::newRow("Label8") << "Label8"
                            << "年"
                            << "";
    QTest::newRow("Label9") << "Label9"
                            << "月"
                            << "";
    QTest::newRow("Label10") << "Label10"
                             << "日"
                             << "";
    QTest::newRow("Check1") << "Check1"
                            << "开机自动启动"
                            << "";
}

void tst_MainWindow::captionsAndTips()
{
    QFETCH(QString, name);
    QFETCH(QString, caption);
    QFETCH(QString, tip);
    TestWindow w;
    // findChild searches all descendants by objectName, so controls inside frames are found as
    // well.
    auto *control = w->findChild<QWidget *>(name);
    QVERIFY(control);
    QString shown;
    // The shown text depends on the widget type: a button's text, a label's text or a group box's
    // title. Any other type leaves shown empty, so its row can pass only with an empty caption.
    if (auto *button = qobject_cast<QAbstractButton *>(control))
        shown = button->text();
    else if (auto *label = qobject_cast<QLabel *>(control))
        shown = label->text();
    else if (auto *frame = qobject_cast<QGroupBox *>(control))
        shown = frame->title();
    QCOMPARE(shown, caption);
    // The tooltip is compared exactly, so rows with an empty tip fail if a tooltip is ever added.
    QCOMPARE(control->toolTip(), tip);
}

void tst_MainWindow::listsCannotBeTypedInto()
{
    TestWindow w;
    // Each of the four combo boxes must be non-editable, so the user can only pick an entry
    // already in the list.
    for (QComboBox *list : {w.list("cboYear"), w.list("cboMonth"), w.list("cboDay"), w.list("cboInterval")})
        QVERIFY(!list->isEditable());
}

void tst_MainWindow::chineseFontIsInstalled()
{
    TestWindow w;
    // The font the window asks for resolves to a face that has Chinese glyphs.
    const QFontInfo info(w.edit("txtFromCity")->font());
    // QFontMetrics is built from the font as requested, so the check covers the face the system
    // actually picks for it.
    QVERIFY2(QFontMetrics(w.edit("txtFromCity")->font()).inFontUcs4(U'北'), qPrintable(info.family()));
}

void tst_MainWindow::namesForScreenReaders_data()
{
    QTest::addColumn<QString>("control");
    QTest::addColumn<QString>("accessibleName");
    QTest::newRow("departure") << "txtFromCity"
                               << "出发城市";
    QTest::newRow("arrival") << "txtToCity"
                             << "到达城市";
    QTest::newRow("year") << "cboYear"
                          << "年";
    QTest::newRow("month") << "cboMonth"
                           << "月";
    QTest::newRow("day") << "cboDay"
                         << "日";
    QTest::newRow("interval") << "cboInterval"
                              << "查询间隔";
    QTest::newRow("watch price") << "txtAlarmPrice"
                                 << "关注价格";
    QTest::newRow("autostart") << "Check1"
                               << "开机自动启动";
    QTest::newRow("flights") << "listQuarnInfo"
                             << "当前航班信息";
    // The button's accessible name keeps the space inside its caption.
    QTest::newRow("start button") << "cmdMonitor"
                                  << "查 询";
}

void tst_MainWindow::namesForScreenReaders()
{
    QFETCH(QString, control);
    QFETCH(QString, accessibleName);
    TestWindow w;
    auto *widget = w->findChild<QWidget *>(control);
    QVERIFY(widget);
    // queryAccessibleInterface returns null when no interface exists. The QVERIFY stops the row
    // before that null is used.
    QAccessibleInterface *iface = QAccessible::queryAccessibleInterface(widget);
    QVERIFY(iface);
    QCOMPARE(iface->text(QAccessible::Name), accessibleName);
}

// A screen reader names a drop-down list by its current item; what the list
// is for comes from the labels that label it. Every box, list and check box
// says what it is, by a label or by its own caption.
void tst_MainWindow::labelledByForScreenReaders_data()
{
    // labels holds the names of every interface that labels the control, and description is its
    // expected accessible description, empty where none may be set.
    QTest::addColumn<QString>("control");
    QTest::addColumn<QStringList>("labels");
    QTest::addColumn<QString>("description");
    // The frame a control sits in labels it too, with its caption.
    QTest::newRow("departure") << "txtFromCity" << QStringList{"出发城市：", "特价机票监视"} << "";
    QTest::newRow("arrival") << "txtToCity" << QStringList{"到达城市：", "特价机票监视"} << "";
    // The year list has three labels: the date label, "年" and its frame's caption. All three date
    // lists share the description "出发日期", including the month and day lists that the date label
    // does not label.
    QTest::newRow("year") << "cboYear" << QStringList{"出发日期：", "年", "特价机票监视"} << "出发日期";
    QTest::newRow("month") << "cboMonth" << QStringList{"月", "特价机票监视"} << "出发日期";
    QTest::newRow("day") << "cboDay" << QStringList{"日", "特价机票监视"} << "出发日期";
    QTest::newRow("interval") << "cboInterval" << QStringList{"查询间隔：", "设 置"} << "";
    QTest::newRow("watch price") << "txtAlarmPrice" << QStringList{"关注价格：", "设 置"} << "";
}

void tst_MainWindow::labelledByForScreenReaders()
{
    QFETCH(QString, control);
    QFETCH(QStringList, labels);
    QFETCH(QString, description);
    TestWindow w;
    // The lists are filled first, so the combo boxes have current items as they would in a running
    // window.
    w.fillLists();
    QAccessibleInterface *iface = QAccessible::queryAccessibleInterface(w->findChild<QWidget *>(control));
    QVERIFY(iface);
    QStringList found;
    // relations() returns pairs of labelling interface and relation flags. Only each label's name
    // is collected.
    for (const auto &[label, relation] : iface->relations(QAccessible::Label))
        found << label->text(QAccessible::Name);
    // Both lists are sorted so the order in which relations are reported does not matter.
    // Duplicates still count, because the lists are compared whole.
    found.sort();
    labels.sort();
    QCOMPARE(found, labels);
    // For rows with an empty description, this requires that no description is set.
    QCOMPARE(iface->text(QAccessible::Description), description);

    // The check box carries its own caption as its name.
    QCOMPARE(QAccessible::queryAccessibleInterface(w.checkBox("Check1"))->text(QAccessible::Name),
             QStringLiteral("开机自动启动"));
}

void tst_MainWindow::valueLabelsDescribeWhatTheyShow()
{
    TestWindow w;
    // The first price goes to lblPrice, as the check at the end of this test shows: lblPrice then
    // reads "520".
    w.setPrices({"520", "480", ""});
    w.label("lblMessage")->setText(QStringLiteral("自动查询已经停止！"));
    // A local table pairs each value label with the description that says what it shows.
    const struct {
        QLabel *label;
        QString description;
    } labels[] = {{w.label("lblPrice"), QStringLiteral("当前最低价格")},
                  {w.label("lblHistoryPrice"), QStringLiteral("历史最低价格")},
                  {w.label("lblMessage"), QStringLiteral("状态")}};
    for (const auto &l : labels) {
        QAccessibleInterface *iface = QAccessible::queryAccessibleInterface(l.label);
        QCOMPARE(iface->text(QAccessible::Description), l.description);
        // The accessible name follows whatever text the label shows at this moment, and the
        // description stays fixed.
        QCOMPARE(iface->text(QAccessible::Name), l.label->text());
    }
    QCOMPARE(QAccessible::queryAccessibleInterface(w.label("lblPrice"))->text(QAccessible::Name),
             QStringLiteral("520"));
}

void tst_MainWindow::messageBoxIsCaptionedQuarn()
{
    QtMessageBoxes boxes;
    QString title, text;
    // show() below blocks in the box's own event loop, so this zero-delay timer fires while the
    // box is open. If the active modal widget is not a message box, the lambda records nothing and
    // the comparisons after show() fail on empty strings.
    QTimer::singleShot(0, [&] {
        auto *box = qobject_cast<QMessageBox *>(QApplication::activeModalWidget());
        if (!box)
            return;
        title = box->windowTitle();
        text = box->text();
        QCOMPARE(box->standardButtons(), QMessageBox::Ok);
        // accept() closes the box, which lets show() return so the test can go on.
        box->accept();
    });
    // The message text is passed straight through and must appear unchanged in the box.
    boxes.show(QStringLiteral("请输入出发城市"));
    QCOMPARE(title, QStringLiteral("Quarn"));
    QCOMPARE(text, QStringLiteral("请输入出发城市"));
}

void tst_MainWindow::iconInEveryDrawnSize()
{
    // The window and the tray take the icon from the program's resources.
    const QIcon icon = AppIcon();
    // Each size must be present in the icon itself, not produced by scaling. The pixmap drawn at
    // that size must come out with exactly those dimensions.
    for (int size : {16, 22, 24, 32, 48, 64, 128, 256}) {
        // On failure the missing size is printed as the message.
        QVERIFY2(icon.availableSizes().contains(QSize(size, size)), qPrintable(QString::number(size)));
        QCOMPARE(icon.pixmap(size).size(), QSize(size, size));
    }
}

// QTEST_MAIN creates the QApplication and runs the private slots in declaration order. The moc
// include is needed because the Q_OBJECT class is declared in this .cpp.
QTEST_MAIN(tst_MainWindow)
#include "tst_main_window.moc"
