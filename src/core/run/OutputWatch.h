#pragma once

#include "report/Verdict.h"

#include <QHash>
#include <QRegularExpression>
#include <QString>
#include <QStringList>
#include <QTextCodec>

// Reads a script's output as it streams, line by line, for its verdict: the
// first line that matches the fail pattern, whether a line matched the pass
// pattern, and the last lines for a reader of the report. It keeps none of the
// output but those last lines and the line being written, each cut to a
// readable length: burn-in logs run to gigabytes. A line ends at a line feed,
// a carriage return or both, as a terminal shows it; a line longer than
// kLongestLine characters is matched in pieces of that length, each taken
// with the end of the piece before it, so that a match across the cut is found.
// Measurement lines ("::measure <name> <value> [<unit>]") are read as they
// pass: each name's last value, for kKeptMeasurements names at most, besides
// the limited ones, which are kept whatever comes; a line longer than
// kShownLineChars is no measurement.
class OutputWatch {
public:
    static constexpr int kKeptLines = 20;
    static constexpr int kShownLineChars = 1000;
    static constexpr int kLongestLine = 64 * 1024;
    static constexpr int kKeptMeasurements = 256;

    // Empty patterns match nothing; neither does one that is no regular
    // expression (the configuration refuses those).
    // `limited`: the names whose measurements are judged.
    OutputWatch(const QString &failPattern, const QString &passPattern, const QStringList &limited = {});

    // The output's bytes, UTF-8, as they come.
    void take(const char *bytes, int size);
    // The end of the output: its last line, when unbroken, counts.
    void finish();

    qint64 bytes() const { return _bytes; }
    OutputFindings findings() const { return _found; }
    // The last lines, up to the last one that is not blank.
    QStringList lastLines() const { return _last; }

private:
    void takeText(QStringView text);
    // Text of the line being written, no line end in it.
    void append(QStringView text);
    void endLine();
    // The line so far, or its next piece, against whichever pattern is still open.
    void match();
    void measure(const QString &shown, bool whole);

    QRegularExpression _fail;
    QRegularExpression _pass;
    QTextCodec *_codec;
    QTextCodec::ConverterState _state;
    qint64 _bytes = 0;
    bool _afterCarriageReturn = false;
    QString _line;       // the line being written, or its piece with the end of the one before
    bool _continued = false;
    QString _lineHead;   // what the line shows as, once its first piece is matched
    int _blankRun = 0;   // blank lines not kept yet: they count only when text follows
    QStringList _last;
    OutputFindings _found;
    QStringList _limited;
    QHash<QString, int> _measured; // a name's place in _found.measurements
    int _limitedKept = 0;
};
