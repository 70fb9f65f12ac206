#include "run/OutputWatch.h"

namespace {

// Of a piece cut from a long line, this much goes on with the next piece.
constexpr int kOverlap = 1024;

QRegularExpression compiled(const QString &pattern)
{
    if (pattern.isEmpty())
        return QRegularExpression();
    QRegularExpression expression(pattern);
    expression.optimize();
    return expression;
}

bool is_blank(const QString &text)
{
    for (const QChar c : text) {
        if (!c.isSpace())
            return false;
    }
    return true;
}

} // namespace

OutputWatch::OutputWatch(const QString &failPattern, const QString &passPattern, const QStringList &limited)
    : _fail(compiled(failPattern)), _pass(compiled(passPattern)), _codec(QTextCodec::codecForName("UTF-8")),
      _state(QTextCodec::IgnoreHeader), _limited(limited)
{
    _found.pass_wanted = !passPattern.isEmpty();
}

void OutputWatch::take(const char *bytes, int size)
{
    if (size <= 0)
        return;
    _bytes += size;
    const QString text = _codec->toUnicode(bytes, size, &_state);
    takeText(text);
}

void OutputWatch::finish()
{
    if (_state.remainingChars > 0) {
        _state.remainingChars = 0;
        takeText(QString(QChar::ReplacementCharacter));
    }
    if (!_line.isEmpty() || _continued)
        endLine();
    // Blank lines at the end show nothing of how it went.
    _blankRun = 0;
}

void OutputWatch::takeText(QStringView text)
{
    int from = 0;
    for (int i = 0; i < text.size(); ++i) {
        const QChar c = text.at(i);
        if (c != QLatin1Char('\n') && c != QLatin1Char('\r'))
            continue;
        append(text.mid(from, i - from));
        from = i + 1;
        // CR LF is one line end, not two.
        if (c == QLatin1Char('\n') && _afterCarriageReturn && _line.isEmpty() && !_continued) {
            _afterCarriageReturn = false;
            continue;
        }
        _afterCarriageReturn = c == QLatin1Char('\r');
        endLine();
    }
    if (from < text.size()) {
        _afterCarriageReturn = false;
        append(text.mid(from));
    }
}

void OutputWatch::append(QStringView text)
{
    // A line without end is matched piece by piece, never held whole.
    while (_line.size() + text.size() > kLongestLine) {
        const int room = kLongestLine - _line.size();
        _line += text.left(room);
        text = text.mid(room);
        match();
        if (!_continued)
            _lineHead = _line.left(kShownLineChars);
        _continued = true;
        _line = _line.right(kOverlap);
    }
    _line += text;
}

void OutputWatch::match()
{
    // Past the first piece, the match starts after the piece's first
    // character: "^" then never matches at a cut, and the rest of the end of
    // the last piece can still be part of one.
    const int offset = _continued ? 1 : 0;
    const QString shown = _continued ? _lineHead : _line.left(kShownLineChars);
    if (!_found.fail_seen && _fail.isValid() && !_fail.pattern().isEmpty() && _fail.match(_line, offset).hasMatch()) {
        _found.fail_seen = true;
        _found.fail_line = shown;
    }
    if (!_found.pass_seen && _found.pass_wanted && _pass.isValid() && _pass.match(_line, offset).hasMatch())
        _found.pass_seen = true;
}

void OutputWatch::endLine()
{
    match();
    const QString shown = _continued ? _lineHead : _line.left(kShownLineChars);
    measure(shown, !_continued && _line.size() <= kShownLineChars);
    _line.clear();
    _continued = false;
    _lineHead.clear();
    if (is_blank(shown)) {
        _blankRun = std::min(_blankRun + 1, kKeptLines);
        return;
    }
    // Blank lines before the first text are no more part of the output than
    // those after the last.
    for (; _blankRun > 0; --_blankRun) {
        if (!_last.isEmpty())
            _last.append(QString());
    }
    _last.append(shown);
    while (_last.size() > kKeptLines)
        _last.removeFirst();
}

void OutputWatch::measure(const QString &shown, bool whole)
{
    // Most lines are no measurement: told at their first characters.
    int start = 0;
    while (start < shown.size() && (shown.at(start) == QLatin1Char(' ') || shown.at(start) == QLatin1Char('\t')))
        ++start;
    if (!QStringView(shown).mid(start).startsWith(QLatin1String("::measure")))
        return;
    MeasureLine read = read_measure_line(shown);
    if (read.kind == MeasureLine::Kind::Output)
        return;
    // A line cut short may have held more than a unit.
    if (!whole)
        read.kind = MeasureLine::Kind::LookAlike;
    auto place = _measured.constFind(read.name);
    if (place == _measured.constEnd()) {
        const bool limited = _limited.contains(read.name);
        if (!limited && read.kind == MeasureLine::Kind::LookAlike)
            return;
        if (!limited && _found.measurements.size() - _limitedKept >= kKeptMeasurements) {
            ++_found.measurements_dropped;
            return;
        }
        if (limited)
            ++_limitedKept;
        place = _measured.insert(read.name, int(_found.measurements.size()));
        _found.measurements.append(PrintedMeasurement{read.name, QString(), QString(), 0, false});
    }
    PrintedMeasurement &kept = _found.measurements[*place];
    if (read.kind == MeasureLine::Kind::LookAlike) {
        kept.unreadable = true;
        return;
    }
    kept.value = read.value;
    kept.unit = read.unit;
    ++kept.printed;
}
