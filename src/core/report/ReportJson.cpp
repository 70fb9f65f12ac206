#include "report/ReportJson.h"

#include "report/RackSpread.h"
#include "report/ReasonText.h"
#include "report/ReportText.h"
#include "report/RunOutcome.h"

#include <QDir>
#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonObject>

namespace {

// Lone surrogates would go out as "\ud800", which many readers refuse.
QJsonValue text(const QString &value)
{
    return well_formed(value);
}

QJsonValue time(const QDateTime &value)
{
    return value.isValid() ? QJsonValue(utc_text(value)) : QJsonValue(QJsonValue::Null);
}

QJsonObject counts(const VerdictCounts &counted)
{
    QJsonObject out;
    for (const Verdict verdict : kVerdictsInOrder)
        out.insert(verdict_word(verdict), count_of(counted, verdict));
    return out;
}

QJsonArray measurements_json(const QList<MeasurementReport> &measurements)
{
    QJsonArray out;
    for (const MeasurementReport &m : measurements) {
        QJsonObject one{
            {QStringLiteral("name"), text(m.name)},
            {QStringLiteral("value"), text(m.value)},
            {QStringLiteral("unit"), text(m.unit)},
            {QStringLiteral("limits"), text(m.limits)},
            {QStringLiteral("result"), judgement_word(m.judgement)},
            {QStringLiteral("broken"), text(m.broken)},
            {QStringLiteral("bound"), text(m.bound)},
            {QStringLiteral("reason"), text(measurement_reason(m, Language::English))},
            {QStringLiteral("printed"), m.printed},
            {QStringLiteral("earlier"), text(m.earlier)},
        };
        // As a number too, when it is one: a reader sorts and compares without parsing.
        if (const std::optional<double> number = measured_number(m.value))
            one.insert(QStringLiteral("number"), *number);
        out.append(one);
    }
    return out;
}

// Where a file of the run is, for a reader of the report folder.
QString where(const QString &path, const QString &reportFolder)
{
    if (path.isEmpty() || reportFolder.isEmpty())
        return QDir::fromNativeSeparators(path);
    const QString relative = QDir(reportFolder).relativeFilePath(path);
    return relative.startsWith(QLatin1String("../")) || QDir::isAbsolutePath(relative) ? QDir::fromNativeSeparators(path)
                                                                                        : relative;
}

QJsonValue span_json(const FileSpan &span, const QString &reportFolder)
{
    if (span.isEmpty())
        return QJsonValue(QJsonValue::Null);
    return QJsonObject{
        {QStringLiteral("path"), text(where(span.path, reportFolder))},
        {QStringLiteral("offset"), double(span.offset)},
        {QStringLiteral("size"), double(span.size)},
        {QStringLiteral("sha256"), span.sha256},
    };
}

QJsonObject script_json(const ScriptReport &script, const QString &reportFolder)
{
    QJsonArray lines;
    for (const QString &line : script.last_lines)
        lines.append(text(line));
    return QJsonObject{
        {QStringLiteral("file"), text(script.file)},
        {QStringLiteral("result_file"), text(script.result_file)},
        {QStringLiteral("verdict"), verdict_word(script.verdict)},
        {QStringLiteral("exit_status"),
         script.exit_status ? QJsonValue(*script.exit_status) : QJsonValue(QJsonValue::Null)},
        {QStringLiteral("started"), time(script.started)},
        {QStringLiteral("ended"), time(script.ended)},
        {QStringLiteral("seconds"), written_seconds(script.seconds)},
        {QStringLiteral("output_bytes"), double(script.output_bytes)},
        {QStringLiteral("resumes"), script.resumes},
        {QStringLiteral("fail_line"), text(script.fail_line)},
        {QStringLiteral("reason"), text(script.reason)},
        {QStringLiteral("reason_zh"), text(reason_text(script.reason, Language::Chinese))},
        {QStringLiteral("last_lines"), lines},
        {QStringLiteral("measurements"), measurements_json(script.measurements)},
        {QStringLiteral("measurements_dropped"), script.measurements_dropped},
        {QStringLiteral("sha256"), script.sha256},
        {QStringLiteral("output"), span_json(script.output, reportFolder)},
        {QStringLiteral("record"), span_json(script.record, reportFolder)},
    };
}

QJsonObject identity_json(const DeviceIdentity &identity)
{
    return QJsonObject{
        {QStringLiteral("hostname"), text(identity.hostname)},
        {QStringLiteral("kernel"), text(identity.kernel)},
        {QStringLiteral("product_name"), text(identity.product_name)},
        {QStringLiteral("serial_number"), text(identity.serial_number)},
        {QStringLiteral("firmware"), text(identity.firmware)},
        {QStringLiteral("machine_id"), text(identity.machine_id)},
        {QStringLiteral("error"), text(identity.error)},
    };
}

QJsonArray downloads_json(const QList<DownloadReport> &downloads, const QString &reportFolder)
{
    QJsonArray out;
    for (const DownloadReport &download : downloads)
        out.append(QJsonObject{
            {QStringLiteral("name"), text(download.name)},
            {QStringLiteral("copy"), text(where(download.copy, reportFolder))},
            {QStringLiteral("run_copy"), span_json(download.run_copy, reportFolder)},
            {QStringLiteral("reason"), text(download.reason)},
            {QStringLiteral("reason_zh"), text(reason_text(download.reason, Language::Chinese))},
        });
    return out;
}

QJsonObject device_json(const RunReport &report, const DeviceReport &device, const QString &reportFolder)
{
    QJsonArray scripts;
    for (const ScriptReport &script : device.scripts)
        scripts.append(script_json(script, reportFolder));
    return QJsonObject{
        {QStringLiteral("host"), text(device.host)},
        {QStringLiteral("reached"), device.reached},
        {QStringLiteral("error"), text(device.error)},
        {QStringLiteral("error_zh"), text(reason_text(device.error, Language::Chinese))},
        {QStringLiteral("host_key"), text(device.host_key)},
        {QStringLiteral("identity"), identity_json(device.identity)},
        {QStringLiteral("serial_mismatch"), !serial_mismatch(report, device).isEmpty()},
        {QStringLiteral("downloads"), downloads_json(device.downloads, reportFolder)},
        {QStringLiteral("started"), time(device.started)},
        {QStringLiteral("seconds"), written_seconds(device.seconds)},
        {QStringLiteral("counts"), counts(verdict_counts(device))},
        {QStringLiteral("scripts"), scripts},
    };
}

// Derived from the devices' measurements, for a reader that compares racks;
// not read back.
QJsonArray rack_json(const QList<DeviceReport> &devices)
{
    QJsonArray out;
    for (const RackSpread &spread : rack_spread(devices)) {
        QJsonArray far;
        for (const RackSpread::Far &one : spread.far)
            far.append(QJsonObject{{QStringLiteral("host"), text(one.host)}, {QStringLiteral("value"), one.value}});
        out.append(QJsonObject{
            {QStringLiteral("file"), text(spread.file)},
            {QStringLiteral("name"), text(spread.name)},
            {QStringLiteral("unit"), text(spread.unit)},
            {QStringLiteral("count"), spread.count},
            {QStringLiteral("min"), spread.min},
            {QStringLiteral("median"), spread.median},
            {QStringLiteral("max"), spread.max},
            {QStringLiteral("spread"), spread.spread},
            {QStringLiteral("far"), far},
        });
    }
    return out;
}

} // namespace

