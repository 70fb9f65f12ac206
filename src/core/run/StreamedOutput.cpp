#include "run/StreamedOutput.h"

#include "platform/LocalFiles.h"
#include "platform/TextEncoding.h"

#include <QCryptographicHash>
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
    if (_state.remainingChars == 0 && is_ascii(bytes, size)) {
        // Mostly plain ASCII: its bytes go on the file as they are, and only
        // what the pane may show is made text.
        int from = 0;
        if (!_started) {
            while (from < size && QChar::isSpace(uchar(bytes[from])))
                ++from;
            if (from == size)
                return;
            _started = true;
        }
        int last = size - 1;
        while (last >= from && QChar::isSpace(uchar(bytes[last])))
            --last;
        const QByteArray chunk = native_line_endings(QByteArray::fromRawData(bytes + from, size - from));
        const int bodyBytes = last + 1 - from;
        const int blankBytes = size - 1 - last;
        // On a system whose lines end in CR LF the file has more bytes than
        // the output: the blanks' share is counted apart.
        const int blankFileBytes = blankBytes == 0 ? 0
            : native_line_endings(QByteArray::fromRawData(bytes + last + 1, blankBytes)).size();
        const qint64 headRoom = std::max<qint64>(0, _shownChars - _head.size());
        const int tailChars = 3 * (_shownChars / 2);
        const auto text = [&](int at, int n) {
            return QString(QLatin1String(bytes + at, n));
        };
        // Only the parts of the chunk the head and the tail can use.
        const int headN = int(std::min<qint64>(headRoom, size - from));
        if (headN > 0)
            _head += text(from, headN);
        if (bodyBytes > 0) {
            const int bodyTail = std::min(bodyBytes, tailChars);
            keepBodyTail(bodyBytes, text(last + 1 - bodyTail, bodyTail));
        }
        if (blankBytes > 0) {
            const int blankTail = std::min(blankBytes, tailChars);
            keepBlanksTail(bodyBytes, blankBytes, text(size - blankTail, blankTail));
        }
        _written += size - from;
        if (_error.isEmpty() && _file->write(chunk) != chunk.size())
            _error = QStringLiteral("Cannot keep the output in %1: %2")
                         .arg(QDir::toNativeSeparators(_file->fileName()), _file->errorString());
        _bytes += chunk.size();
        if (bodyBytes > 0)
            _textEndBytes = _bytes - blankFileBytes;
        return;
    }
    QString decoded = _codec->toUnicode(bytes, size, &_state);
    int from = 0;
    if (!_started) {
        from = first_non_blank(decoded);
        if (from < 0)
            return;
        _started = true;
    }
    const int last = last_non_blank(decoded);
    const QStringView text = QStringView(decoded).mid(from);
    const int bodyChars = last < from ? 0 : last + 1 - from;
    keep(text.left(bodyChars), text.mid(bodyChars));
}

void StreamedOutput::keep(QStringView body, QStringView blanks)
{
    const qint64 headRoom = std::max<qint64>(0, _shownChars - _head.size());
    if (headRoom > 0) {
        _head += body.left(int(headRoom));
        _head += blanks.left(int(std::max<qint64>(0, headRoom - body.size())));
    }
    const int tailChars = 3 * (_shownChars / 2);
    if (!body.isEmpty())
        keepBodyTail(body.size(), body.right(tailChars));
    const QByteArray bodyBytes = native_line_utf8(body);
    const QByteArray blankBytes = native_line_utf8(blanks);
    if (!blanks.isEmpty())
        keepBlanksTail(body.size(), blanks.size(), blanks.right(tailChars));
    _written += body.size() + blanks.size();
    for (const QByteArray *piece : {&bodyBytes, &blankBytes}) {
        if (_error.isEmpty() && _file->write(*piece) != piece->size())
            _error = QStringLiteral("Cannot keep the output in %1: %2")
                         .arg(QDir::toNativeSeparators(_file->fileName()), _file->errorString());
        _bytes += piece->size();
        if (piece == &bodyBytes && !body.isEmpty())
            _textEndBytes = _bytes;
    }
}

void StreamedOutput::keepBodyTail(qint64 bodyChars, QStringView tail)
{
    keepTail(tail);
    _tailFrozen = false;
    _textEnd = _written + bodyChars;
}

