// Reading a result page into the flight list.

#include "core/frmMain.h"
#include "results/result_parser.h"

#include <QComboBox>
#include <QListWidget>

namespace quarn {

void frmMain::ParseDomesticResults(const PageSnapshot &page)
{
    ParseWith(page, DomesticLayout());
}

void frmMain::ParseInternationalResults(const PageSnapshot &page)
{
    ParseWith(page, InternationalLayout());
}

void frmMain::ParseWith(const PageSnapshot &page, const ResultLayout &layout)
{
    blnFlightFound = false;
    // Every read leaves a trace; a read that finds flights replaces the list.
    listQuarnInfo->addItem(QStringLiteral(" "));
    const ParseResult result = ParseResultPage(page, layout);
    if (!result.flightFound)
        return;

    listQuarnInfo->setUpdatesEnabled(false);
    listQuarnInfo->clear();
    QStringList lines = ResultHeaderLines(platform_.clock->Now(), cboInterval->currentText());
    lines += result.flightLines;
    listQuarnInfo->addItems(lines);
    listQuarnInfo->setUpdatesEnabled(true);
    blnFlightFound = true;
    Guarded([&] { TrackPrice(result.firstPriceText); });
}

} // namespace quarn