QByteArray run_report_json(const RunReport &report, const QString &reportFolder)
{
    QJsonArray devices;
    for (const DeviceReport &device : report.devices)
        devices.append(device_json(report, device, reportFolder));
    QJsonArray files;
    for (const RunFile &file : run_files(report)) {
        QJsonObject entry = span_json(file.span, reportFolder).toObject();
        entry.insert(QStringLiteral("kind"), file.kind);
        entry.insert(QStringLiteral("host"), text(file.host));
        files.append(entry);
    }
    const QJsonObject top{
        {QStringLiteral("schema"), RunReport::kSchema},
        {QStringLiteral("name"), text(report.name)},
        {QStringLiteral("language"), report.language == Language::English ? QStringLiteral("en") : QStringLiteral("zh")},
        {QStringLiteral("started"), time(report.started)},
        {QStringLiteral("seconds"), written_seconds(report.seconds)},
        {QStringLiteral("serial_number"), text(report.serial_number)},
        {QStringLiteral("model"), text(report.model)},
        {QStringLiteral("customer"), text(report.customer)},
        {QStringLiteral("region"), text(report.region)},
        {QStringLiteral("testers"), text(report.testers)},
        {QStringLiteral("email"), text(report.email)},
        {QStringLiteral("counts"), counts(verdict_counts(report))},
        {QStringLiteral("devices"), devices},
        {QStringLiteral("rack"), rack_json(report.devices)},
        {QStringLiteral("product"), text(report.product)},
        {QStringLiteral("remarks"), text(report.remarks)},
        {QStringLiteral("port"), text(report.port)},
        {QStringLiteral("user"), text(report.user)},
        {QStringLiteral("ended"), time(report.ended)},
        {QStringLiteral("version"), text(report.version)},
        {QStringLiteral("machine"), text(report.machine)},
        {QStringLiteral("seal"), report.seal},
        {QStringLiteral("run_folder"), text(where(report.run_folder, reportFolder))},
        {QStringLiteral("verdict"), run_verdict_word(report)},
        {QStringLiteral("files"), files},
    };
    return QJsonDocument(top).toJson(QJsonDocument::Indented);
}
