// The viewer's plain-text form of an HTML body: tags and "&nbsp;" removed, runs of spaces and
// tabs shortened, soft line breaks and lines of a single space removed, framed by two marks.
#pragma once
#include <QByteArray>

namespace qf {

// One pass over the text: the result is the one the repeated deletions of the viewer's rules
// give, without their quadratic cost on a large body.
QByteArray HtmlToText(const QByteArray &text);

} // namespace qf
