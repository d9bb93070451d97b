/*
 * Packs and unpacks the settings file's colour integers, and holds the fixed list of colours the
 * dialog offers. A value whose top byte is all ones names a system colour by its low byte. Any
 * other value keeps red in the low byte, green in the next byte and blue above that.
 */
#include "editors/logic/SettingsColors.h"

namespace qf::settings {

namespace {
// Setting the top byte makes the result negative as an int; sys(5) gives 0xFF000005.
constexpr int sys(int index) { return int(0xFF000000u | unsigned(index)); }
} // namespace

bool isSystemColour(int value)
{
    // Only the top byte is tested, so the middle bytes do not matter, and -1 reads as system
    // colour 255.
    return (unsigned(value) & 0xFF000000u) == 0xFF000000u;
}

int systemColourIndex(int value)
{
    return isSystemColour(value) ? int(unsigned(value) & 0xFFu) : -1;
}

Rgb toRgb(int value)
{
    // A default Rgb is all zeros, which is black.
    if (isSystemColour(value))
        return {};
    const unsigned v = unsigned(value);
    // For example, 0xC080FF gives r=255, g=128, b=192.
    return {int(v & 0xFF), int((v >> 8) & 0xFF), int((v >> 16) & 0xFF)};
}

int fromRgb(const Rgb &c)
{
    // Each channel is masked to 8 bits, so an out-of-range component wraps instead of spilling
    // into its neighbour. The top byte stays zero, so the result never reads as a system colour.
    return int((unsigned(c.b & 0xFF) << 16) | (unsigned(c.g & 0xFF) << 8) | unsigned(c.r & 0xFF));
}

const QVector<NamedColour> &offeredColours()
{
    // Built once, on the first call; the returned reference stays valid until the program ends.
    static const QVector<NamedColour> colours = {
        {sys(24), "Фон подсказки"},
        {sys(23), "Текст подсказки"},
        {sys(5), "Окно"},
        {sys(8), "Текст окна"},
        {sys(15), "Кнопка"},
        {sys(18), "Текст кнопки"},
        {sys(13), "Выделение"},
        {sys(14), "Текст выделения"},
        {sys(17), "Недоступный текст"},
        {0x000000, "Черный"},
        {0x000080, "Темно-красный"},
        {0x008000, "Зеленый"},
        {0x008080, "Оливковый"},
        {0x800000, "Темно-синий"},
        {0x800080, "Пурпурный"},
        {0x808000, "Сине-зеленый"},
        {0x808080, "Серый"},
        {0xC0C0C0, "Серебристый"},
        {0x0000FF, "Красный"},
        {0x00FF00, "Салатовый"},
        {0x00FFFF, "Желтый"},
        {0xFF0000, "Синий"},
        {0xFF00FF, "Фиолетовый"},
        {0xFFFF00, "Голубой"},
        {0xFFFFFF, "Белый"},
        {0xC080FF, "Розовый"},   // the statistics window's spam colour to start with
    };
    return colours;
}

} // namespace qf::settings
