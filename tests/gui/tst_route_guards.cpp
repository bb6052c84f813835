// The guards on the route boxes and the watch price, driven through real key
// presses and input-method commits, and the swap button.

#include "core/gbk.h"
#include "core/input_rules.h"
#include "gui/typed_input_guard.h"
#include "support/test_window.h"

#include <QApplication>
#include <QClipboard>
#include <QInputMethodEvent>
#include <QLabel>
#include <QLineEdit>
#include <QPushButton>
#include <QtTest>

using namespace quarn;
using namespace quarn::test;

namespace {

QLineEdit *Box(TestWindow &w, const QString &name)
{
    // A misspelt name trips this assertion in debug builds, so the table rows must name real
    // QLineEdit children.
    auto *box = w->findChild<QLineEdit *>(name);
    Q_ASSERT(box);
    return box;
}

// Text that an input method hands over at once, as Chinese input does.
void Commit(QLineEdit *box, const QString &commit)
{
    // The event carries only a commit string and no preedit. sendEvent delivers it at once,
    // through any installed event filters, so the box's guard sees it before the box does.
    QInputMethodEvent event;
    event.setCommitString(commit);
    QApplication::sendEvent(box, &event);
}

// A key whose text is the given character, as a keyboard layout with that
// character would deliver it.
void TypeKey(QLineEdit *box, const QString &character)
{
    // Key_unknown leaves nothing but the text to go on, so the guard has to judge the key by its
    // text rather than its key code.
    QTest::sendKeyEvent(QTest::Click, box, Qt::Key_unknown, character, Qt::NoModifier);
}

QString Message(TestWindow &w)
{
    // The guards write their refusal messages into lblMessage, so every check of a message reads
    // this label.
    return w.label("lblMessage")->text();
}

} // namespace

class tst_RouteGuards : public QObject {
    Q_OBJECT

private slots:
    // Codes are two-byte values read as signed 16-bit integers. For example, -20319 + 65536 =
    // 45217 = 0xB0A1. The rows pin both ends of the accepted city range, 0xB0A1 and 0xF1BC, with
    // the neighbours just outside refused. Backspace (8) passes both rules, and only '0' to '9'
    // (48 to 57) pass the price rule.
    void codes_data()
    {
        QTest::addColumn<int>("code");
        QTest::addColumn<bool>("city");
        QTest::addColumn<bool>("price");
        QTest::newRow("backspace") << 8 << true << true;
        QTest::newRow("0xB0A1") << -20319 << true << false;
        QTest::newRow("0xB0A0") << -20320 << false << false;
        QTest::newRow("0xF1BC") << -3652 << true << false;
        QTest::newRow("0xF1BD") << -3651 << false << false;
        QTest::newRow("0xA3AC full-width comma") << -23636 << false << false;
        QTest::newRow("NUL") << 0 << false << false;
        QTest::newRow("Enter") << 13 << false << false;
        QTest::newRow("0") << 48 << false << true;
        QTest::newRow("9") << 57 << false << true;
        QTest::newRow("/") << 47 << false << false;
        QTest::newRow(":") << 58 << false << false;
        QTest::newRow("a") << 97 << false << false;
        QTest::newRow("0xFF") << 255 << false << false;
    }
    void codes()
    {
        QFETCH(int, code);
        QFETCH(bool, city);
        QFETCH(bool, price);
        // The two rule functions are tested directly, with no window.
        QCOMPARE(IsAcceptedCityCode(code), city);
        QCOMPARE(IsAcceptedPriceCode(code), price);
    }

