#pragma once

#include <QString>
#include <QStringList>

#include <optional>

// MD5 of a file's whole content as 32 lowercase hexadecimal digits; nothing when the
// file cannot be read, is not a regular file or is a link (*link is then set:
// a link is never followed, so that the digest is of the file that is named).
std::optional<QString> md5sum(const QString &filename, bool *link = nullptr);

// SHA-256 of a file's whole content, or of its `size` bytes from `offset` on
// (size < 0: to its end), as 64 lowercase hexadecimal digits, under the same
// rules; also nothing when the file holds fewer bytes than asked for.
std::optional<QString> sha256sum(const QString &filename, qint64 offset = 0, qint64 size = -1);

// The same for bytes already in memory.
QString md5_hex(const QByteArray &bytes);

// Decodes a Base64 text and reads the bytes as UTF-8.
QString base64_decry(const QString &ciphertext);

// Whether `text` is valid standard Base64 of exactly `length` characters.
bool is_base64_of_length(const QString &text, int length);

// Whether a computed digest equals one of the expected digests, each held as Base64 and
// tried in order. The comparison is exact, so an expected digest written in capitals
// never matches.
bool digest_accepted(const QString &digest, const QStringList &expected_base64);
