// The viewer's plain-text form of an HTML body, framed by two marks: tags dropped, block-level
// tags (p, br, div, li, tr, headings, ...) turned into line breaks, character references
// decoded, the contents of style, script and head dropped, white space laid out as a browser
// would. Text only: nothing is ever loaded, from the network or elsewhere.
#pragma once
#include <QByteArray>

namespace qf {

// `text` and the result are Windows-1251; lines of the result end in CR LF. One pass, linear.
QByteArray HtmlToText(const QByteArray &text);

} // namespace qf
