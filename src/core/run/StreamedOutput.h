#pragma once

#include "report/RunEvidence.h"

#include <QByteArray>
#include <QMutex>
#include <QString>
#include <QStringList>
#include <QFile>
#include <QTextCodec>

#include <functional>
#include <memory>

// A script's output as it arrives, kept on disk rather than in memory: burn-in
// logs grow with the hours. The bytes are decoded as UTF-8 (a broken sequence
// becomes a replacement character) and trimmed of white space at both ends as
// they pass, so that the file holds exactly the text a record stores. Only the
// head and the tail that the pane shows stay in memory.
class StreamedOutput {
public:
    // The text waits in a file of its own until it is appended to its result
    // file, so that a failed run leaves the result file as it was: with
    // `resultPath`, a hidden file beside it inside `within`, on the disk that
    // will hold the record (a burn-in's hours of output need no room in the
    // system's temporary folder, and a disk that cannot take the record is
    // found while the script runs); without, the system's temporary folder.
    // The file is made new, this run's alone, and goes with this object
    // unless it became the result file.
    // `shownChars`: how much of the text the pane shows at most; 0 keeps none.
    explicit StreamedOutput(int shownChars, const QString &resultPath = QString(), const QString &within = QString());
    // Removes the staged files for `resultPath` that a run which ended
    // before its record was written left beside it: one taken up again
    // stages its output anew, from the first byte.
    static void removeLeftStaging(const QString &resultPath, const QString &within);
    ~StreamedOutput();
    StreamedOutput(const StreamedOutput &) = delete;
    StreamedOutput &operator=(const StreamedOutput &) = delete;

    // Takes the next bytes of the output. A failed write is remembered, and
    // the output is counted on without being kept.
    void take(const char *bytes, int size);
    // The end of the output: a sequence cut off by it, and the white space at
    // its end, are settled. Once; a second call changes nothing.
    void finish();

    // Why the output could not be kept whole; empty while it could.
    QString error() const { return _error; }
    // The trimmed text's length in UTF-16 code units, as a QString counts it.
    qint64 size() const { return _size; }
    // The text when it fits the pane, else its head, `cut(left out)` and its tail.
    QString shown(const std::function<QString(qint64 leftOut)> &cut) const;
    // What shown() would give if the output ended now, white space at its
    // end and all; safe to call from another thread while take() goes on, so
    // that a pane can follow a script that runs for hours.
    QString shownSoFar(const std::function<QString(qint64 leftOut)> &cut) const;
    // Characters taken so far, from the first that is not white space; grows
    // with every take() that brings text, so a follower knows when to look.
    qint64 received() const;
    // Appends the record "stdout\n", the text, "stderr\n", `err` to the result
    // file at `path` inside the folder `within`, through no link from there
    // down (open_for_writing()), in one piece: a record that cannot be written
    // whole is taken back out, so the file is as it was. False with *error
    // naming the file and the reason.
    // `span`, when given, gets where the record lies in the file and the
    // SHA-256 of its bytes, so that the record can be checked later although
    // the file grows with other runs' records.
    bool appendRecord(const QString &path, const QString &within, const QString &err, QString *error,
                      FileSpan *span = nullptr);
    // Writes the finished text, as the record holds it, into a new file at
    // `path` inside `within` (through no link), and tells its digest in
    // *span. False with *error naming the file and the reason.
    bool keepCopy(const QString &path, const QString &within, FileSpan *span, QString *error);

private:
    // `text`, decoded, goes on the file; `bytes` is its encoding for the file.
    void write(const QString &text, const QByteArray &bytes);
    // Text from its first non-blank character on, split where its last one ends.
    void keep(QStringView body, QStringView blanks);
    // The tail after text of `bodyChars` (ending in a non-blank), or after
    // `blankChars` of white space following `bodyChars` of text, in this piece.
    void keepBodyTail(qint64 bodyChars, QStringView tail);
    void keepBlanksTail(qint64 bodyChars, qint64 blankChars, QStringView tail);
    void keepTail(QStringView text);

    void failedToKeep();
    // Puts the record's start on the file.
    void begin();

    int _shownChars;
    // Only the head, the tail and the counts are shared with a follower.
    mutable QMutex _lock;
    std::unique_ptr<QFile> _file;
    QString _staged;       // the file beside the result file, removed at the end; empty in the temporary folder
    QString _stagedWithin;
    // The folders the staged file made, deepest first: without a record they
    // go again, so that a run that recorded nothing leaves no result folder.
    QStringList _madeFolders;
    bool _recorded = false;
    QTextCodec *_codec;
    QTextCodec::ConverterState _state;
    bool _finished = false;
    bool _started = false; // something that is not white space has come
    // White space at the end counts only if more text follows; it goes on the
    // file as it comes, and the file is cut back to the last text at the end.
    qint64 _written = 0;      // characters on the file
    qint64 _bytes = 0;        // bytes on the file
    qint64 _textEnd = 0;      // characters up to the last non-blank one
    qint64 _textEndBytes = 0; // the same in bytes
    QString _head;
    QString _tail;
    // The tail as it was at the last non-blank character, once white space
    // after it would push that out of _tail.
    QString _tailAtTextEnd;
    bool _tailFrozen = false;
    qint64 _size = 0;
    QString _error;
};
