#include "report/ReportJson.h"

#include "deployment/RegularFile.h"

#include <QDir>
#include <QFileInfo>
#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonObject>

#include <cmath>
#include <limits>
#include <utility>

namespace {

// Far more than a rack of devices with hundreds of scripts and their last
// lines needs; a larger file is not one of ours.
constexpr qint64 kMostReportBytes = 64LL * 1024 * 1024;
// Past the names a script's output keeps, and its limited ones: a longer list is not ours.
constexpr int kMostReadMeasurements = 4096;

// Takes the members of one object, remembering the first that is of the
// wrong kind, by its place in the file ("devices[1].scripts[0].verdict").
class Members
{
public:
    Members(const QJsonObject &object, QString where, QString *problem)
        : _object(object), _where(std::move(where)), _problem(problem)
    {
    }

    QString text(const char *key, bool required = false) const
    {
        const QJsonValue value = member(key, required);
        if (value.isString())
            return value.toString();
        if (!value.isUndefined() && !value.isNull())
            wrong(key, "a text");
        return QString();
    }
    double number(const char *key) const
    {
        const QJsonValue value = member(key, false);
        if (!value.isDouble() && !value.isUndefined())
            wrong(key, "a number");
        return value.toDouble();
    }
    int whole(const char *key) const
    {
        const double value = number(key);
        if (!(value >= std::numeric_limits<int>::min() && value <= std::numeric_limits<int>::max())
            || value != std::floor(value)) {
            wrong(key, "a whole number");
            return 0;
        }
        return int(value);
    }
    bool yes(const char *key) const
    {
        const QJsonValue value = member(key, false);
        if (!value.isBool() && !value.isUndefined())
            wrong(key, "true or false");
        return value.toBool();
    }
    QDateTime time(const char *key) const
    {
        const QString spelt = text(key);
        if (spelt.isEmpty())
            return QDateTime();
        const QDateTime time = QDateTime::fromString(spelt, Qt::ISODateWithMs);
        if (!time.isValid())
            wrong(key, "a time");
        return time.toUTC();
    }
    std::optional<int> exit_status(const char *key) const
    {
        const QJsonValue value = member(key, false);
        if (value.isUndefined() || value.isNull())
            return std::nullopt;
        return whole(key);
    }
    QJsonArray list(const char *key, bool required = false) const
    {
        const QJsonValue value = member(key, required);
        if (!value.isArray() && !value.isUndefined())
            wrong(key, "a list");
        return value.toArray();
    }
    QString place(const char *key, int index = -1) const
    {
        QString place = _where.isEmpty() ? QString::fromLatin1(key) : _where + QLatin1Char('.') + QLatin1String(key);
        return index < 0 ? place : place + QStringLiteral("[%1]").arg(index);
    }
    void problem(const char *key, const QString &what) const
    {
        if (_problem->isEmpty())
            *_problem = QStringLiteral("%1 %2").arg(place(key), what);
    }

    QString *problemText() const { return _problem; }
    QJsonValue value(const char *key) const { return _object.value(QLatin1String(key)); }

private:
    QJsonValue member(const char *key, bool required) const
    {
        const QJsonValue value = _object.value(QLatin1String(key));
        if (required && value.isUndefined())
            problem(key, QStringLiteral("is missing"));
        return value;
    }
    void wrong(const char *key, const char *kind) const
    {
        problem(key, QStringLiteral("is not %1").arg(QLatin1String(kind)));
    }

