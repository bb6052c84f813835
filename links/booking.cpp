// The booking command: opens the watched route's booking page in the user's
// default browser through an affiliate click link.

#include "core/addresses.h"
#include "core/city_directory.h"
#include "core/frmMain.h"

namespace quarn {

void frmMain::cmdBuy_Click()
{
    // Anything this short cannot be a click link: no start has prepared one yet.
    if (strBuyUrl.size() > 10)
        return platform_.opener->Open(strBuyUrl);

    ReadRouteFromWindow();
    if (varFromCity.isEmpty() && varToCity.isEmpty())
        return platform_.opener->Open(config_.generalClickLink);

    // Built for this click only: strBuyUrl stays the start command's to set.
    const bool domestic = IsDomesticRoute(varFromCity, varToCity);
    platform_.opener->Open(BookingAddress(config_, domestic, Route{varFromCity, varToCity, strDepDate}));
}

} // namespace quarn
