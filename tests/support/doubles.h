#pragma once
// Test doubles for the desktop seams and the embedded browser, and a window
// wired to them. Everything answers synchronously and records what it got.

#include "core/embedded_browser.h"
#include "core/frmMain.h"
#include "core/platform.h"
#include "core/site_config.h"
#include "results/tray_icon.h"

#include <QComboBox>
#include <QDir>
#include <QListWidget>
#include <QStringList>
#include <QTemporaryDir>
#include <memory>

namespace quarn::test {

// The lines of a list box, top to bottom.
inline QStringList ListLines(const QListWidget *list)
{
    QStringList lines;
    for (int i = 0; i < list->count(); ++i)
        lines << list->item(i)->text();
    return lines;
}

class FakeBrowser : public EmbeddedBrowser {
public:
    void Navigate(const QString &address) override { navigations << address; }
    void SetSilent(bool silent) override
    {
        this->silent = silent;
        ++silentCalls;
    }
    void SendToBack() override { sentToBack = true; }
    void ReadSnapshot(std::function<void(PageSnapshot)> done) override
    {
        ++reads;
        if (holdReads) {
            pending.push_back(std::move(done));
            return;
        }
        done(page);
    }
    // Answers reads that were held back, in order.
    void ReleaseReads()
    {
        auto held = std::move(pending);
        pending.clear();
        for (auto &done : held)
            done(page);
    }

    QStringList navigations;
    bool silent = false;
    int silentCalls = 0;
    bool sentToBack = false;
    int reads = 0;
    PageSnapshot page; // what every read returns
    bool holdReads = false;
    std::vector<std::function<void(PageSnapshot)>> pending;
};

class RecordingOpener : public UrlOpener {
public:
    void Open(const QString &address) override { opened << address; }
    QStringList opened;
};

class RecordingMessages : public MessageBoxes {
public:
    void Show(QWidget *, const QString &text) override { shown << text; }
    QStringList shown;
};

class FixedClock : public Clock {
public:
    explicit FixedClock(QDateTime now = QDateTime(QDate(2026, 12, 12), QTime(9, 5))) : now(std::move(now)) {}
    QDateTime Now() const override { return now; }
    QDateTime now;
};

class FakeTray : public TrayIcon {
public:
    bool IsAvailable() const override { return available; }
    void Show() override
    {
        visible = true;
        ++shows;
    }
    void Hide() override
    {
        visible = false;
        ++hides;
    }
    bool IsVisible() const override { return visible; }
    void SetToolTip(const QString &text) override
    {
        toolTip = text;
        ++toolTipCalls;
    }
    void SetClickHandler(std::function<void(Click)> handler) override { this->handler = std::move(handler); }
    void Click(Click c)
    {
        if (handler)
            handler(c);
    }

    bool available = true;
    bool visible = false;
    int shows = 0;
    int hides = 0;
    QString toolTip;
    int toolTipCalls = 0;
    std::function<void(TrayIcon::Click)> handler;
};

// A main window on doubles, with its program, config and desktop folders in a
// temporary directory. Form_Load is not run unless asked.
template <typename Browser = FakeBrowser> struct BasicTestWindow {
    explicit BasicTestWindow(double timerScale = 1.0, SiteConfig config = SiteConfig::Fixture(8080))
    {
        QDir(root.path()).mkpath("program");
        QDir(root.path()).mkpath("config");
        QDir(root.path()).mkpath("desktop");
        platform.browser = &browser;
        platform.opener = &opener;
        platform.messages = &messages;
        platform.clock = &clock;
        platform.tray = &tray;
        platform.paths.programPath = root.filePath("program/quarn");
        platform.paths.configHome = root.filePath("config");
        platform.paths.desktopDir = root.filePath("desktop");
        window = std::make_unique<frmMain>(config, platform, timerScale);
    }
    frmMain *operator->() { return window.get(); }

    // Fills the date and interval lists like start-up does and selects a date.
    void FillLists(const QDate &date = QDate(2026, 12, 20), const QString &interval = QStringLiteral("5分钟"))
    {
        window->FillChoiceLists();
        window->SelectDate(date);
        window->cboInterval->setCurrentIndex(window->cboInterval->findText(interval));
    }

    QTemporaryDir root;
    Browser browser;
    RecordingOpener opener;
    RecordingMessages messages;
    FixedClock clock;
    FakeTray tray;
    Platform platform;
    std::unique_ptr<frmMain> window;
};

using TestWindow = BasicTestWindow<>;

} // namespace quarn::test
