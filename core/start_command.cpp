// The start command of a watch and the Ali flight deals page it opens.

#include "core/addresses.h"
#include "core/city_directory.h"
#include "core/embedded_browser.h"
#include "core/frmMain.h"
#include "core/spaces.h"

#include <QComboBox>
#include <QLabel>
#include <QLineEdit>
#include <QPushButton>
#include <QTimer>

namespace quarn {

namespace {

// "5分钟" -> 5; none when the text is not a 16-bit whole number.
std::optional<qint16> IntervalMinutes(const QString &text)
{
    QString digits = TrimSpaces(text).toString();
    digits.remove(QStringLiteral("分钟"));
    bool ok = false;
    const int value = digits.toInt(&ok);
    if (!ok || value < -32768 || value > 32767)
        return std::nullopt;
    return qint16(value);
}

} // namespace

void frmMain::cmdMonitor_Click()
{
    varFromCity = NormalizeCityName(txtFromCity->text());
    varToCity = NormalizeCityName(txtToCity->text());
    strDepDate = DateText();

    const QDate date = QDate::fromString(strDepDate, "yyyy-MM-dd");
    if (!date.isValid())
        return platform_.messages->Show(this, QStringLiteral("日期错误，请重新选择日期"));
    if (date < platform_.clock->Now().date())
        return platform_.messages->Show(this, QStringLiteral("出发日期不能早于今天，请重新选择日期"));
    if (varFromCity.isEmpty())
        return platform_.messages->Show(this, QStringLiteral("请输入出发城市"));
    if (varToCity.isEmpty())
        return platform_.messages->Show(this, QStringLiteral("请输入到达城市"));
    if (!IsKnownCity(varFromCity) || !IsKnownCity(varToCity))
        return platform_.messages->Show(this, QStringLiteral("无该线路航班信息，请修改出发城市或到达城市后再次查询！"));

    // A new watch: continuations of reads begun before this start are stale.
    ++readGeneration_;

    Guarded([this] {
        // Another route than the saved one starts a new historical low.
        if (varToCity != varSavedToCity || varFromCity != varSavedFromCity)
            SetHistoryPriceCaption(QString());
    });
    Guarded([this] { platform_.browser->SetSilent(true); });
    Guarded([this] {
        if (auto minutes = IntervalMinutes(cboInterval->currentText()))
            varInterval = minutes;
    });
    varMinuteCount = 0;
    intPollCount = 0;
    Guarded([this] {
        const bool domestic = IsDomesticRoute(varFromCity, varToCity);
        const Route route{varFromCity, varToCity, strDepDate};
        varSearchUrl = SearchAddress(config_, domestic, route);
        strBuyUrl = BookingAddress(config_, domestic, route);
    });
    lblMessage->setText(QStringLiteral("正在自动查询航班信息，请等待......"));
    LoadInBrowser(varSearchUrl);
    Enable(Timer3);
    Enable(Timer4);
    Guarded([this] { OpenAliFlightDeals(); });
    Guarded([this] { BringToTop(); });

    const QString rawFrom = txtFromCity->text();
    if (rawFrom.size() > 1 && IsDomesticCity(rawFrom)) {
        cmdAli->setText(rawFrom + QStringLiteral("阿里特价机票"));
        cmdXieChen->setText(rawFrom + QStringLiteral("携程特价机票"));
    }
    const QString rawTo = txtToCity->text();
    if (rawTo.size() > 1 && IsKnownCity(rawTo)) {
        cmdKZ->setText(rawTo + QStringLiteral("特价客栈公寓"));
        cmdJD->setText(rawTo + QStringLiteral("阿里特价酒店"));
        cmdHC->setText(rawTo + QStringLiteral("携程特价酒店"));
        cmdGL->setText(rawTo + QStringLiteral("旅行攻略"));
        cmdMP->setText(rawTo + QStringLiteral("特价景点门票"));
    }
}

void frmMain::OpenAliFlightDeals()
{
    if (txtFromCity->text().size() < 2)
        return platform_.opener->Open(config_.aliFlightClickLink);
    // Right after a start the stored route is the one just checked; before any
    // start the route comes from the window.
    if (varFromCity.isEmpty())
        ReadRouteFromWindow();
    platform_.opener->Open(AliFlightDealsAddress(config_, Route{varFromCity, varToCity, strDepDate}));
}

void frmMain::BringToTop()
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

} // namespace quarn