    void refusedKeysInCityBoxes_data()
    {
        QTest::addColumn<QString>("box");
        // A key of 0 types the text with keyClicks, one key per character. Any other value sends a
        // single key event with that key and text.
        QTest::addColumn<int>("key"); // 0: type `text` with keyClicks
        QTest::addColumn<QString>("text");
        QTest::addColumn<QString>("message");
        QTest::newRow("Latin letter, departure") << "txtFromCity" << 0 << "a" << kFromCityRefused;
        QTest::newRow("Latin letter, arrival") << "txtToCity" << 0 << "B" << kToCityRefused;
        QTest::newRow("pinyin") << "txtFromCity" << 0 << "beijing" << kFromCityRefused;
        QTest::newRow("digit") << "txtToCity" << 0 << "1" << kToCityRefused;
        QTest::newRow("space") << "txtFromCity" << 0 << " " << kFromCityRefused;
        QTest::newRow("comma") << "txtFromCity" << 0 << "," << kFromCityRefused;
        QTest::newRow("Enter") << "txtToCity" << int(Qt::Key_Return) << "\r" << kToCityRefused;
        QTest::newRow("Escape") << "txtFromCity" << int(Qt::Key_Escape) << "\x1b" << kFromCityRefused;
        QTest::newRow("full-width comma key")
            << "txtFromCity" << int(Qt::Key_unknown) << QStringLiteral("，") << kFromCityRefused;
    }
    void refusedKeysInCityBoxes()
    {
        QFETCH(QString, box);
        QFETCH(int, key);
        QFETCH(QString, text);
        QFETCH(QString, message);

        TestWindow w;
        QLineEdit *edit = Box(w, box);
        // setText is not filtered (see programTextIsNotFiltered), so the box starts as "北京". A
        // refused key must leave it unchanged and show that box's own message.
        edit->setText(QStringLiteral("北京"));
        if (key == 0)
            QTest::keyClicks(edit, text);
        else
            QTest::sendKeyEvent(QTest::Click, edit, Qt::Key(key), text, Qt::NoModifier);

        QCOMPARE(edit->text(), QStringLiteral("北京"));
        QCOMPARE(Message(w), message);
    }

    void backspaceKeepsMessage_data()
    {
        QTest::addColumn<QString>("box");
        QTest::addColumn<QString>("before");
        QTest::addColumn<QString>("after");
        QTest::newRow("departure") << "txtFromCity" << QStringLiteral("北京") << QStringLiteral("北");
        QTest::newRow("arrival") << "txtToCity" << QStringLiteral("上海") << QStringLiteral("上");
        QTest::newRow("watch price") << "txtAlarmPrice"
                                     << "123"
                                     << "12";
    }
    void backspaceKeepsMessage()
    {
        QFETCH(QString, box);
        QFETCH(QString, before);
        QFETCH(QString, after);

        TestWindow w;
        QLineEdit *edit = Box(w, box);
        edit->setText(before);
        // The message is set to the departure box's text even for the arrival and price rows.
        // Backspace must leave it as it was, not clear or replace it.
        w.label("lblMessage")->setText(kFromCityRefused);

        // After setText the cursor sits at the end, so Backspace removes the last character, as in
        // "北京" → "北".
        QTest::keyClick(edit, Qt::Key_Backspace);

        QCOMPARE(edit->text(), after);
        QCOMPARE(Message(w), kFromCityRefused);
    }

    void editingKeysPassUntouched()
    {
        TestWindow w;
        QLineEdit *edit = w.edit("txtFromCity");
        edit->setText(QStringLiteral("北京上海"));

        // Navigation keys carry no text and must pass without touching the box or the message.
        QTest::keyClick(edit, Qt::Key_Home);
        QCOMPARE(edit->cursorPosition(), 0);
        // X11 delivers Delete with the text DEL (0x7F); it must not count as typed.
        QTest::sendKeyEvent(QTest::Click, edit, Qt::Key_Delete, QString(QChar(0x7F)), Qt::NoModifier);
        // With the cursor at 0, Delete removes the first character: "北京上海" becomes "京上海".
        QCOMPARE(edit->text(), QStringLiteral("京上海"));
        QTest::keyClick(edit, Qt::Key_End);
        // End moves the cursor to the text length, 3, and Left and Right then move it by one.
        QCOMPARE(edit->cursorPosition(), 3);
        QTest::keyClick(edit, Qt::Key_Left);
        QCOMPARE(edit->cursorPosition(), 2);
        QTest::keyClick(edit, Qt::Key_Right);
        QCOMPARE(edit->cursorPosition(), 3);

        // Select all, copy, End and paste double the text. The paste goes through the keyboard
        // filter, but Chinese passes it, so no message appears.
        QTest::keyClick(edit, Qt::Key_A, Qt::ControlModifier);
        QCOMPARE(edit->selectedText(), QStringLiteral("京上海"));
        QTest::keyClick(edit, Qt::Key_C, Qt::ControlModifier);
        QTest::keyClick(edit, Qt::Key_End);
        QTest::keyClick(edit, Qt::Key_V, Qt::ControlModifier);
        QCOMPARE(edit->text(), QStringLiteral("京上海京上海"));

        QVERIFY(Message(w).isEmpty());
    }

