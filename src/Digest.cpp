#include "Digest.h"

#include <QCryptographicHash>
#include <QFile>

std::optional<QString> md5sum(const QString &filename)
{
    QFile file(filename);
    if (!file.open(QIODevice::ReadOnly))
        return std::nullopt;
    const QByteArray content = file.readAll();
    if (file.error() != QFileDevice::NoError)
        return std::nullopt;
    file.close();
    return QString::fromLatin1(QCryptographicHash::hash(content, QCryptographicHash::Md5).toHex());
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
