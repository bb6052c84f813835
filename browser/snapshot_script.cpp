#include "browser/snapshot_script.h"

namespace quarn {

// One pass over the document: the address, every tag name in document order
// joined by spaces (a tag name never holds one), and for each td its markup
// and rendered text. Runs in an isolated world, so nothing the page does to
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
    for (var j = 0; j < n; ++j) {
        var e = all[j], t = tags[j];
        if (t.length === 2 && t.toLowerCase() === 'td') {
            put(e.outerHTML);
            put(e.innerText.replace(/\n/g, '\r\n'));
        }
    }
    return out.join('');
})()
)JS");
    return script;
}

} // namespace quarn
