#pragma once

// How this system encodes text: what a file without a byte-order mark is read
// as, and how lines end in the files the program writes.

#include <QByteArray>
#include <QString>
#include <QStringView>

#include <optional>

// Decodes bytes in the platform's default text encoding (the ANSI code page on
// Windows, the locale's encoding elsewhere), or as UTF-8/16/32 when they start with a
// byte-order mark; nothing when they are not valid in that encoding.
std::optional<QString> decode_default_text(const QByteArray &bytes);

// UTF-8 with the platform's line ending for every "\n": "\r\n" on Windows.
QByteArray native_line_utf8(QStringView text);
// The same for text that is UTF-8 already.
QByteArray native_line_endings(const QByteArray &utf8);
