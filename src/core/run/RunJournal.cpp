#include "run/RunJournal.h"

#include "deployment/RegularFile.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonObject>
#include <QSaveFile>

#include <cmath>
#include <utility>

namespace {

const char *phase_word(RunJournal::Phase phase)
{
    switch (phase) {
    case RunJournal::Phase::Scripts:
        return "scripts";
    case RunJournal::Phase::Downloads:
        return "downloads";
    case RunJournal::Phase::Done:
        return "done";
    }
    return "scripts";
}

QJsonValue time_value(const QDateTime &at)
{
    return at.isValid() ? QJsonValue(at.toUTC().toString(Qt::ISODateWithMs)) : QJsonValue(QJsonValue::Null);
}

// Where a script's output or record lies, so that a run taken up reports
// the evidence of the scripts judged before it as a run never stopped does.
QJsonValue span_value(const FileSpan &span)
{
    if (span.isEmpty())
        return QJsonValue(QJsonValue::Null);
    return QJsonObject{{QStringLiteral("path"), span.path},
                       {QStringLiteral("offset"), double(span.offset)},
                       {QStringLiteral("size"), double(span.size)},
                       {QStringLiteral("sha256"), span.sha256}};
}

QJsonObject script_object(const ScriptReport &script)
{
    QJsonArray lines;
    for (const QString &line : script.last_lines)
        lines.append(line);
    return QJsonObject{
        {QStringLiteral("file"), script.file},
        {QStringLiteral("result_path"), script.result_file},
        {QStringLiteral("verdict"), verdict_word(script.verdict)},
        {QStringLiteral("exit_status"),
         script.exit_status ? QJsonValue(*script.exit_status) : QJsonValue(QJsonValue::Null)},
        {QStringLiteral("started"), time_value(script.started)},
        {QStringLiteral("ended"), time_value(script.ended)},
        {QStringLiteral("seconds"), script.seconds},
        {QStringLiteral("output_bytes"), double(script.output_bytes)},
        {QStringLiteral("resumes"), script.resumes},
        {QStringLiteral("fail_line"), script.fail_line},
        {QStringLiteral("reason"), script.reason},
        {QStringLiteral("last_lines"), lines},
        {QStringLiteral("sha256"), script.sha256},
        {QStringLiteral("output"), span_value(script.output)},
        {QStringLiteral("record"), span_value(script.record)},
    };
}

// Reads the members of one object, keeping the first that is missing or of
// the wrong kind, by its place ("judged[2].verdict").
class Reader {
public:
    Reader(QJsonObject object, QString where, QString *problem)
        : _object(std::move(object)), _where(std::move(where)), _problem(problem)
    {
    }

    QString text(const char *key) const
    {
        const QJsonValue value = _object.value(QLatin1String(key));
        if (!value.isString())
            wrong(key, "a text");
        return value.toString();
    }
    double number(const char *key) const
    {
        const QJsonValue value = _object.value(QLatin1String(key));
        if (!value.isDouble() || !std::isfinite(value.toDouble()))
            wrong(key, "a number");
        return value.toDouble();
    }
    qint64 whole(const char *key, qint64 least, qint64 most) const
    {
        const double value = number(key);
        if (!(value >= double(least) && value <= double(most)) || value != std::floor(value)) {
            wrong(key, "a whole number in bounds");
            return least;
        }
        return qint64(value);
    }
    std::optional<int> status(const char *key) const
    {
        const QJsonValue value = _object.value(QLatin1String(key));
        if (value.isNull())
            return std::nullopt;
        return int(whole(key, -1, 1 << 16));
    }
    bool yes(const char *key) const
    {
        const QJsonValue value = _object.value(QLatin1String(key));
        if (!value.isBool())
            wrong(key, "true or false");
        return value.toBool();
    }
    QDateTime time(const char *key) const
    {
        const QJsonValue value = _object.value(QLatin1String(key));
        if (value.isNull())
            return QDateTime();
        QDateTime at = QDateTime::fromString(text(key), Qt::ISODateWithMs);
        if (!at.isValid())
            wrong(key, "a time");
        return at.toUTC();
    }
    QJsonArray array(const char *key) const
    {
        const QJsonValue value = _object.value(QLatin1String(key));
        if (!value.isArray())
            wrong(key, "a list");
        return value.toArray();
    }
    QJsonObject object(const char *key) const
    {
        const QJsonValue value = _object.value(QLatin1String(key));
        if (!value.isObject())
            wrong(key, "an object");
        return value.toObject();
    }
    QString where(const char *key) const { return _where.isEmpty() ? QLatin1String(key) : _where + QLatin1Char('.') + QLatin1String(key); }
    void wrong(const char *key, const char *kind) const
    {
        if (_problem->isEmpty())
            *_problem = QStringLiteral("%1 is not %2").arg(where(key), QLatin1String(kind));
    }

private:
    QJsonObject _object;
    QString _where;
    QString *_problem;
};

ScriptReport read_script(const QJsonObject &object, const QString &where, QString *problem)
{
    const Reader in(object, where, problem);
    ScriptReport script;
    script.file = in.text("file");
    script.result_file = in.text("result_path");
    const std::optional<Verdict> verdict = verdict_from_word(in.text("verdict"));
    if (!verdict)
        in.wrong("verdict", "a verdict");
    script.verdict = verdict.value_or(Verdict::Error);
    script.exit_status = in.status("exit_status");
    script.started = in.time("started");
    script.ended = in.time("ended");
    script.seconds = in.number("seconds");
    script.output_bytes = in.whole("output_bytes", 0, qint64(1) << 53);
    script.resumes = int(in.whole("resumes", 0, 1 << 30));
    script.fail_line = in.text("fail_line");
    script.reason = in.text("reason");
    for (const QJsonValue &line : in.array("last_lines")) {
        if (!line.isString())
            in.wrong("last_lines", "a list of texts");
        script.last_lines << line.toString();
    }
    if (object.value(QLatin1String("sha256")).isString())
        script.sha256 = in.text("sha256");
    const auto span = [&](const char *key) {
        FileSpan read;
        if (!object.value(QLatin1String(key)).isObject())
            return read;
        const Reader part(in.object(key), in.where(key), problem);
        read.path = part.text("path");
        read.offset = part.whole("offset", 0, qint64(1) << 53);
        read.size = part.whole("size", -1, qint64(1) << 53);
        read.sha256 = part.text("sha256");
        return read;
    };
    script.output = span("output");
    script.record = span("record");
    return script;
}

} // namespace

