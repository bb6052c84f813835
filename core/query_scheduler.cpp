// The query cycle: polling after a start (Timer4), the final read after a
// load (Timer2), the minute counter that reloads at the interval (Timer1), and
// the stop command. A read continues in its callback; a stop or a start made
// while a read is in flight drops that read's continuation.

#include "core/city_directory.h"
#include "core/embedded_browser.h"
#include "core/frmMain.h"
#include "shell/working_set.h"

#include <QLabel>
#include <QThreadPool>
#include <QTimer>

namespace quarn {

void frmMain::LoadInBrowser(const QString &address)
{
    pageInBrowser_ = address != QLatin1String("about:blank");
    // The memory trim may have dropped the code a query runs; it comes back
    // from the disk in the background while the page loads.
    if (pageInBrowser_)
        QThreadPool::globalInstance()->start([] { PrefetchWorkingSet(); });
    Guarded([this, &address] { platform_.browser->Navigate(address); });
}

void frmMain::ReadPage(std::function<void()> then)
{
    const quint64 generation = readGeneration_;
    QPointer<frmMain> self(this);
    platform_.browser->ReadSnapshot([self, generation, then = std::move(then)](PageSnapshot page) {
        if (!self || self->readGeneration_ != generation)
            return;
        Guarded([&] {
            // The reader follows the stored route as it is now, not the page.
            if (IsDomesticRoute(self->varFromCity, self->varToCity))
                self->ParseDomesticResults(page);
            else
                self->ParseInternationalResults(page);
        });
        if (self && then)
            Guarded(then);
    });
}

void frmMain::Timer4_Timer()
{
    ++intPollCount;
    ReadPage([this] {
        if (blnFlightFound || intPollCount > 5) {
            Timer4->stop();
            Enable(Timer2);
        }
    });
}

void frmMain::Timer2_Timer()
{
    ReadPage([this] {
        Timer2->stop();
        Enable(Timer1);
        LoadInBrowser(QStringLiteral("about:blank"));
    });
}

void frmMain::Timer1_Timer()
{
    varMinuteCount = qint16(varMinuteCount.value_or(0) + 1);
    if (*varMinuteCount >= varInterval.value_or(0)) {
        varMinuteCount = 0;
        Guarded([this] { platform_.browser->SetSilent(true); });
        LoadInBrowser(varSearchUrl);
        Enable(Timer2);
    }
}

void frmMain::cmdStop_Click()
{
    ++readGeneration_; // a read in flight must not restart the cycle
    LoadInBrowser(QStringLiteral("about:blank"));
    Timer1->stop();
    Timer2->stop();
    Timer3->stop();
    Timer4->stop();
    lblMessage->setText(QStringLiteral("自动查询已经停止！"));
}

} // namespace quarn
