#include "remote/DeviceAddress.h"

#include <QStringList>

namespace {

bool is_decimal_byte(const QString &part)
{
    if (part.isEmpty() || part.size() > 3)
        return false;
    if (part.size() > 1 && part.at(0) == QLatin1Char('0'))
        return false;
    int value = 0;
    for (const QChar c : part) {
        // ASCII digits only: QChar::isDigit() takes other scripts' digits too.
        if (c < QLatin1Char('0') || c > QLatin1Char('9'))
            return false;
        value = value * 10 + (c.unicode() - '0');
    }
    return value <= 255;
}

} // namespace

bool is_device_address(const QString &text)
{
    // Anything longer than "255.255.255.255" is refused unsplit: a refused
    // value may be millions of characters.
    if (text.size() > 15)
        return false;
    const QStringList parts = text.split(QLatin1Char('.'));
    if (parts.size() != 4)
        return false;
    for (const QString &part : parts) {
        if (!is_decimal_byte(part))
            return false;
    }
    return true;
}