QByteArray RunJournal::toJson() const
{
    QJsonArray scripts;
    for (const ScriptReport &script : judged)
        scripts.append(script_object(script));
    QJsonObject fields;
    for (auto it = form.constBegin(); it != form.constEnd(); ++it)
        fields.insert(it.key(), it.value());
    const QJsonObject top{
        {QStringLiteral("form"), fields},
        {QStringLiteral("format"), kFormat},
        {QStringLiteral("host"), host},
        {QStringLiteral("port"), port},
        {QStringLiteral("user"), user},
        {QStringLiteral("product"), product},
        {QStringLiteral("local_folder"), local_folder},
        {QStringLiteral("upload_folder"), upload_dir},
        {QStringLiteral("download_folder"), download_dir},
        {QStringLiteral("result_folder"), result_folder},
        {QStringLiteral("started"), time_value(started)},
        {QStringLiteral("count"), count},
        {QStringLiteral("phase"), QLatin1String(phase_word(phase))},
        {QStringLiteral("judged"), scripts},
        {QStringLiteral("list_ended"), list_ended},
        {QStringLiteral("current"), current},
        {QStringLiteral("current_file"), current_file},
        {QStringLiteral("current_started"), time_value(current_started)},
        {QStringLiteral("place"),
         QJsonObject{
             {QStringLiteral("remote"), place.remote},
             {QStringLiteral("token"), QString::fromLatin1(place.token)},
             {QStringLiteral("folder"), place.folder},
             {QStringLiteral("pid"), double(place.pid)},
             {QStringLiteral("follower_pid"), double(place.follower_pid)},
         }},
        {QStringLiteral("upload_temporary"), upload_temporary},
        {QStringLiteral("collected"),
         QJsonObject{
             {QStringLiteral("remote"), collected.remote},
             {QStringLiteral("token"), QString::fromLatin1(collected.token)},
             {QStringLiteral("folder"), collected.folder},
             {QStringLiteral("pid"), double(collected.pid)},
             {QStringLiteral("follower_pid"), double(collected.follower_pid)},
         }},
        {QStringLiteral("result_size_before"), double(result_size_before)},
        {QStringLiteral("seconds"), seconds},
        {QStringLiteral("downloads_failed"), downloads_failed},
    };
    return QJsonDocument(top).toJson(QJsonDocument::Indented);
}

