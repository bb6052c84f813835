#pragma once
// The state of a watch that the commands share: the route as last stored,
// the addresses a start prepared, the counters of the query cycle, and the
// values start-up read from the state file.

#include "core/settings_file.h"

#include <QString>

namespace quarn {

struct WatchState {
    QString fromCity;         // normalised departure name
    QString toCity;           // normalised arrival name
    QString date;             // year "-" month "-" day as the lists showed it
    QString searchUrl;        // what the hidden browser loads for this watch
    QString buyUrl;           // what the booking button opens after a start
    int interval = 0;         // minutes between queries; 0 until a start sets it
    int minuteCount = 0;      // minutes since the last load
    qint16 pollCount = 0;     // page polls since the last start
    bool flightFound = false; // the latest read found a complete flight
    QString stateFile;        // full path of log.dat, once start-up looked for it
    SavedValues saved;        // what start-up read from it
};

} // namespace quarn
