#include "watch/link_commands.h"

#include "core/city_directory.h"
#include "core/services.h"
#include "watch/watch_state.h"
#include "watch/watch_view.h"

namespace quarn {

LinkCommands::LinkCommands(const SiteConfig &config, UrlOpener &opener, WatchView &view, WatchState &state)
    : config_(config), opener_(opener), view_(view), state_(state)
{
}

Route RouteInWindow(const WatchView &view)
{
    return {NormalizeCityName(view.departureText()), NormalizeCityName(view.arrivalText()), view.dateText()};
}

void LinkCommands::readRouteFromWindow()
{
    state_.route = RouteInWindow(view_);
}

void LinkCommands::book()
{
    // Anything this short cannot be a click link: no start has prepared one yet.
    if (state_.watched.bookingAddress.size() > 10)
        return opener_.open(state_.watched.bookingAddress);

    readRouteFromWindow();
    const Route &route = state_.route;
    if (route.from.isEmpty() && route.to.isEmpty())
        return opener_.open(config_.generalClickLink);

    // Built for this click only: the prepared address stays the start command's to set.
    opener_.open(BookingAddress(config_, IsDomesticRoute(route.from, route.to), route));
}

void LinkCommands::openAliFlightDeals()
{
    if (view_.departureText().size() < 2)
        return opener_.open(config_.aliFlightClickLink);
    // Right after a start the stored route is the one just checked; before any
    // start the route comes from the window.
    if (state_.route.from.isEmpty())
        readRouteFromWindow();
    opener_.open(PartnerAddress(config_, PartnerTarget::AliFlightDeals, state_.route));
}

void LinkCommands::openPartner(PartnerTarget target)
{
    switch (target) {
    case PartnerTarget::AliFlightDeals:
        return openAliFlightDeals();
    case PartnerTarget::CtripFlight:
        // Always the route as the boxes show it now, whatever a start stored.
        readRouteFromWindow();
        break;
    case PartnerTarget::TravelGuide:
        state_.route.to = NormalizeCityName(view_.arrivalText());
        break;
    default:
        break;
    }
    opener_.open(PartnerAddress(config_, target, state_.route));
}

void LinkCommands::swapCities()
{
    // The stored names keep the order from before the swap; the next start
    // reads the boxes again.
    state_.route.from = NormalizeCityName(view_.departureText());
    state_.route.to = NormalizeCityName(view_.arrivalText());
    view_.setDepartureText(state_.route.to);
    view_.setArrivalText(state_.route.from);
}

void ShowPartnerCaptions(WatchView &view, const QString &departure, const QString &arrival)
{
    for (const PartnerButton &button : PartnerButtons())
        if (const auto caption = PartnerCaption(button, departure, arrival))
            view.setPartnerCaption(button.target, *caption);
}

} // namespace quarn