    QJsonObject _object;
    QString _where;
    QString *_problem;
};

QStringList texts(const Members &members, const char *key)
{
    QStringList out;
    const QJsonArray list = members.list(key);
    for (int i = 0; i < list.size(); ++i) {
        if (!list.at(i).isString())
            members.problem(key, QStringLiteral("holds something other than texts"));
        out << list.at(i).toString();
    }
    return out;
}

QList<QJsonObject> objects(const Members &members, const char *key, bool required = true)
{
    QList<QJsonObject> out;
    const QJsonArray list = members.list(key, required);
    for (int i = 0; i < list.size(); ++i) {
        if (!list.at(i).isObject())
            members.problem(key, QStringLiteral("holds something other than objects"));
        out << list.at(i).toObject();
    }
    return out;
}

// A path of the run's files as written: relative to the report's folder
// where it lay within it.
QString local_path(const QString &written, const QString &folder)
{
    if (written.isEmpty() || folder.isEmpty() || QDir::isAbsolutePath(written))
        return written;
    return QDir::cleanPath(QDir(folder).filePath(written));
}

FileSpan read_span(const Members &in, const char *key, const QString &folder, QString *problem)
{
    const QJsonValue value = in.value(key);
    if (value.isUndefined() || value.isNull())
        return FileSpan();
    if (!value.isObject()) {
        in.problem(key, QStringLiteral("is not an object"));
        return FileSpan();
    }
    const Members span(value.toObject(), in.place(key), problem);
    return FileSpan{local_path(span.text("path", true), folder), qint64(span.number("offset")), qint64(span.number("size")),
                    span.text("sha256")};
}

ScriptReport read_script(const Members &in, const QString &folder, QString *problem)
{
    ScriptReport script;
    script.file = in.text("file", true);
    script.result_file = in.text("result_file");
    const QString word = in.text("verdict", true);
    if (const std::optional<Verdict> verdict = verdict_from_word(word))
        script.verdict = *verdict;
    else
        in.problem("verdict", QStringLiteral("\"%1\" is no verdict").arg(word.left(40)));
    script.exit_status = in.exit_status("exit_status");
    script.started = in.time("started");
    script.ended = in.time("ended");
    script.seconds = in.number("seconds");
    script.output_bytes = qint64(in.number("output_bytes"));
    script.resumes = in.whole("resumes");
    script.fail_line = in.text("fail_line");
    script.reason = in.text("reason");
    script.last_lines = texts(in, "last_lines");
    // Reports written before measurements were read have none.
    const QList<QJsonObject> measurements = objects(in, "measurements", false);
    for (int i = 0; i < measurements.size() && i < kMostReadMeasurements; ++i) {
        const Members m(measurements.at(i), in.place("measurements", i), in.problemText());
        MeasurementReport read;
        read.name = m.text("name", true);
        read.value = m.text("value");
        read.unit = m.text("unit");
        read.limits = m.text("limits");
        read.judgement = judgement_from_word(m.text("result"));
        read.broken = m.text("broken");
        read.bound = m.text("bound");
        read.printed = m.whole("printed");
        read.earlier = m.text("earlier");
        script.measurements << read;
    }
    script.measurements_dropped = in.whole("measurements_dropped");
    script.sha256 = in.text("sha256");
    script.output = read_span(in, "output", folder, problem);
    script.record = read_span(in, "record", folder, problem);
    return script;
}

DeviceReport read_device(const Members &in, const QString &where, const QString &folder, QString *problem)
{
    DeviceReport device;
    device.host = in.text("host", true);
    device.reached = in.yes("reached");
    device.error = in.text("error");
    device.host_key = in.text("host_key");
    const QJsonValue identity = in.value("identity");
    if (identity.isObject()) {
        const Members told(identity.toObject(), in.place("identity"), problem);
        device.identity = DeviceIdentity{told.text("hostname"),      told.text("kernel"),   told.text("product_name"),
                                         told.text("serial_number"), told.text("firmware"), told.text("machine_id"),
                                         told.text("error")};
    }
    const QJsonArray downloads = in.list("downloads");
    for (int i = 0; i < downloads.size(); ++i) {
        const Members got(downloads.at(i).toObject(), in.place("downloads", i), problem);
        device.downloads << DownloadReport{got.text("name"), local_path(got.text("copy"), folder),
                                           read_span(got, "run_copy", folder, problem), got.text("reason")};
    }
    device.started = in.time("started");
    device.seconds = in.number("seconds");
    const QList<QJsonObject> scripts = objects(in, "scripts");
    for (int i = 0; i < scripts.size(); ++i) {
        const QString place = QStringLiteral("%1.scripts[%2]").arg(where).arg(i);
        device.scripts << read_script(Members(scripts.at(i), place, problem), folder, problem);
    }
    return device;
}

std::optional<RunReport> read_report(const QJsonObject &top, const QString &folder, QString *problem)
{
    const Members in(top, QString(), problem);
    RunReport report;
    report.name = in.text("name");
    const QString language = in.text("language");
    if (language != QLatin1String("en") && language != QLatin1String("zh") && !language.isEmpty())
        in.problem("language", QStringLiteral("is neither \"en\" nor \"zh\""));
    report.language = language == QLatin1String("zh") ? Language::Chinese : Language::English;
    report.started = in.time("started");
    report.seconds = in.number("seconds");
    report.serial_number = in.text("serial_number");
    report.model = in.text("model");
    report.customer = in.text("customer");
    report.region = in.text("region");
    report.testers = in.text("testers");
    report.email = in.text("email");
    report.product = in.text("product");
    report.remarks = in.text("remarks");
    report.port = in.text("port");
    report.user = in.text("user");
    report.ended = in.time("ended");
    report.version = in.text("version");
    report.machine = in.text("machine");
    report.seal = in.text("seal");
    report.run_folder = local_path(in.text("run_folder"), folder);
    const QList<QJsonObject> devices = objects(in, "devices");
    for (int i = 0; i < devices.size(); ++i) {
        const QString where = in.place("devices", i);
        report.devices << read_device(Members(devices.at(i), where, problem), where, folder, problem);
    }
    if (!problem->isEmpty())
        return std::nullopt;
    return report;
}

} // namespace