    // Text pasted from the keyboard goes through the per-character rule,
    // as an input-method commit does: accepted characters are kept at the
    // cursor, each refused one shows the box's message (the watch-price box
    // drops them silently).
    void keyboardPaste_data()
    {
        QTest::addColumn<QString>("box");
        QTest::addColumn<int>("key");
        QTest::addColumn<int>("modifiers");
        QTest::addColumn<QString>("clipboard");
        QTest::addColumn<QString>("text");
        QTest::addColumn<QString>("message");
        // Modifiers are stored as int in the row and converted back with Qt::KeyboardModifiers
        // when the key is sent.
        const int ctrl = int(Qt::ControlModifier);
        const int shift = int(Qt::ShiftModifier);
        QTest::newRow("Ctrl+V, pinyin refused") << "txtToCity" << int(Qt::Key_V) << ctrl << "beijing"
                                                << "上" << kToCityRefused;
        QTest::newRow("Shift+Insert, pinyin refused") << "txtFromCity" << int(Qt::Key_Insert) << shift << "beijing"
                                                      << "上" << kFromCityRefused;
        // Every box starts as "上" with the cursor at the end, so kept characters are appended.
        // From "东a京， " only "东" and "京" are kept, giving "上东京", and the message is shown.
        QTest::newRow("Chinese kept, the rest dropped")
            << "txtToCity" << int(Qt::Key_V) << ctrl << QStringLiteral("东a京， ") << QStringLiteral("上东京")
            << kToCityRefused;
        QTest::newRow("Chinese passes without a message")
            << "txtFromCity" << int(Qt::Key_V) << ctrl << QStringLiteral("海") << QStringLiteral("上海") << "";
        // From "1,280元" only the digits survive, giving "上1280". The "上" already there was set by
        // the program and is not checked again.
        QTest::newRow("watch price keeps digits silently") << "txtAlarmPrice" << int(Qt::Key_V) << ctrl << "1,280元"
                                                           << "上1280"
                                                           << "";
    }
    void keyboardPaste()
    {
        QFETCH(QString, box);
        QFETCH(int, key);
        QFETCH(int, modifiers);
        QFETCH(QString, clipboard);
        QFETCH(QString, text);
        QFETCH(QString, message);
        TestWindow w;
        QLineEdit *edit = Box(w, box);
        edit->setText(QStringLiteral("上"));
        // Each row overwrites the system clipboard before the key is sent.
        QApplication::clipboard()->setText(clipboard);
        QTest::keyClick(edit, Qt::Key(key), Qt::KeyboardModifiers(modifiers));
        QCOMPARE(edit->text(), text);
        QCOMPARE(Message(w), message);
    }

    // What the context menu's paste does: the mouse's way in is not filtered.
    void menuPasteIsNotFiltered()
    {
        TestWindow w;
        QApplication::clipboard()->setText("beijing");
        // paste() is called directly rather than through key events, so the guard never sees it
        // and pinyin goes into the box unchanged.
        w.edit("txtToCity")->paste();
        QCOMPARE(w.edit("txtToCity")->text(), "beijing");
        QVERIFY(Message(w).isEmpty());
    }

