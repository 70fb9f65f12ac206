#include "remote/RunInfo.h"

#include "remote/ShellQuote.h"

#include <QByteArray>
#include <QTextCodec>

namespace {

// MIME (RFC 2045) keeps encoded lines at 76 characters.
constexpr int kMimeLineLength = 76;

} // namespace

std::optional<QString> encode_gbk_mime_base64(const QString &text)
{
    QTextCodec *gbk = QTextCodec::codecForName("GBK");
    if (!gbk)
        return std::nullopt;
    // The codec silently substitutes what it cannot encode; only the state tells. A
    // lone surrogate at the end is not even counted, just dropped, so the bytes must
    // also read back as the very text the user typed.
    QTextCodec::ConverterState state;
    const QByteArray bytes = gbk->fromUnicode(text.constData(), text.size(), &state);
    if (state.invalidChars > 0 || state.remainingChars > 0 || gbk->toUnicode(bytes) != text)
        return std::nullopt;

    const QByteArray base64 = bytes.toBase64();
    QByteArray laidOut;
    laidOut.reserve(base64.size() + base64.size() / kMimeLineLength);
    for (int at = 0; at < base64.size(); at += kMimeLineLength) {
        if (at > 0)
            laidOut.append('\n');
        laidOut.append(base64.mid(at, kMimeLineLength));
    }
    return QString::fromLatin1(laidOut);
}

QString run_information_head(const QString &model, const QString &sn)
{
    return QStringLiteral("model::%1;sn::%2;").arg(model, sn);
}

std::optional<QString> build_run_information(const RunFields &fields, RunField *failed)
{
    struct Encoded {
        const char *key;
        const QString &value;
        RunField field;
    };
    const Encoded encodedFields[] = {
        {"mark", fields.mark, RunField::Remarks},
        {"project", fields.customer, RunField::Customer},
        {"office", fields.region, RunField::Region},
        {"people", fields.testers, RunField::Testers},
    };

    QString information = QLatin1Char('"') + run_information_head(fields.model, fields.sn);
    for (const Encoded &encoded : encodedFields) {
        const std::optional<QString> value = encode_gbk_mime_base64(encoded.value);
        if (!value) {
            if (failed)
                *failed = encoded.field;
            return std::nullopt;
        }
        information += QLatin1String(encoded.key) + QLatin1String("::") + *value + QLatin1Char(';');
    }
    information += QLatin1String("mail::") + fields.email + QLatin1Char('"');
    if (failed)
        *failed = RunField::None;
    return information;
}

QString run_information_for_command_line(const QString &runInformation)
{
    QString inner = runInformation;
    if (inner.size() >= 2 && inner.startsWith(QLatin1Char('"')) && inner.endsWith(QLatin1Char('"')))
        inner = inner.mid(1, inner.size() - 2);
    return shell_single_quote(inner);
}

QString script_arguments(const QString &archivePassword, const QString &runInformation, const QString &args)
{
    return shell_single_quote(archivePassword) + QLatin1Char(' ') + run_information_for_command_line(runInformation)
        + QLatin1Char(' ') + args;
}
