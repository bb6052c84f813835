#pragma once
// The main window: every control, the four timers of the query cycle and the
// monitor state the handlers share. Handlers are thin: they read controls,
// call pure functions and write controls. Each runs under a catch-all guard.

#include "core/platform.h"
#include "core/site_config.h"

#include <QPointer>
#include <QString>
#include <QWidget>
#include <memory>
#include <optional>

class QCheckBox;
class QComboBox;
class QGroupBox;
class QLabel;
class QLineEdit;
class QListWidget;
class QPushButton;
class QTimer;

namespace quarn {

class frmHelp;
class Registry;
struct PageSnapshot;
struct ResultLayout;

class frmMain : public QWidget {
    Q_OBJECT
public:
    // timerScale multiplies every timer interval; the product runs at 1.
    frmMain(SiteConfig config, Platform platform, double timerScale = 1.0, QWidget *parent = nullptr);
    ~frmMain() override;

    // --- controls ---
    QGroupBox *Frame1, *Frame2, *Frame3, *Frame4, *Frame5;
    QLabel *Label1, *Label2, *Label3, *Label4, *Label5, *Label6, *Label7, *Label8, *Label9, *Label10;
    QLineEdit *txtFromCity, *txtToCity, *txtAlarmPrice;
    QPushButton *cmdChange, *cmdMonitor, *cmdStop, *cmdHelp, *cmdBuy;
    QComboBox *cboYear, *cboMonth, *cboDay, *cboInterval;
    QLabel *lblPrice, *lblHistoryPrice, *lblMessage;
    QCheckBox *Check1;
    QListWidget *listQuarnInfo;
    QPushButton *cmdAli, *cmdXieChen, *cmdJD, *cmdHC, *cmdKZ, *cmdMP, *cmdTG, *cmdXL, *cmdGL;
    QTimer *Timer1, *Timer2, *Timer3, *Timer4;

    // --- monitor state ---
    QString varFromCity;
    QString varToCity;
    QString strDepDate;
    QString varSearchUrl;
    QString strBuyUrl;
    std::optional<qint16> varInterval;    // unset counts as 0
    std::optional<qint16> varMinuteCount; // unset counts as 0
    qint16 intPollCount = 0;
    bool blnFlightFound = false;
    QString varLogFile;
    QString varSavedDate, varSavedFromCity, varSavedToCity, varSavedPrice, varSavedAlarm, strSavedInterval;

    // --- start command and addresses ---
    void cmdMonitor_Click();
    void OpenAliFlightDeals();

    // --- query cycle ---
    void Timer1_Timer();
    void Timer2_Timer();
    void Timer4_Timer();
    void cmdStop_Click();
    // Reads the page and parses it with the reader of the stored route kind;
    // then() runs after the parse unless a stop or start came in between.
    void ReadPage(std::function<void()> then);
    void ParseDomesticResults(const PageSnapshot &page);
    void ParseInternationalResults(const PageSnapshot &page);

    // --- prices, tray and window state ---
    void TrackPrice(const QString &priceText);
    void SetPriceCaption(const QString &text);        // lblPrice + its Change handling
    void SetHistoryPriceCaption(const QString &text); // lblHistoryPrice + its Change handling
    void lblPrice_Change();
    void lblHistoryPrice_Change();
    void Form_Resize();
    void AddTrayIcon();
    void RemoveTrayIcon();
    void SetTrayTip(const QString &text);
    void RestoreFromTray();
    void TrayWndProc(int click); // TrayIcon::Click
    void BringToTop();

    // --- shell ---
    void Form_Load();
    void Form_Unload();
    void Timer3_Timer();
    void LoadSettings();
    void SaveSettings();
    void ApplySavedValues();
    void Check1_Click();
    void cmdHelp_Click();
    Registry &registry();
    QPointer<frmHelp> helpWindow;
    // Runs the shut-down sequence once, whoever asks first (close, signal,
    // end of the session).
    void ShutDownOnce();

    // --- booking, partners, guards ---
    void cmdBuy_Click();
    void cmdChange_Click();
    void cmdXieChen_Click();
    void cmdJD_Click();
    void cmdHC_Click();
    void cmdKZ_Click();
    void cmdMP_Click();
    void cmdTG_Click();
    void cmdXL_Click();
    void cmdGL_Click();
    void InstallRouteGuards();

    // Reads the route from the boxes and the date lists (as the start command does).
    void ReadRouteFromWindow();
    // Fills the year (2016 through next year), month, day and interval lists.
    void FillChoiceLists();
    // Selects the date in the three lists; a list without that item keeps its selection.
    void SelectDate(const QDate &date);
    QString DateText() const; // year "-" month "-" day as the lists show them

    const SiteConfig &config() const { return config_; }
    Platform &platform() { return platform_; }
    // Bumped by every stop and start: continuations of older reads are dropped.
    quint64 readGeneration() const { return readGeneration_; }
    bool shutDownDone() const { return shutDownDone_; }

protected:
    void changeEvent(QEvent *event) override;
    void closeEvent(QCloseEvent *event) override;

private:
    void BuildControls();
    // Every load of the hidden browser goes through here, so that the memory
    // trim knows whether a page is in use.
    void LoadInBrowser(const QString &address);
    void ParseWith(const PageSnapshot &page, const ResultLayout &layout);

    SiteConfig config_;
    Platform platform_;
    double timerScale_;
    quint64 readGeneration_ = 0;
    bool pageInBrowser_ = false;
    bool trayIconShown_ = false;
    bool shutDownDone_ = false;
    std::unique_ptr<Registry> registry_;
};

// Switches a timer on without disturbing one that already runs: it keeps its
// rhythm, as a running timer that is told to run again should.
void Enable(QTimer *timer);

// Runs a handler body; nothing escapes into Qt's event loop.
template <typename F> void Guarded(F &&body) noexcept
{
    try {
        body();
    } catch (...) {
    }
}

} // namespace quarn
