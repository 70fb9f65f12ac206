#pragma once

// The parts of decoding text that TextEncoding.cpp shares between the systems
// and the one each system's file does its own way. For the platform layer's
// own files only.

#include <QByteArray>
#include <QString>

#include <optional>

class QTextCodec;

// `bytes` decoded by `codec`, or nothing when they hold a sequence invalid in
// it or end in the middle of a character.
std::optional<QString> decode_strictly(QTextCodec *codec, const QByteArray &bytes);

// `bytes` without a byte-order mark read in the platform's encoding, or
// nothing when they are not valid in it.
std::optional<QString> decode_unmarked_text(const QByteArray &bytes);
