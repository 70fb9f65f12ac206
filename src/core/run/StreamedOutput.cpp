#include "run/StreamedOutput.h"

#include "platform/LocalFiles.h"
#include "platform/TextEncoding.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>

#include <algorithm>

namespace {

// Copies of a record's body go through a buffer of this size.
constexpr qint64 kCopyBlock = 1 << 20;

bool is_ascii(const char *bytes, int size)
{
    unsigned char high = 0;
    for (int i = 0; i < size; ++i)
        high |= static_cast<unsigned char>(bytes[i]);
    return high < 0x80;
}

int first_non_blank(const QString &text)
{
    for (int i = 0; i < text.size(); ++i) {
        if (!text.at(i).isSpace())
            return i;
    }
    return -1;
}

int last_non_blank(const QString &text)
{
    for (int i = text.size() - 1; i >= 0; --i) {
        if (!text.at(i).isSpace())
            return i;
    }
    return -1;
}

} // namespace

StreamedOutput::StreamedOutput(int shownChars)
    : _shownChars(std::max(0, shownChars)), _codec(QTextCodec::codecForName("UTF-8")), _state(QTextCodec::IgnoreHeader)
{
    _file = std::make_unique<QTemporaryFile>(QDir(QDir::tempPath()).filePath(QStringLiteral("diag-output-XXXXXX")));
    if (!_file->open())
        _error = QStringLiteral("Cannot keep the output in %1: %2")
                     .arg(QDir::toNativeSeparators(QDir::tempPath()), _file->errorString());
}

StreamedOutput::~StreamedOutput() = default;

void StreamedOutput::take(const char *bytes, int size)
{
    if (size <= 0)
        return;
    // Mostly plain ASCII: widened straight, without the codec's own copy.
    QString text = _state.remainingChars == 0 && is_ascii(bytes, size)
        ? QString(QLatin1String(bytes, size))
        : _codec->toUnicode(bytes, size, &_state);
    if (!_started) {
        const int from = first_non_blank(text);
        if (from < 0)
            return;
        _started = true;
        text.remove(0, from);
    }
    const int last = last_non_blank(text);
    if (last < 0) {
        _pendingBlanks += text;
        return;
    }
    // White space held back is text after all: more came after it.
    keep(_pendingBlanks + text.leftRef(last + 1));
    _pendingBlanks = text.mid(last + 1);
}

void StreamedOutput::finish()
{
    // A multi-byte sequence cut off by the end of the stream.
    if (_state.remainingChars > 0) {
        _state.remainingChars = 0;
        const QString replacement(QChar(QChar::ReplacementCharacter));
        if (_started) {
            keep(_pendingBlanks + replacement);
        } else {
            _started = true;
            keep(replacement);
        }
    }
    _pendingBlanks.clear();
    if (_error.isEmpty() && !_file->flush())
        _error = QStringLiteral("Cannot keep the output in %1: %2")
                     .arg(QDir::toNativeSeparators(_file->fileName()), _file->errorString());
}

void StreamedOutput::keep(const QString &text)
{
    _size += text.size();
    if (_head.size() < _shownChars)
        _head += text.leftRef(_shownChars - _head.size());
    const int tailChars = _shownChars / 2;
    if (tailChars > 0) {
        _tail += text;
        if (_tail.size() > 2 * tailChars)
            _tail = _tail.right(tailChars);
    }
    if (!_error.isEmpty())
        return;
    const QByteArray bytes = native_line_utf8(text);
    if (_file->write(bytes) != bytes.size())
        _error = QStringLiteral("Cannot keep the output in %1: %2")
                     .arg(QDir::toNativeSeparators(_file->fileName()), _file->errorString());
}

QString StreamedOutput::shown(const std::function<QString(qint64)> &cut) const
{
    if (_size <= _shownChars)
        return _head;
    const int keepChars = _shownChars / 2;
    return _head.left(keepChars) + cut(_size - 2 * qint64(keepChars)) + _tail.right(keepChars);
}

bool StreamedOutput::appendRecord(const QString &path, const QString &within, const QString &err, QString *error)
{
    const auto fail = [&](const QString &reason) {
        if (error)
            *error = QStringLiteral("%1: %2").arg(QDir::toNativeSeparators(path), reason);
        return false;
    };
    if (!_error.isEmpty())
        return fail(_error);

    QFile file;
    const QString refused = open_for_writing(file, path, within, true);
    if (!refused.isEmpty())
        return fail(refused);
    const qint64 before = file.size();
    // What a failed write left is cut off again on a new opening, once the
    // first one has given up its buffer.
    const auto takeBack = [&](const QString &reason) {
        file.close();
        QFile again;
        if (open_for_writing(again, path, within, true).isEmpty())
            again.resize(before);
        return fail(reason);
    };

    const QByteArray start = native_line_utf8(u"stdout\n");
    if (file.write(start) != start.size())
        return takeBack(file.errorString());
    if (!_file->seek(0))
        return takeBack(_file->errorString());
    QByteArray block;
    while (!_file->atEnd()) {
        block = _file->read(kCopyBlock);
        if (block.isEmpty() || file.write(block) != block.size())
            return takeBack(block.isEmpty() ? _file->errorString() : file.errorString());
    }
    const QByteArray end = native_line_utf8(u"stderr\n") + native_line_utf8(err);
    if (file.write(end) != end.size())
        return takeBack(file.errorString());
    // A full disk often shows only when the buffer is flushed.
    if (!file.flush())
        return takeBack(file.errorString());
    return true;
}
