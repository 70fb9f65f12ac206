#include "run/ResultRecord.h"

#include "platform/LocalFiles.h"
#include "platform/TextEncoding.h"
#include "run/LocalCopies.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QStringView>

#include <algorithm>

namespace {

// A script's output can be hundreds of MiB. The record is encoded a piece at a
// time, so that besides the output itself only one piece is ever held: a whole
// copy of the record as text and again as UTF-8 would triple the run's memory
// and its time spent in page faults.
constexpr int kPieceChars = 1 << 20;

// Hands the record's bytes to `sink` in order; stops at the first piece it refuses.
template <typename Sink>
bool for_each_record_piece(const QString &out, const QString &err, Sink &&sink)
{
    const auto pieces = [&sink](const QString &text) {
        int at = 0;
        while (at < text.size()) {
            int n = std::min(kPieceChars, text.size() - at);
            // Both halves of a surrogate pair go into the same piece, or each would
            // be encoded alone as a replacement character.
            if (at + n < text.size() && text.at(at + n - 1).isHighSurrogate())
                --n;
            if (!sink(native_line_utf8(QStringView(text).mid(at, n))))
                return false;
            at += n;
        }
        return true;
    };
    return sink(native_line_utf8(u"stdout\n")) && pieces(out) && sink(native_line_utf8(u"stderr\n")) && pieces(err);
}

} // namespace

QByteArray result_record_bytes(const QString &out, const QString &err)
{
    QByteArray record;
    for_each_record_piece(out, err, [&record](const QByteArray &piece) {
        record += piece;
        return true;
    });
    return record;
}

namespace {

// Appends to `path` inside the folder `within`, through no link from there down.
bool append_record_within(const QString &path, const QString &within, const QString &out, const QString &err,
                          QString *error)
{
    const auto fail = [&](const QString &reason) {
        if (error)
            *error = QStringLiteral("%1: %2").arg(QDir::toNativeSeparators(path), reason);
        return false;
    };

    QFile file;
    const QString refused = open_for_writing(file, path, within, true);
    if (!refused.isEmpty())
        return fail(refused);
    const bool written = for_each_record_piece(out, err, [&file](const QByteArray &piece) {
        return file.write(piece) == piece.size();
    });
    if (!written)
        return fail(file.errorString());
    // A full disk often shows only when the buffer is flushed.
    if (!file.flush())
        return fail(file.errorString());
    file.close();
    return true;
}

} // namespace

bool append_result_record(const QString &path, const QString &out, const QString &err, QString *error)
{
    return append_record_within(path, QFileInfo(path).absolutePath(), out, err, error);
}

bool append_device_result(const QString &tmpFolder, const QString &host, const QString &resultName,
                          const QString &out, const QString &err, QString *error)
{
    const std::optional<QString> path = result_file_path(tmpFolder, host, resultName);
    if (!path) {
        if (error)
            *error = QStringLiteral("\"%1_%2\" names no file in %3")
                         .arg(host, resultName, QDir::toNativeSeparators(tmpFolder));
        return false;
    }
    return append_record_within(*path, tmpFolder, out, err, error);
}