    void inputMethodCommits_data()
    {
        QTest::addColumn<QString>("box");
        QTest::addColumn<QString>("commit");
        QTest::addColumn<QString>("text");
        QTest::addColumn<QString>("message");
        QTest::newRow("Chinese passes") << "txtFromCity" << QStringLiteral("北京") << QStringLiteral("北京") << "";
        QTest::newRow("pinyin letters, departure") << "txtFromCity"
                                                   << "beijing"
                                                   << "" << kFromCityRefused;
        QTest::newRow("pinyin letters, arrival") << "txtToCity"
                                                 << "dongjing"
                                                 << "" << kToCityRefused;
        // Refused characters are dropped one by one: "东a京，" leaves "东京" and still shows the
        // refusal message.
        QTest::newRow("refused characters dropped, the rest kept")
            << "txtToCity" << QStringLiteral("东a京，") << QStringLiteral("东京") << kToCityRefused;
        QTest::newRow("price digits") << "txtAlarmPrice"
                                      << "120"
                                      << "120"
                                      << "";
        // Only ASCII digits pass, so "1-2.5" becomes "125". Full-width digits are dropped
        // entirely, and the price box writes no message.
        QTest::newRow("price, other characters dropped silently") << "txtAlarmPrice"
                                                                  << "1-2.5"
                                                                  << "125"
                                                                  << "";
        QTest::newRow("price, full-width digits") << "txtAlarmPrice" << QStringLiteral("１２") << ""
                                                  << "";
    }
    void inputMethodCommits()
    {
        QFETCH(QString, box);
        QFETCH(QString, commit);
        QFETCH(QString, text);
        QFETCH(QString, message);

        TestWindow w;
        Commit(Box(w, box), commit);

        // A fresh window starts with empty boxes, so the box holds exactly what the guard kept
        // from the commit.
        QCOMPARE(Box(w, box)->text(), text);
        QCOMPARE(Message(w), message);
    }

    void preeditIsNotBlocked()
    {
        TestWindow w;
        QLineEdit *edit = w.edit("txtFromCity");
        auto *guard = edit->findChild<TypedInputGuard *>();
        QVERIFY(guard);

        // The pinyin being composed is shown in the box while the user picks.
        QInputMethodEvent composing("bei", {});
        // eventFilter is public in QObject, so it is called through that base. It must return
        // false for a preedit-only event, so the box still shows the composition.
        QVERIFY(!static_cast<QObject *>(guard)->eventFilter(edit, &composing));
        // The filter must leave the preedit string untouched.
        QCOMPARE(composing.preeditString(), "bei");
        QApplication::sendEvent(edit, &composing);
        QVERIFY(Message(w).isEmpty());

        // The committed character then passes as usual, and no message appears at any point.
        Commit(edit, QStringLiteral("北"));
        QCOMPARE(edit->text(), QStringLiteral("北"));
        QVERIFY(Message(w).isEmpty());
    }

    void gbkRangeBounds_data()
    {
        QTest::addColumn<QByteArray>("gbk");
        QTest::addColumn<bool>("viaInputMethod");
        QTest::addColumn<bool>("accepted");
        const struct {
            const char *name;
            QByteArray bytes;
            bool accepted;
        } characters[] = {
            {"0xB0A1", "\xB0\xA1", true},  {"0xB0A0", "\xB0\xA0", false}, {"0xF1BC", "\xF1\xBC", true},
            {"0xF1BD", "\xF1\xBD", false}, {"0xF7FE", "\xF7\xFE", false}, {"0xA3AC", "\xA3\xAC", false},
        };
        // Each character is tested twice, once as key text and once as an input-method commit, and
        // both ways must give the same verdict. 0xF7FE lies above the accepted end 0xF1BC and is
        // refused.
        for (const auto &c : characters) {
            QTest::addRow("%s key", c.name) << c.bytes << false << c.accepted;
            QTest::addRow("%s input method", c.name) << c.bytes << true << c.accepted;
        }
    }
    void gbkRangeBounds()
    {
        QFETCH(QByteArray, gbk);
        QFETCH(bool, viaInputMethod);
        QFETCH(bool, accepted);

        const QString character = FromGbk(gbk);
        // The decoded bytes must give one character that encodes back to the same bytes, so each
        // row really tests the boundary code it names.
        QCOMPARE(character.size(), 1);
        QCOMPARE(ToGbk(character), gbk);

        TestWindow w;
        if (viaInputMethod)
            Commit(w.edit("txtFromCity"), character);
        else
            TypeKey(w.edit("txtFromCity"), character);

        // An accepted character lands in the empty box with no message. A refused one leaves the
        // box empty and shows the departure message.
        QCOMPARE(w.edit("txtFromCity")->text(), accepted ? character : QString());
        QCOMPARE(Message(w), accepted ? QString() : kFromCityRefused);
    }

