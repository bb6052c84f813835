#include "browser/snapshot_script.h"

namespace quarn {

// One pass over the document: the address, every tag name in document order
// joined by spaces (a tag name never holds one), and for each td its markup
// and rendered text; then, so that a verification page can be told from an
// empty result page, the title and visible text of a page with few cells and
// the markup of its forms, both cut short. Runs in an isolated world, so nothing the page does to
// its own globals or prototypes can change the answer.
//
// The answer is one string of length-prefixed parts ("<length>:<text>",
// lengths in UTF-16 units): a single string crosses into this process and
// converts in one go, where a list of thousands of strings would be turned
// into as many variants on the UI thread.
const QString &SnapshotScript()
{
    static const QString script = QStringLiteral(R"JS(
(function () {
    var all = document.getElementsByTagName('*');
    var n = all.length, tags = new Array(n), out = [];
    function put(text) { out.push(text.length + ':', text); }
    for (var i = 0; i < n; ++i)
        tags[i] = all[i].tagName;
    put(document.URL);
    put(tags.join(' '));
    var cells = 0;
    for (var j = 0; j < n; ++j) {
        var e = all[j], t = tags[j];
        if (t.length === 2 && t.toLowerCase() === 'td') {
            put(e.outerHTML);
            put(e.innerText.replace(/\n/g, '\r\n'));
            ++cells;
        }
    }
    var body = document.body;
    put(cells < 200 && body ? (document.title + '\n' + body.innerText).slice(0, 4000) : '');
    var forms = document.forms, markup = '';
    for (var k = 0; k < forms.length && markup.length < 8000; ++k)
        markup += forms[k].outerHTML.slice(0, 2000);
    put(markup);
    return out.join('');
})()
)JS");
    return script;
}

} // namespace quarn