std::optional<RunReport> read_run_report(const QString &jsonPath, QString *error)
{
    const QString shown = QDir::toNativeSeparators(jsonPath);
    const auto fail = [&](const QString &why) -> std::optional<RunReport> {
        if (error)
            *error = QStringLiteral("%1: %2").arg(shown, why);
        return std::nullopt;
    };
    const FileContent content = read_regular_file(jsonPath, kMostReportBytes);
    switch (content.problem) {
    case FileContent::Problem::None: break;
    case FileContent::Problem::Missing: return fail(QStringLiteral("no such file"));
    case FileContent::Problem::NotRegular:
    case FileContent::Problem::Link: return fail(QStringLiteral("not a regular file"));
    case FileContent::Problem::Unreadable: return fail(QStringLiteral("cannot be read"));
    case FileContent::Problem::TooLarge:
        return fail(QStringLiteral("%1, too large for a run report (at most %2)")
                        .arg(describe_size(content.size), describe_size(kMostReportBytes)));
    }
    QJsonParseError parsed;
    const QJsonDocument document = QJsonDocument::fromJson(content.bytes, &parsed);
    if (parsed.error != QJsonParseError::NoError)
        return fail(QStringLiteral("damaged, not a run report: %1 at byte %2")
                        .arg(parsed.errorString())
                        .arg(parsed.offset));
    if (!document.isObject())
        return fail(QStringLiteral("not a run report: its top level is not an object"));
    const QJsonValue schema = document.object().value(QLatin1String("schema"));
    if (!schema.isDouble())
        return fail(QStringLiteral("not a run report: it has no schema number"));
    if (schema.toDouble() != RunReport::kSchema)
        return fail(QStringLiteral("a run report of schema %1; this program reads schema %2")
                        .arg(schema.toDouble()).arg(RunReport::kSchema));
    QString problem;
    std::optional<RunReport> report = read_report(document.object(), QFileInfo(jsonPath).absolutePath(), &problem);
    if (!report)
        return fail(QStringLiteral("damaged run report: %1").arg(problem));
    return report;
}