std::optional<RunJournal> RunJournal::fromJson(const QByteArray &bytes, QString *problem)
{
    problem->clear();
    QJsonParseError parsed;
    const QJsonDocument document = QJsonDocument::fromJson(bytes, &parsed);
    if (parsed.error != QJsonParseError::NoError) {
        *problem = QStringLiteral("it is not JSON: %1 at byte %2").arg(parsed.errorString()).arg(parsed.offset);
        return std::nullopt;
    }
    if (!document.isObject()) {
        *problem = QStringLiteral("it is not a JSON object");
        return std::nullopt;
    }
    const Reader in(document.object(), QString(), problem);
    const qint64 format = in.whole("format", 0, 1 << 30);
    if (problem->isEmpty() && format != kFormat) {
        *problem = QStringLiteral("it is of format %1; this program reads format %2").arg(format).arg(kFormat);
        return std::nullopt;
    }
    RunJournal journal;
    journal.host = in.text("host");
    journal.port = int(in.whole("port", 0, 65535));
    journal.user = in.text("user");
    journal.product = in.text("product");
    journal.local_folder = in.text("local_folder");
    journal.upload_dir = in.text("upload_folder");
    journal.download_dir = in.text("download_folder");
    journal.result_folder = in.text("result_folder");
    journal.started = in.time("started");
    journal.count = int(in.whole("count", 0, 1 << 20));
    const QJsonObject fields = in.object("form");
    for (auto it = fields.constBegin(); it != fields.constEnd(); ++it) {
        if (!it.value().isString()) {
            in.wrong("form", "an object of texts");
            break;
        }
        journal.form.insert(it.key(), it.value().toString());
    }
    const QString phase = in.text("phase");
    if (phase == QLatin1String("scripts"))
        journal.phase = Phase::Scripts;
    else if (phase == QLatin1String("downloads"))
        journal.phase = Phase::Downloads;
    else if (phase == QLatin1String("done"))
        journal.phase = Phase::Done;
    else
        in.wrong("phase", "\"scripts\", \"downloads\" or \"done\"");
    const QJsonArray scripts = in.array("judged");
    for (int i = 0; i < scripts.size(); ++i) {
        const QString where = QStringLiteral("judged[%1]").arg(i);
        if (!scripts.at(i).isObject()) {
            if (problem->isEmpty())
                *problem = QStringLiteral("%1 is not an object").arg(where);
            break;
        }
        journal.judged << read_script(scripts.at(i).toObject(), where, problem);
    }
    journal.list_ended = in.yes("list_ended");
    journal.current = int(in.whole("current", 0, journal.count));
    journal.current_file = in.text("current_file");
    journal.current_started = in.time("current_started");
    const Reader place(in.object("place"), QStringLiteral("place"), problem);
    journal.place.remote = place.text("remote");
    journal.place.token = place.text("token").toLatin1();
    journal.place.folder = place.text("folder");
    journal.place.pid = place.whole("pid", 0, qint64(1) << 40);
    journal.place.follower_pid = place.whole("follower_pid", 0, qint64(1) << 40);
    journal.upload_temporary = in.text("upload_temporary");
    const Reader collected(in.object("collected"), QStringLiteral("collected"), problem);
    journal.collected.remote = collected.text("remote");
    journal.collected.token = collected.text("token").toLatin1();
    journal.collected.folder = collected.text("folder");
    journal.collected.pid = collected.whole("pid", 0, qint64(1) << 40);
    journal.collected.follower_pid = collected.whole("follower_pid", 0, qint64(1) << 40);
    journal.result_size_before = in.whole("result_size_before", -1, qint64(1) << 53);
    journal.seconds = in.number("seconds");
    journal.downloads_failed = int(in.whole("downloads_failed", 0, 1 << 20));
    if (problem->isEmpty() && journal.judged.size() > journal.count)
        *problem = QStringLiteral("judged holds more scripts than count");
    if (problem->isEmpty() && journal.current != 0 && journal.current != journal.judged.size() + 1)
        *problem = QStringLiteral("current is not the script after those judged");
    if (!problem->isEmpty())
        return std::nullopt;
    return journal;
}

QString write_run_journal(const RunJournal &journal, const QString &path)
{
    const QByteArray bytes = journal.toJson();
    QSaveFile file(path);
    // The last whole journal stays until this one is whole.
    if (!file.open(QIODevice::WriteOnly) || file.write(bytes) != bytes.size() || !file.commit())
        return QStringLiteral("%1: %2").arg(QDir::toNativeSeparators(path), file.errorString());
    return QString();
}

