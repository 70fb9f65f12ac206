#include "deployment/Digest.h"

#include "platform/LocalFiles.h"

#include <QCryptographicHash>
#include <QFile>

#include <algorithm>

std::optional<QString> md5sum(const QString &filename, bool *link)
{
    // Scripts may be large: hashed as they are read, never held whole. A FIFO
    // or a device is no script and is never opened for reading.
    QFile file;
    const OpenProblem problem = open_regular_file(file, filename, Links::Refused);
    if (link)
        *link = problem == OpenProblem::Link;
    if (problem != OpenProblem::None)
        return std::nullopt;
    QCryptographicHash hash(QCryptographicHash::Md5);
    if (!hash.addData(&file) || file.error() != QFileDevice::NoError)
        return std::nullopt;
    return QString::fromLatin1(hash.result().toHex());
}

std::optional<QString> sha256sum(const QString &filename, qint64 offset, qint64 size)
{
    QFile file;
    if (open_regular_file(file, filename, Links::Refused) != OpenProblem::None)
        return std::nullopt;
    if (offset < 0 || offset > file.size() || (size >= 0 && file.size() - offset < size) || !file.seek(offset))
        return std::nullopt;
    QCryptographicHash hash(QCryptographicHash::Sha256);
    qint64 left = size < 0 ? file.size() - offset : size;
    // Gigabytes of output: a block at a time.
    constexpr qint64 kBlock = 1 << 20;
    while (left > 0) {
        const QByteArray block = file.read(std::min(left, kBlock));
        if (block.isEmpty())
            return std::nullopt;
        hash.addData(block);
        left -= block.size();
    }
    return QString::fromLatin1(hash.result().toHex());
}

QString md5_hex(const QByteArray &bytes)
{
    return QString::fromLatin1(QCryptographicHash::hash(bytes, QCryptographicHash::Md5).toHex());
}

QString base64_decry(const QString &ciphertext)
{
    return QString::fromUtf8(QByteArray::fromBase64(ciphertext.toLatin1()));
}

bool is_base64_of_length(const QString &text, int length)
{
    if (text.size() != length)
        return false;
    for (const QChar c : text) {
        if (c.unicode() > 0x7f)
            return false;
    }
    const auto result = QByteArray::fromBase64Encoding(text.toLatin1(),
                                                       QByteArray::AbortOnBase64DecodingErrors);
    return result.decodingStatus == QByteArray::Base64DecodingStatus::Ok;
}

bool digest_accepted(const QString &digest, const QStringList &expected_base64)
{
    for (const QString &expected : expected_base64) {
        if (digest == base64_decry(expected))
            return true;
    }
    return false;
}
