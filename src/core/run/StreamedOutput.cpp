#include "run/StreamedOutput.h"

#include "platform/LocalFiles.h"
#include "platform/TextEncoding.h"

#include <QCryptographicHash>
#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QRandomGenerator>
#include <QRegularExpression>
#include <QTemporaryFile>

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

// Writes all of `bytes`, as far as the disk takes them.
bool write_whole(QFile &file, const QByteArray &bytes)
{
    qint64 done = 0;
    while (done < bytes.size()) {
        const qint64 n = file.write(bytes.constData() + done, bytes.size() - done);
        if (n <= 0)
            return false;
        done += n;
    }
    return true;
}

// Why a write or a flush failed, in the system's words. One that got part of
// its bytes onto a full disk leaves Qt with no reason at all ("Unknown
// error"); the rest of its buffer, tried once more, meets the system's own.
QString write_failure(QFile &file)
{
    file.flush();
    return file.errorString();
}

// The SHA-256 of the first `size` bytes of `file`, into span's size and digest.
bool digest_of_file(QFile &file, qint64 size, FileSpan *span)
{
    if (!file.seek(0))
        return false;
    QCryptographicHash hash(QCryptographicHash::Sha256);
    for (qint64 done = 0; done < size;) {
        const QByteArray block = file.read(std::min(kCopyBlock, size - done));
        if (block.isEmpty())
            return false;
        hash.addData(block);
        done += block.size();
    }
    span->size = size;
    span->sha256 = QString::fromLatin1(hash.result().toHex());
    return true;
}

} // namespace

StreamedOutput::StreamedOutput(int shownChars, const QString &resultPath, const QString &within)
    : _shownChars(std::max(0, shownChars)), _codec(QTextCodec::codecForName("UTF-8")), _state(QTextCodec::IgnoreHeader)
{
    if (resultPath.isEmpty()) {
        auto temporary =
            std::make_unique<QTemporaryFile>(QDir(QDir::tempPath()).filePath(QStringLiteral("diag-output-XXXXXX")));
        if (!temporary->open())
            _error = QStringLiteral("Cannot keep the output in %1: %2")
                         .arg(QDir::toNativeSeparators(QDir::tempPath()), temporary->errorString());
        _file = std::move(temporary);
        begin();
        return;
    }
    const QFileInfo result(resultPath);
    // Hidden, and named after the result file it is for; the random end
    // keeps two runs into one folder apart.
    const QString name = QStringLiteral(".%1.staged-%2")
                             .arg(result.fileName())
                             .arg(QRandomGenerator::system()->generate64(), 16, 16, QLatin1Char('0'));
    const QString staged = QDir(result.path()).filePath(name);
    const QString top = QDir::cleanPath(QFileInfo(within).absoluteFilePath());
    for (QString folder = QDir::cleanPath(result.absolutePath()); !QFileInfo::exists(folder);
         folder = QFileInfo(folder).path()) {
        _madeFolders << folder;
        if (folder == top || !folder.startsWith(top + QLatin1Char('/')))
            break;
    }
    _file = std::make_unique<QFile>();
    const QString refused = create_new_within(*_file, staged, within);
    if (!refused.isEmpty()) {
        _error = QStringLiteral("Cannot keep the output in %1: %2").arg(QDir::toNativeSeparators(staged), refused);
        return;
    }
    _staged = staged;
    _stagedWithin = within;
    begin();
}

void StreamedOutput::removeLeftStaging(const QString &resultPath, const QString &within)
{
    const QFileInfo result(resultPath);
    // Only names this class gives: a hidden file, the result file's name,
    // ".staged-" and 16 hexadecimal digits.
    const QRegularExpression staged(QStringLiteral("^\\.%1\\.staged-[0-9a-f]{16}$")
                                        .arg(QRegularExpression::escape(result.fileName())));
    const QDir folder(result.path());
    for (const QString &name : folder.entryList(QDir::Files | QDir::Hidden | QDir::System)) {
        if (staged.match(name).hasMatch())
            remove_within(folder.filePath(name), within);
    }
}

void StreamedOutput::begin()
{
    // The file is the record's start from the first: the first record of a
    // result file is the file itself, renamed into place.
    const QByteArray start = native_line_utf8(u"stdout\n");
    if (_error.isEmpty() && !write_whole(*_file, start))
        failedToKeep();
    _bytes = _textEndBytes = start.size();
}

StreamedOutput::~StreamedOutput()
{
    if (!_staged.isEmpty()) {
        // Closed first: Windows removes no file that is open.
        _file->close();
        remove_within(_staged, _stagedWithin);
    }
    if (_recorded)
        return;
    // Only empty folders go: one that another writer has put a file in since stays.
    for (const QString &folder : qAsConst(_madeFolders)) {
        if (!QDir().rmdir(folder))
            break;
    }
}

void StreamedOutput::failedToKeep()
{
    if (_error.isEmpty())
        _error = QStringLiteral("Cannot keep the output in %1: %2")
                     .arg(QDir::toNativeSeparators(_file->fileName()), write_failure(*_file));
}

