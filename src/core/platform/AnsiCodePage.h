#pragma once

// Windows's ANSI code page, which its C library spells file names in and which
// text without a byte-order mark is read in. For the platform layer's Windows
// files only.

#include <QByteArray>
#include <QString>

#include <optional>

// The ANSI code page's bytes for `text`, or nothing when it cannot spell all
// of it (Windows would put '?' or a look-alike in its place).
std::optional<QByteArray> to_ansi(const QString &text);

// `bytes` read in the ANSI code page, or nothing when they hold a sequence the
// code page does not define.
std::optional<QString> from_ansi(const QByteArray &bytes);
