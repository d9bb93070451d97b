// Base64 decoding group by group, as the header decoder and the message viewer need it:
// several padded texts written one after another decode to the concatenation of their bytes.
#pragma once
#include <QByteArray>

namespace qf {

enum class Base64Status { Ok, BadCharacter, BadPadding, IncompleteGroup };

// Decodes `text` four significant characters at a time; a group ending in "=" gives two
// bytes, one ending in "==" gives one, and decoding goes on with the next group. Spaces,
// tabs, CR and LF are skipped (line-wrapped bodies and folded words). Any other byte
// outside the alphabet, "=" elsewhere than the end of a group, or a last group of fewer
// than four characters is an error; `out` is then unspecified.
Base64Status DecodeBase64Groups(const QByteArray &text, QByteArray &out);

const char *Base64StatusText(Base64Status status);

} // namespace qf
