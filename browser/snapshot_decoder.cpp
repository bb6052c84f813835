/*
 * Decodes the length-prefixed answer of the snapshot script into a PageSnapshot by walking one
 * position through the string with NextPart, part after part, in the order the script writes them.
 * The address and the tag list must both be there for a document; each td then takes its markup
 * and text parts in tag order, and the visible text and form markup follow, each optional.
 */
#include "browser/snapshot_decoder.h"

#include <QStringList>

namespace quarn {

namespace {

// Interns tag names so that thousands of elements share a handful of strings.
class TagNames {
public:
    QString get(QStringView name)
    {
        for (const QString &known : names_)
            if (known == name)
                return known;
        // The returned copy shares the stored string's data, so every element with this tag points
        // at one buffer.
        names_ << name.toString();
        return names_.constLast();
    }

private:
    QStringList names_;
};

// Takes the next "<length>:<text>" part of a snapshot answer; false when the
// answer ends or is malformed there.
bool NextPart(QStringView answer, qsizetype &pos, QStringView &part)
{
    const qsizetype colon = answer.indexOf(u':', pos);
    // Fails where no colon is left (-1) or the length field is empty (colon == pos).
    if (colon <= pos)
        return false;
    bool ok = false;
    const qlonglong length = answer.sliced(pos, colon - pos).toLongLong(&ok);
    if (!ok || length < 0 || length > answer.size() - colon - 1)
        return false;
    part = answer.sliced(colon + 1, qsizetype(length));
    // For "3:abc2:de" from 0: colon 1, part "abc", pos 5; next colon 6, part "de", pos 9.
    pos = colon + 1 + qsizetype(length);
    return true;
}

} // namespace

PageSnapshot DecodeSnapshot(QStringView answer)
{
    PageSnapshot page;
    qsizetype pos = 0;
    QStringView url, tags;
    // A default snapshot is returned, without hasDocument set.
    if (!NextPart(answer, pos, url) || !NextPart(answer, pos, tags))
        return page;
    page.url = url.toString();
    page.hasDocument = true;

    TagNames names;
    page.elements.reserve(tags.count(u' ') + 1);
    for (const QStringView tag : tags.tokenize(u' ', Qt::SkipEmptyParts)) {
        PageElement element{names.get(tag), {}, {}};
        QStringView html, inner;
        // A td whose parts run out keeps empty markup and text, and the parts after it are then
        // missing too.
        if (tag.compare(u"td", Qt::CaseInsensitive) == 0 && NextPart(answer, pos, html) &&
            NextPart(answer, pos, inner)) {
            element.outerHTML = html.toString();
            element.innerText = inner.toString();
        }
        page.elements.push_back(std::move(element));
    }
    QStringView visible, forms;
    if (NextPart(answer, pos, visible))
        page.text = visible.toString();
    if (NextPart(answer, pos, forms))
        page.formMarkup = forms.toString();
    return page;
}

PageSnapshot BlankSnapshot()
{
    PageSnapshot page;
    page.url = QStringLiteral("about:blank");
    page.hasDocument = true;
    for (const char *tag : {"HTML", "HEAD", "BODY"})
        page.elements.push_back({QString::fromLatin1(tag), QString(), QString()});
    return page;
}

} // namespace quarn