std::optional<RunJournal> read_run_journal(const QString &path, QString *error)
{
    const QString name = QDir::toNativeSeparators(path);
    const FileContent content = read_regular_file(path, RunJournal::kMostBytes, Links::Refused);
    switch (content.problem) {
    case FileContent::Problem::None:
        break;
    case FileContent::Problem::Missing:
    case FileContent::Problem::Unreadable:
        *error = QStringLiteral("The run journal %1 cannot be read: %2").arg(name, content.why);
        return std::nullopt;
    case FileContent::Problem::NotRegular:
    case FileContent::Problem::Link:
        *error = QStringLiteral("The run journal %1 is not a regular file; it is not read").arg(name);
        return std::nullopt;
    case FileContent::Problem::TooLarge:
        *error = QStringLiteral("The run journal %1 is too large to be one (%2)").arg(name, describe_size(content.size));
        return std::nullopt;
    }
    QString problem;
    std::optional<RunJournal> journal = RunJournal::fromJson(content.bytes, &problem);
    if (!journal)
        *error = QStringLiteral("The run journal %1 is damaged: %2").arg(name, problem);
    return journal;
}

DeviceReport device_report_of(const RunJournal &journal)
{
    DeviceReport device;
    device.host = journal.host;
    device.reached = true;
    device.started = journal.started;
    device.seconds = journal.seconds;
    device.scripts = journal.judged;
    device.downloads_failed = journal.downloads_failed;
    return device;
}

QString restore_result_file(const QString &path, qint64 size)
{
    if (path.isEmpty())
        return QString();
    const QFileInfo info(path);
    if (info.isSymLink())
        return QStringLiteral("%1 is a link; it is left as it is").arg(QDir::toNativeSeparators(path));
    if (size < 0) {
        QFile file(path);
        if (info.exists() && !file.remove())
            return QStringLiteral("%1: %2").arg(QDir::toNativeSeparators(path), file.errorString());
        return QString();
    }
    if (!info.exists() || info.size() <= size)
        return QString();
    QFile file(path);
    if (!file.resize(size))
        return QStringLiteral("%1: %2").arg(QDir::toNativeSeparators(path), file.errorString());
    return QString();
}

RunJournalKeeper::RunJournalKeeper(QString path, RunJournal journal) : _path(std::move(path)), _journal(std::move(journal))
{
}

RunJournal RunJournalKeeper::journal() const
{
    std::lock_guard<std::mutex> hold(_lock);
    return _journal;
}

QString RunJournalKeeper::problem() const
{
    std::lock_guard<std::mutex> hold(_lock);
    return _problem;
}

void RunJournalKeeper::write()
{
    _problem = write_run_journal(_journal, _path);
}

void RunJournalKeeper::starting(int position, const QString &file, const QString &resultPath)
{
    std::lock_guard<std::mutex> hold(_lock);
    if (!_journal.started.isValid())
        _journal.started = QDateTime::currentDateTimeUtc();
    _journal.phase = RunJournal::Phase::Scripts;
    _journal.current = position;
    _journal.current_file = file;
    _journal.current_started = QDateTime::currentDateTimeUtc();
    _journal.place = RunPlace();
    _journal.upload_temporary.clear();
    const QFileInfo result(resultPath);
    _journal.result_size_before = !resultPath.isEmpty() && result.exists() ? result.size() : -1;
    write();
}

void RunJournalKeeper::uploading(const QString &temporary)
{
    std::lock_guard<std::mutex> hold(_lock);
    _journal.upload_temporary = temporary;
    write();
}

void RunJournalKeeper::placed(const RunPlace &place)
{
    std::lock_guard<std::mutex> hold(_lock);
    _journal.place = place;
    write();
}

void RunJournalKeeper::judged(const ScriptReport &report, bool endsList)
{
    std::lock_guard<std::mutex> hold(_lock);
    _journal.judged << report;
    _journal.list_ended = endsList;
    _journal.collected = _journal.place;
    _journal.current = 0;
    _journal.current_file.clear();
    _journal.current_started = QDateTime();
    _journal.place = RunPlace();
    _journal.upload_temporary.clear();
    _journal.result_size_before = -1;
    write();
}

void RunJournalKeeper::collected()
{
    std::lock_guard<std::mutex> hold(_lock);
    if (_journal.collected.folder.isEmpty())
        return;
    _journal.collected = RunPlace();
    write();
}

void RunJournalKeeper::downloading()
{
    std::lock_guard<std::mutex> hold(_lock);
    _journal.phase = RunJournal::Phase::Downloads;
    write();
}

void RunJournalKeeper::done(double seconds, int downloadsFailed)
{
    std::lock_guard<std::mutex> hold(_lock);
    _journal.phase = RunJournal::Phase::Done;
    _journal.seconds = seconds;
    _journal.downloads_failed = downloadsFailed;
    write();
}

void RunJournalKeeper::remove()
{
    std::lock_guard<std::mutex> hold(_lock);
    QFile::remove(_path);
}
