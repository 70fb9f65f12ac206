#include "platform/AnsiCodePage.h"

#include <qt_windows.h>

std::optional<QByteArray> to_ansi(const QString &text)
{
    if (text.isEmpty())
        return QByteArray();
    const auto *wide = reinterpret_cast<LPCWCH>(text.utf16());
    BOOL lossy = FALSE;
    const int size = WideCharToMultiByte(CP_ACP, WC_NO_BEST_FIT_CHARS, wide, text.size(), nullptr, 0,
                                         nullptr, &lossy);
    if (size <= 0 || lossy)
        return std::nullopt;
    QByteArray bytes(size, Qt::Uninitialized);
    WideCharToMultiByte(CP_ACP, WC_NO_BEST_FIT_CHARS, wide, text.size(), bytes.data(), size, nullptr,
                        &lossy);
    if (lossy)
        return std::nullopt;
    return bytes;
}

std::optional<QString> from_ansi(const QByteArray &bytes)
{
    if (bytes.isEmpty())
        return QString();
    // MB_ERR_INVALID_CHARS makes a byte sequence the code page does not define
    // fail the call instead of turning into a default character.
    const int size = MultiByteToWideChar(CP_ACP, MB_ERR_INVALID_CHARS, bytes.constData(), bytes.size(),
                                         nullptr, 0);
    if (size <= 0)
        return std::nullopt;
    QString text(size, Qt::Uninitialized);
    MultiByteToWideChar(CP_ACP, MB_ERR_INVALID_CHARS, bytes.constData(), bytes.size(),
                        reinterpret_cast<LPWSTR>(text.data()), size);
    return text;
}