void StreamedOutput::take(const char *bytes, int size)
{
    if (size <= 0)
        return;
    const QMutexLocker locked(&_lock);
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
        if (_error.isEmpty() && !write_whole(*_file, chunk))
            failedToKeep();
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
        if (_error.isEmpty() && !write_whole(*_file, *piece))
            failedToKeep();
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
    const QMutexLocker locked(&_lock);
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
        failedToKeep();
}

QString StreamedOutput::shown(const std::function<QString(qint64)> &cut) const
{
    if (_size <= _shownChars)
        return _head;
    const int keepChars = _shownChars / 2;
    return _head.left(keepChars) + cut(_size - 2 * qint64(keepChars)) + _tail.right(keepChars);
}

QString StreamedOutput::shownSoFar(const std::function<QString(qint64)> &cut) const
{
    QString head;
    QString tail;
    qint64 written = 0;
    {
        const QMutexLocker locked(&_lock);
        written = _written;
        const int keepChars = _shownChars / 2;
        if (written <= _shownChars)
            head = _head;
        else {
            head = _head.left(keepChars);
            tail = _tail.right(keepChars);
        }
    }
    // The marker is made outside the lock: the taking thread need not wait for it.
    if (written <= _shownChars)
        return head;
    return head + cut(written - 2 * qint64(_shownChars / 2)) + tail;
}

qint64 StreamedOutput::received() const
{
    const QMutexLocker locked(&_lock);
    return _written;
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
    const QByteArray end = native_line_utf8(u"stderr\n") + native_line_utf8(err);

    // The first record of a result file: the staged file, beside it, becomes
    // it, so that the output is on the disk once and never copied.
    if (!_staged.isEmpty() && within == _stagedWithin && !QFileInfo::exists(path)) {
        if (!_file->seek(_textEndBytes) || !write_whole(*_file, end) || !_file->flush())
            return fail(write_failure(*_file));
        FileSpan whole;
        if (span && !digest_of_file(*_file, _textEndBytes + end.size(), &whole))
            return fail(_file->errorString());
        if (rename_within(_staged, path, within).isEmpty()) {
            _staged.clear();
            _recorded = true;
            if (span)
                *span = FileSpan{QFileInfo(path).absoluteFilePath(), 0, whole.size, whole.sha256};
            return true;
        }
        // Something stands there by now: the record is appended to it.
        if (!_file->resize(_textEndBytes))
            return fail(_file->errorString());
    }

    QFile file;
    // A file this record would have made goes again when it cannot be
    // written: an empty result file would look like a script that said nothing.
    const bool existed = QFileInfo::exists(path);
    const QString refused = open_for_writing(file, path, within, true);
    if (!refused.isEmpty())
        return fail(refused);
    const qint64 before = file.size();
    // What a failed write left is cut off again on a new opening, once the
    // first one has given up its buffer.
    const auto takeBack = [&](const QString &reason) {
        file.close();
        if (!existed && before == 0) {
            remove_within(path, within);
            return fail(reason);
        }
        QFile again;
        if (open_for_writing(again, path, within, true).isEmpty())
            again.resize(before);
        return fail(reason);
    };

    QCryptographicHash hash(QCryptographicHash::Sha256);
    qint64 written = 0;
    const auto put = [&](const QByteArray &bytes) {
        if (!write_whole(file, bytes))
            return false;
        hash.addData(bytes);
        written += bytes.size();
        return true;
    };
    // The record's start and text, as the file holds them.
    if (!_file->seek(0))
        return takeBack(_file->errorString());
    QByteArray block;
    for (qint64 copied = 0; copied < _textEndBytes; copied += block.size()) {
        block = _file->read(std::min(kCopyBlock, _textEndBytes - copied));
        if (block.isEmpty())
            return takeBack(_file->errorString());
        if (!put(block))
            return takeBack(write_failure(file));
    }
    if (!put(end))
        return takeBack(write_failure(file));
    // A full disk often shows only when the buffer is flushed.
    if (!file.flush())
        return takeBack(write_failure(file));
    _recorded = true;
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
    const auto giveUp = [&](const QString &why) {
        file.close();
        remove_within(path, within);
        return fail(why);
    };
    // The text alone, without the record's start the file begins with.
    const qint64 textStart = native_line_utf8(u"stdout\n").size();
    QCryptographicHash hash(QCryptographicHash::Sha256);
    if (!_file->seek(textStart))
        return giveUp(_file->errorString());
    qint64 written = 0;
    while (written < _textEndBytes - textStart) {
        const QByteArray block = _file->read(std::min(kCopyBlock, _textEndBytes - textStart - written));
        if (block.isEmpty())
            return giveUp(_file->errorString());
        if (!write_whole(file, block))
            return giveUp(write_failure(file));
        hash.addData(block);
        written += block.size();
    }
    if (!file.flush())
        return giveUp(write_failure(file));
    if (span)
        *span = FileSpan{QFileInfo(path).absoluteFilePath(), 0, written, QString::fromLatin1(hash.result().toHex())};
    return true;
}