    void priceBoxTakesDigitsOnly_data()
    {
        QTest::addColumn<QString>("typed");
        QTest::addColumn<QString>("text");
        QTest::newRow("digits") << "0123456789"
                                << "0123456789";
        QTest::newRow("minus") << "-"
                               << "";
        QTest::newRow("point") << "."
                               << "";
        QTest::newRow("space") << " "
                               << "";
        QTest::newRow("letter") << "a"
                                << "";
        // Each refused character is dropped on its own: "1-2.3 4" keeps 1234.
        QTest::newRow("mixed") << "1-2.3 4"
                               << "1234";
    }
    void priceBoxTakesDigitsOnly()
    {
        QFETCH(QString, typed);
        QFETCH(QString, text);

        TestWindow w;
        // The message is set beforehand so the test can show the price box never writes one, not
        // even when it drops characters.
        w.label("lblMessage")->setText("earlier");
        QTest::keyClicks(w.edit("txtAlarmPrice"), typed);

        QCOMPARE(w.edit("txtAlarmPrice")->text(), text);
        QCOMPARE(Message(w), "earlier");
    }

    void programTextIsNotFiltered()
    {
        TestWindow w;
        // Text set by the program goes round every guard, including Latin text, a full-width comma
        // and a minus sign.
        w.edit("txtFromCity")->setText("beijing");
        w.edit("txtToCity")->setText(QStringLiteral("，Tokyo"));
        w.edit("txtAlarmPrice")->setText("-1.5");
        QCOMPARE(w.edit("txtFromCity")->text(), "beijing");
        QCOMPARE(w.edit("txtToCity")->text(), QStringLiteral("，Tokyo"));
        QCOMPARE(w.edit("txtAlarmPrice")->text(), "-1.5");
        QVERIFY(Message(w).isEmpty());
    }

    void swap_data()
    {
        QTest::addColumn<QString>("from");
        QTest::addColumn<QString>("to");
        QTest::addColumn<QString>("fromBox");
        QTest::addColumn<QString>("toBox");
        // The two names swap boxes and are trimmed as they move. "上海市" arrives as "上海", while "芒市"
        // stays whole.
        QTest::newRow("上海市 and 芒市") << QStringLiteral("上海市") << QStringLiteral("芒市") << QStringLiteral("芒市")
                                         << QStringLiteral("上海");
        QTest::newRow("both empty") << ""
                                    << ""
                                    << ""
                                    << "";
        // Spaces and "市" alone trim down to nothing, so both boxes end up empty. Latin names are
        // only stripped of spaces: " Tokyo" becomes "Tokyo".
        QTest::newRow("spaces and 市 only") << QStringLiteral(" 市 ") << QStringLiteral("市市 ") << ""
                                            << "";
        QTest::newRow("Latin names stay") << " Tokyo" << QStringLiteral("北京 ") << QStringLiteral("北京") << "Tokyo";
    }
    void swap()
    {
        QFETCH(QString, from);
        QFETCH(QString, to);
        QFETCH(QString, fromBox);
        QFETCH(QString, toBox);

        TestWindow w;
        w.edit("txtFromCity")->setText(from);
        w.edit("txtToCity")->setText(to);

        // The click alone must do the swap. The checks after it require no message, nothing opened
        // by the opener and no browser navigation.
        w.button("cmdChange")->click();

        QCOMPARE(w.edit("txtFromCity")->text(), fromBox);
        QCOMPARE(w.edit("txtToCity")->text(), toBox);
        // The stored names keep the order from before the swap.
        QCOMPARE(w.state().route.from, toBox);
        QCOMPARE(w.state().route.to, fromBox);
        QVERIFY(Message(w).isEmpty());
        QVERIFY(w.opener.opened.isEmpty());
        QVERIFY(w.browser.navigations.isEmpty());
    }
};

// QTEST_MAIN runs the slots in declaration order, and each slot builds its own window.
QTEST_MAIN(tst_RouteGuards)
#include "tst_route_guards.moc"
