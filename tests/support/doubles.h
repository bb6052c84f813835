#pragma once
// Test doubles of the desktop services and the embedded browser. Everything
// answers synchronously and records what it got.

#include "core/embedded_browser.h"
#include "core/services.h"

#include <QStringList>
#include <optional>
#include <vector>

namespace quarn::test {

class FakeBrowser : public EmbeddedBrowser {
public:
    void navigate(const QString &address) override { navigations << address; }
    void setSilent(bool silent) override
    {
        this->silent = silent;
        ++silentCalls;
    }
    void sendToBack() override { sentToBack = true; }
    void readSnapshot(std::function<void(PageSnapshot)> done) override
    {
        ++reads;
        if (holdReads) {
            pending.push_back(std::move(done));
            return;
        }
        done(page);
    }
    // Answers reads that were held back, in order.
    void releaseReads()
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
    void open(const QString &address) override { opened << address; }
    QStringList opened;
};

class RecordingMessages : public MessageBoxes {
public:
    void show(const QString &text) override { shown << text; }
    QStringList shown;
};

// A pinned date and time; without one, the system's.
class TestClock : public Clock {
public:
    QDateTime now() const override { return pinned ? *pinned : QDateTime::currentDateTime(); }
    std::optional<QDateTime> pinned = QDateTime(QDate(2026, 12, 12), QTime(9, 5));
};

class FakeTray : public TrayIcon {
public:
    bool isAvailable() const override { return available; }
    void show() override
    {
        visible = true;
        ++shows;
    }
    void hide() override
    {
        visible = false;
        ++hides;
    }
    bool isVisible() const override { return visible; }
    void setToolTip(const QString &text) override
    {
        toolTip = text;
        ++toolTipCalls;
    }
    void setClickHandler(std::function<void(Click)> handler) override { this->handler = std::move(handler); }
    void click(Click c)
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

} // namespace quarn::test
