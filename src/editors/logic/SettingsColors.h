// Colour values as the settings file keeps them: 0x00BBGGRR for a colour of its own, and
// 0xFF0000NN (a negative number) for system colour NN, which follows the desktop's palette.
#pragma once
#include <QVector>

namespace qf::settings {

struct Rgb {
    int r = 0, g = 0, b = 0;
    bool operator==(const Rgb &) const = default;
};

bool isSystemColour(int value);
int systemColourIndex(int value);           // NN of a system colour, -1 otherwise
Rgb toRgb(int value);                       // a colour of its own; system colours give black
int fromRgb(const Rgb &rgb);

// The colours the choice boxes offer, system colours first; names are UTF-8 Russian.
struct NamedColour {
    int value;
    const char *name;
};
const QVector<NamedColour> &offeredColours();

} // namespace qf::settings
