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

void LinkCommands::readRouteFromWindow()
{
    state_.fromCity = NormalizeCityName(view_.departureText());
    state_.toCity = NormalizeCityName(view_.arrivalText());
    state_.date = view_.dateText();
}

void LinkCommands::book()
{
    // Anything this short cannot be a click link: no start has prepared one yet.
    if (state_.buyUrl.size() > 10)
        return opener_.open(state_.buyUrl);

    readRouteFromWindow();
    if (state_.fromCity.isEmpty() && state_.toCity.isEmpty())
        return opener_.open(config_.generalClickLink);

    // Built for this click only: the prepared address stays the start command's to set.
    const bool domestic = IsDomesticRoute(state_.fromCity, state_.toCity);
    opener_.open(BookingAddress(config_, domestic, Route{state_.fromCity, state_.toCity, state_.date}));
}

void LinkCommands::openAliFlightDeals()
{
    if (view_.departureText().size() < 2)
        return opener_.open(config_.aliFlightClickLink);
    // Right after a start the stored route is the one just checked; before any
    // start the route comes from the window.
    if (state_.fromCity.isEmpty())
        readRouteFromWindow();
    opener_.open(PartnerAddress(config_, PartnerTarget::AliFlightDeals, {state_.fromCity, state_.toCity, state_.date}));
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
        state_.toCity = NormalizeCityName(view_.arrivalText());
        break;
    default:
        break;
    }
    opener_.open(PartnerAddress(config_, target, Route{state_.fromCity, state_.toCity, state_.date}));
}

void LinkCommands::swapCities()
{
    state_.fromCity = NormalizeCityName(view_.departureText());
    state_.toCity = NormalizeCityName(view_.arrivalText());
    // The stored names keep the order from before the swap; the next start
    // reads the boxes again.
    view_.setDepartureText(state_.toCity);
    view_.setArrivalText(state_.fromCity);
}

void ShowPartnerCaptions(WatchView &view, const QString &departure, const QString &arrival)
{
    for (const PartnerButton &button : PartnerButtons())
        if (const auto caption = PartnerCaption(button, departure, arrival))
            view.setPartnerCaption(button.target, *caption);
}

} // namespace quarn
