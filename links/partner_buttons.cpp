// The partner buttons of the "特价信息" group. cmdAli runs OpenAliFlightDeals,
// which lives with the start command that also runs it.

#include "core/city_directory.h"
#include "core/frmMain.h"
#include "links/partner_links.h"

#include <QLineEdit>

namespace quarn {

void frmMain::cmdXieChen_Click()
{
    // Always the route as the boxes show it now, whatever a start stored.
    ReadRouteFromWindow();
    platform_.opener->Open(CtripRedirectAddress(
        config_, kCtripFlightApp, CtripFlightJumpTarget(config_, Route{varFromCity, varToCity, strDepDate})));
}

void frmMain::cmdJD_Click()
{
    platform_.opener->Open(config_.aliHotelClickLink);
}

void frmMain::cmdHC_Click()
{
    platform_.opener->Open(CtripHotelAddress(config_));
}

void frmMain::cmdKZ_Click()
{
    platform_.opener->Open(config_.innClickLink);
}

void frmMain::cmdMP_Click()
{
    platform_.opener->Open(config_.ticketClickLink);
}

void frmMain::cmdTG_Click()
{
    platform_.opener->Open(config_.groupBuyClickLink);
}

void frmMain::cmdXL_Click()
{
    platform_.opener->Open(config_.holidayClickLink);
}

void frmMain::cmdGL_Click()
{
    varToCity = NormalizeCityName(txtToCity->text());
    platform_.opener->Open(TravelGuideAddress(config_, varToCity));
}

} // namespace quarn
