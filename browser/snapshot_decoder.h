#pragma once
// Turns the snapshot script's answer into a page snapshot.

#include "core/embedded_browser.h"

#include <QStringView>

namespace quarn {

// The answer is one string of length-prefixed parts ("<length>:<text>",
// lengths in UTF-16 units): the address, the tag names of every element in
// document order joined by spaces, then markup and text of each td. An
// answer that is not of that form gives a snapshot without a document.
PageSnapshot DecodeSnapshot(QStringView answer);

// What a read of "about:blank" gives, without a renderer to ask.
PageSnapshot BlankSnapshot();

} // namespace quarn