void StreamedOutput::keepBlanksTail(qint64 bodyChars, qint64 blankChars, QStringView tail)
{
    // Before these blanks push the last text out of the tail, the tail as it
    // stood there is kept: the blanks may yet be the output's end.
    const qint64 blanksAfterText = _written + bodyChars + blankChars - _textEnd;
    if (!_tailFrozen && blanksAfterText > _shownChars / 2) {
        _tailAtTextEnd = _tail.left(_tail.size() - int(std::min<qint64>(_tail.size(), blanksAfterText - blankChars)));
        _tailFrozen = true;
    }
    keepTail(tail);
}

void StreamedOutput::keepTail(QStringView text)
{
    const int tailChars = _shownChars / 2;
    if (tailChars == 0)
        return;
    _tail += text;
    // Room for white space after the last text that may yet be cut off.
    if (_tail.size() > 4 * tailChars)
        _tail = _tail.right(2 * tailChars);
}

void StreamedOutput::finish()
{
    if (_finished)
        return;
    _finished = true;
    // A multi-byte sequence cut off by the end of the stream.
    if (_state.remainingChars > 0) {
        _state.remainingChars = 0;
        const QString replacement(QChar(QChar::ReplacementCharacter));
        _started = true;
        keep(replacement, {});
    }
    // The white space after the last text goes, from the file and the tail.
    const qint64 blanks = _written - _textEnd;
    if (_tailFrozen)
        _tail = _tailAtTextEnd;
    else
        _tail.chop(int(std::min<qint64>(_tail.size(), blanks)));
    _head.truncate(int(std::min<qint64>(_head.size(), _textEnd)));
    _size = _textEnd;
    if (_error.isEmpty() && (!_file->flush() || !_file->resize(_textEndBytes)))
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

bool StreamedOutput::appendRecord(const QString &path, const QString &within, const QString &err, QString *error,
                                  FileSpan *span)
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

    QCryptographicHash hash(QCryptographicHash::Sha256);
    qint64 written = 0;
    const auto put = [&](const QByteArray &bytes) {
        if (file.write(bytes) != bytes.size())
            return false;
        hash.addData(bytes);
        written += bytes.size();
        return true;
    };
    if (!put(native_line_utf8(u"stdout\n")))
        return takeBack(file.errorString());
    if (!_file->seek(0))
        return takeBack(_file->errorString());
    QByteArray block;
    while (!_file->atEnd()) {
        block = _file->read(kCopyBlock);
        if (block.isEmpty() || !put(block))
            return takeBack(block.isEmpty() ? _file->errorString() : file.errorString());
    }
    if (!put(native_line_utf8(u"stderr\n") + native_line_utf8(err)))
        return takeBack(file.errorString());
    // A full disk often shows only when the buffer is flushed.
    if (!file.flush())
        return takeBack(file.errorString());
    if (span)
        *span = FileSpan{QFileInfo(path).absoluteFilePath(), before, written, QString::fromLatin1(hash.result().toHex())};
    return true;
}

bool StreamedOutput::keepCopy(const QString &path, const QString &within, FileSpan *span, QString *error)
{
    const auto fail = [&](const QString &reason) {
        if (error)
            *error = QStringLiteral("%1: %2").arg(QDir::toNativeSeparators(path), reason);
        return false;
    };
    if (!_error.isEmpty())
        return fail(_error);
    QFile file;
    const QString refused = open_for_writing(file, path, within, false);
    if (!refused.isEmpty())
        return fail(refused);
    QCryptographicHash hash(QCryptographicHash::Sha256);
    if (!_file->seek(0))
        return fail(_file->errorString());
    qint64 written = 0;
    while (!_file->atEnd()) {
        const QByteArray block = _file->read(kCopyBlock);
        if (block.isEmpty() || file.write(block) != block.size()) {
            const QString why = block.isEmpty() ? _file->errorString() : file.errorString();
            file.close();
            remove_within(path, within);
            return fail(why);
        }
        hash.addData(block);
        written += block.size();
    }
    if (!file.flush()) {
        const QString why = file.errorString();
        file.close();
        remove_within(path, within);
        return fail(why);
    }
    if (span)
        *span = FileSpan{QFileInfo(path).absoluteFilePath(), 0, written, QString::fromLatin1(hash.result().toHex())};
    return true;
}
