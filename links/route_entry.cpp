// The route boxes: guards on what is typed into them, and the swap button.

#include "core/city_directory.h"
#include "core/frmMain.h"
#include "links/route_guards.h"

#include <QLabel>
#include <QLineEdit>

namespace quarn {

void frmMain::cmdChange_Click()
{
    varFromCity = NormalizeCityName(txtFromCity->text());
    varToCity = NormalizeCityName(txtToCity->text());
    // The stored names keep the order from before the swap; the next start
    // reads the boxes again.
    txtFromCity->setText(varToCity);
    txtToCity->setText(varFromCity);
}

void frmMain::InstallRouteGuards()
{
    // Each guard is a child of its box and goes with it.
    new TypedInputGuard(txtFromCity, IsAcceptedCityCode,
                        [this] { Guarded([this] { lblMessage->setText(kFromCityRefused); }); });
    new TypedInputGuard(txtToCity, IsAcceptedCityCode,
                        [this] { Guarded([this] { lblMessage->setText(kToCityRefused); }); });
    new TypedInputGuard(txtAlarmPrice, IsAcceptedPriceCode, [] {});
}

} // namespace quarn
