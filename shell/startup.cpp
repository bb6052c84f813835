// Start-up and shut-down of the main window, the state file and the memory trim.

#include "core/city_directory.h"
#include "core/embedded_browser.h"
#include "core/frmMain.h"
#include "results/price.h"
#include "shell/desktop_launcher.h"
#include "shell/frmHelp.h"
#include "shell/registry.h"
#include "shell/settings_file.h"
#include "shell/working_set.h"

#include <QCheckBox>
#include <QComboBox>
#include <QFile>
#include <QFileInfo>
#include <QLabel>
#include <QLineEdit>
#include <QPushButton>
#include <QRegularExpression>
#include <QThreadPool>

namespace quarn {

namespace {

const QString kUsageHint =
    QStringLiteral("使用方法：输入出发城市、到达城市并选择出发日期，点击查询按钮即可自动监视符合条件的特价机票");
const QString kMinutes = QStringLiteral("分钟");
constexpr qint32 kBrowserEmulationMode = 8000;

// The saved date, when it names a real day. Month and day may have one digit
// (2016-5-9); 2016-02-31 is no date.
std::optional<QDate> SavedDate(const QString &text)
{
    if (text.size() <= 5)
        return std::nullopt;
    static const QRegularExpression form(QStringLiteral("^(\\d{4})[-/](\\d{1,2})[-/](\\d{1,2})$"));
    const QRegularExpressionMatch match = form.match(text);
    if (!match.hasMatch())
        return std::nullopt;
    const QDate date(match.captured(1).toInt(), match.captured(2).toInt(), match.captured(3).toInt());
    if (!date.isValid())
        return std::nullopt;
    return date;
}

// Route, historical lowest price, watch price and interval, each only when the
// saved value passes its test; a failing one leaves the control as it was.
void ApplySavedRouteAndPrices(frmMain &w)
{
    Guarded([&w] {
        if (w.varSavedFromCity.size() > 1)
            w.txtFromCity->setText(w.varSavedFromCity);
    });
    Guarded([&w] {
        if (w.varSavedToCity.size() > 1)
            w.txtToCity->setText(w.varSavedToCity);
    });
    Guarded([&w] {
        const QString price = ExtractDigits(w.varSavedPrice);
        if (!price.isEmpty())
            w.SetHistoryPriceCaption(price);
    });
    Guarded([&w] {
        const QString alarm = ExtractDigits(w.varSavedAlarm);
        if (!alarm.isEmpty())
            w.txtAlarmPrice->setText(alarm);
    });
    Guarded([&w] {
        const QString minutes = ExtractDigits(w.strSavedInterval);
        if (minutes.isEmpty())
            return;
        // An interval the list does not offer (7 minutes) leaves it as it was.
        const int index = w.cboInterval->findText(minutes + kMinutes);
        if (index >= 0)
            w.cboInterval->setCurrentIndex(index);
    });
}

// The partner buttons name the saved cities in front of their captions.
void MarkPartnerCaptions(frmMain &w)
{
    Guarded([&w] {
        const QString from = w.varSavedFromCity;
        if (from.size() > 1 && IsDomesticCity(from))
            for (QPushButton *button : {w.cmdAli, w.cmdXieChen})
                button->setText(from + button->text());
    });
    Guarded([&w] {
        const QString to = w.varSavedToCity;
        if (to.size() > 1 && IsKnownCity(to)) // domestic or international list
            for (QPushButton *button : {w.cmdKZ, w.cmdJD, w.cmdHC, w.cmdGL, w.cmdMP})
                button->setText(to + button->text());
    });
}

void ApplySavedDate(frmMain &w)
{
    const std::optional<QDate> saved = SavedDate(w.varSavedDate);
    w.SelectDate(saved ? *saved : w.platform().clock->Now().date());
}

} // namespace

void frmMain::Form_Load()
{
    Guarded([this] {
        if (EmbeddedBrowser *browser = platform_.browser) {
            browser->SendToBack();
            if (QWidget *view = browser->Widget())
                view->lower();
            browser->SetSilent(true);
        }
    });
    Guarded([this] { FillChoiceLists(); });
    Guarded([this] { cboInterval->setCurrentIndex(cboInterval->findText(QStringLiteral("3") + kMinutes)); });
    Guarded([this] { LoadSettings(); });
    // Checking the box runs Check1_Click, which rewrites the entry with this
    // copy's path, so a moved program folder is followed.
    Guarded([this] {
        const bool present = !registry().GetRegString(HKEY_LOCAL_MACHINE, kRunKey, kAutoStartValueName).isEmpty();
        Check1->setChecked(present);
    });
    Guarded([this] { ApplySavedRouteAndPrices(*this); });
    Guarded([this] { MarkPartnerCaptions(*this); });
    Guarded([this] { ApplySavedDate(*this); });
    Guarded([this] { lblMessage->setText(kUsageHint); });
    Guarded([this] {
        Registry &store = registry();
        if (store.GetRegDword(HKEY_LOCAL_MACHINE, kBrowserEmulationKey, store.BrowserEmulationValueName()) !=
            kBrowserEmulationMode)
            store.SetBrowserEmulation();
    });
}

void frmMain::Form_Unload()
{
    Guarded([this] { RemoveTrayIcon(); });
    Guarded([this] { SaveSettings(); });
    Guarded([this] { CreateDesktopShortcut(platform_.paths.desktopDir, platform_.paths.programPath); });
}

void frmMain::Timer3_Timer()
{
    // While a result page is loaded and read, the browser needs its code
    // pages again within seconds; between queries it rests for minutes.
    const TrimScope scope = pageInBrowser_ ? TrimScope::Heap : TrimScope::HeapAndFilePages;
    // Going through the mappings of a browser process takes up to some tens
    // of milliseconds, which the window should not wait for.
    QThreadPool::globalInstance()->start([scope] { TrimWorkingSet(scope); });
}

void frmMain::LoadSettings()
{
    varLogFile = SettingsFilePath(platform_.paths.programPath);
    if (!QFileInfo::exists(varLogFile)) {
        // A file that cannot be created now is tried again at the next start.
        WriteFileAtomically(varLogFile, FirstStartFileContent());
        return;
    }
    QFile file(varLogFile);
    if (!file.open(QIODevice::ReadOnly))
        return;
    const SavedValues saved = ParseSettingsFile(file.readAll());
    varSavedDate = saved.date;
    varSavedFromCity = saved.fromCity;
    varSavedToCity = saved.toCity;
    varSavedPrice = saved.price;
    varSavedAlarm = saved.alarm;
    strSavedInterval = saved.interval;
}

void frmMain::SaveSettings()
{
    if (varLogFile.isEmpty())
        varLogFile = SettingsFilePath(platform_.paths.programPath);
    SettingsToSave values;
    values.date = DateText();
    values.fromCity = txtFromCity->text();
    values.toCity = txtToCity->text();
    values.historyPrice = lblHistoryPrice->text();
    values.alarm = txtAlarmPrice->text();
    values.interval = cboInterval->currentText();
    // Written whole or not at all: a failed write leaves the old file.
    WriteFileAtomically(varLogFile, FormatSettingsFile(values));
}

void frmMain::ApplySavedValues()
{
    ApplySavedRouteAndPrices(*this);
    Guarded([this] { ApplySavedDate(*this); });
}

void frmMain::Check1_Click()
{
    if (Check1->checkState() == Qt::Checked)
        registry().SetAutoStart();
    else
        registry().RemoveAutoStart();
}

void frmMain::cmdHelp_Click()
{
    // One help window at a time, without an owner, so it outlives the main window.
    if (!helpWindow)
        helpWindow = new frmHelp();
    helpWindow->show();
    helpWindow->raise();
    helpWindow->activateWindow();
}

} // namespace quarn
