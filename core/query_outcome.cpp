#include "core/query_outcome.h"

#include "core/embedded_browser.h"

#include <QRegularExpression>

namespace quarn {

namespace {

// What a site puts on the page that stands between a robot and its fares:
// a slider or picture puzzle, a "security check", a "too many visits", a
// captcha. Searched in the visible text only: a normal page may carry a
// verification script, which shows no text.
const QRegularExpression &VerificationWords()
{
    static const QRegularExpression words(
        QStringLiteral("验证|滑块|安全检查|访问过于频繁|人机识别|captcha|are you a robot|unusual traffic"),
        QRegularExpression::CaseInsensitiveOption);
    return words;
}

// A form that asks for a challenge: a captcha field, a slider, a challenge token.
const QRegularExpression &ChallengeFormMarks()
{
    static const QRegularExpression marks(QStringLiteral("captcha|challenge|slider|nc_?token|verify"),
                                          QRegularExpression::CaseInsensitiveOption);
    return marks;
}

} // namespace

bool LooksLikeVerificationPage(const PageSnapshot &page)
{
    if (page.httpStatus == 403 || page.httpStatus == 429)
        return true;
    return page.text.contains(VerificationWords()) || page.formMarkup.contains(ChallengeFormMarks());
}

QueryOutcome JudgeRead(const PageSnapshot &page, bool flightFound)
{
    if (flightFound)
        return QueryOutcome::FlightsRead;
    if (page.noReader)
        return QueryOutcome::NoReader;
    if (LooksLikeVerificationPage(page))
        return QueryOutcome::Verification;
    if (page.load == LoadState::Failed || page.load == LoadState::Loading || !page.hasDocument)
        return QueryOutcome::NotLoaded;
    return QueryOutcome::NoFlights;
}

namespace {
struct OutcomeName {
    QueryOutcome outcome;
    const char *key;
    const char *text;
};
const OutcomeName kOutcomes[] = {
    {QueryOutcome::FlightsRead, "flights", "已读到航班"},
    {QueryOutcome::NoFlights, "no-flights", "网页上没有找到航班"},
    {QueryOutcome::Verification, "verification", "网站要求验证"},
    {QueryOutcome::NotLoaded, "not-loaded", "网页没有打开"},
    {QueryOutcome::NoReader, "no-reader", "网页读取程序无法运行"},
};
} // namespace

QString OutcomeKey(QueryOutcome outcome)
{
    for (const OutcomeName &name : kOutcomes)
        if (name.outcome == outcome)
            return QString::fromLatin1(name.key);
    return {};
}

std::optional<QueryOutcome> OutcomeFromKey(const QString &key)
{
    for (const OutcomeName &name : kOutcomes)
        if (key == QLatin1String(name.key))
            return name.outcome;
    return std::nullopt;
}

QString OutcomeText(QueryOutcome outcome)
{
    for (const OutcomeName &name : kOutcomes)
        if (name.outcome == outcome)
            return QString::fromUtf8(name.text);
    return {};
}

} // namespace quarn
