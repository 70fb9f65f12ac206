#include "deployment/Digest.h"

#include "platform/LocalFiles.h"

#include <QCryptographicHash>
#include <QFile>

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
