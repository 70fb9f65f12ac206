#include "report/ReportJunit.h"

#include "report/ReportText.h"

#include <QXmlStreamWriter>

namespace {

struct SuiteCounts
{
    int tests = 0;
    int failures = 0;
    int errors = 0;
    int skipped = 0;

    void add(const SuiteCounts &other)
    {
        tests += other.tests;
        failures += other.failures;
        errors += other.errors;
        skipped += other.skipped;
    }
};

SuiteCounts suite_counts(const DeviceReport &device)
{
    const VerdictCounts verdicts = verdict_counts(device);
    SuiteCounts counts;
    counts.tests = int(device.scripts.size()) + (device.reached ? 0 : 1);
    counts.failures = count_of(verdicts, Verdict::Fail);
    counts.errors = count_of(verdicts, Verdict::Error) + count_of(verdicts, Verdict::TimedOut) + (device.reached ? 0 : 1);
    counts.skipped = count_of(verdicts, Verdict::Stopped) + count_of(verdicts, Verdict::NotRun);
    return counts;
}

QString seconds_text(double seconds)
{
    return QString::number(written_seconds(seconds), 'f', 3);
}

// Qt's writer drops the characters XML forbids without a trace and stops at
// a lone surrogate: every text from the device or the configuration passes
// markup_safe() first, which shows them.
void attribute(QXmlStreamWriter &xml, const char *name, const QString &value)
{
    xml.writeAttribute(QLatin1String(name), markup_safe(value));
}

void counts_attributes(QXmlStreamWriter &xml, const SuiteCounts &counts, double seconds, const QDateTime &started)
{
    attribute(xml, "tests", QString::number(counts.tests));
    attribute(xml, "failures", QString::number(counts.failures));
    attribute(xml, "errors", QString::number(counts.errors));
    attribute(xml, "skipped", QString::number(counts.skipped));
    attribute(xml, "time", seconds_text(seconds));
    if (started.isValid())
        attribute(xml, "timestamp", started.toUTC().toString(Qt::ISODate));
}

// The one line a tool shows for a script that did not pass.
QString message(const ScriptReport &script)
{
    if (!script.reason.isEmpty())
        return script.reason;
    switch (script.verdict) {
    case Verdict::Fail:
        if (script.exit_status && *script.exit_status != 0)
            return QStringLiteral("exit status %1").arg(*script.exit_status);
        if (!script.fail_line.isEmpty())
            return QStringLiteral("fail pattern matched: %1").arg(script.fail_line);
        return QStringLiteral("pass pattern not seen");
    default:
        return verdict_word(script.verdict);
    }
}

QString details(const ScriptReport &script)
{
    QStringList lines;
    if (script.exit_status)
        lines << QStringLiteral("exit status: %1").arg(*script.exit_status);
    if (!script.fail_line.isEmpty())
        lines << QStringLiteral("fail line: %1").arg(script.fail_line);
    if (!script.reason.isEmpty())
        lines << QStringLiteral("reason: %1").arg(script.reason);
    lines << QStringLiteral("output: %1 bytes, link resumed %2 times").arg(script.output_bytes).arg(script.resumes);
    return lines.join(QLatin1Char('\n'));
}

void write_outcome(QXmlStreamWriter &xml, const ScriptReport &script)
{
    const char *element = nullptr;
    switch (script.verdict) {
    case Verdict::Pass:
    case Verdict::Marginal: return;
    case Verdict::Fail: element = "failure"; break;
    case Verdict::Error:
    case Verdict::TimedOut: element = "error"; break;
    case Verdict::Stopped:
    case Verdict::NotRun: element = "skipped"; break;
    }
    xml.writeStartElement(QLatin1String(element));
    attribute(xml, "message", message(script));
    if (script.verdict != Verdict::Stopped && script.verdict != Verdict::NotRun) {
        attribute(xml, "type", verdict_word(script.verdict));
        xml.writeCharacters(markup_safe(details(script)));
    }
    xml.writeEndElement();
}

// Each measurement as a property: its value with its unit, and, when it has
// a limit, the limit and how the value stood against it.
void write_measurements(QXmlStreamWriter &xml, const QList<MeasurementReport> &measurements)
{
    if (measurements.isEmpty())
        return;
    xml.writeStartElement(QStringLiteral("properties"));
    const auto property = [&xml](const QString &name, const QString &value) {
        xml.writeEmptyElement(QStringLiteral("property"));
        attribute(xml, "name", name);
        attribute(xml, "value", value);
    };
    for (const MeasurementReport &m : measurements) {
        property(m.name, m.unit.isEmpty() ? m.value : QStringLiteral("%1 %2").arg(m.value, m.unit));
        if (m.limits.isEmpty())
            continue;
        property(m.name + QStringLiteral(".limits"), m.limits);
        property(m.name + QStringLiteral(".result"), judgement_word(m.judgement));
    }
    xml.writeEndElement();
}

void write_testcase(QXmlStreamWriter &xml, const QString &host, const ScriptReport &script)
{
    xml.writeStartElement(QStringLiteral("testcase"));
    attribute(xml, "name", script.file);
    attribute(xml, "classname", host);
    attribute(xml, "time", seconds_text(script.seconds));
    write_measurements(xml, script.measurements);
    write_outcome(xml, script);
    if (!script.last_lines.isEmpty())
        xml.writeTextElement(QStringLiteral("system-out"), markup_safe(script.last_lines.join(QLatin1Char('\n'))));
    xml.writeEndElement();
}

void write_unreached(QXmlStreamWriter &xml, const DeviceReport &device)
{
    xml.writeStartElement(QStringLiteral("testcase"));
    attribute(xml, "name", QStringLiteral("login"));
    attribute(xml, "classname", device.host);
    attribute(xml, "time", seconds_text(device.seconds));
    xml.writeStartElement(QStringLiteral("error"));
    attribute(xml, "message", device.error.isEmpty() ? QStringLiteral("not reached") : device.error);
    attribute(xml, "type", QStringLiteral("not reached"));
    xml.writeEndElement();
    xml.writeEndElement();
}

void write_properties(QXmlStreamWriter &xml, const RunReport &report)
{
    const QList<QPair<const char *, QString>> known = {
        {"serial_number", report.serial_number}, {"model", report.model},     {"customer", report.customer},
        {"region", report.region},               {"testers", report.testers}, {"email", report.email},
        {"product", report.product},             {"remarks", report.remarks}, {"version", report.version},
        {"machine", report.machine},             {"deployment_ini_sha256", report.seal},
    };
    bool any = false;
    for (const auto &property : known) {
        if (property.second.isEmpty())
            continue;
        if (!any)
            xml.writeStartElement(QStringLiteral("properties"));
        any = true;
        xml.writeEmptyElement(QStringLiteral("property"));
        attribute(xml, "name", QLatin1String(property.first));
        attribute(xml, "value", property.second);
    }
    if (any)
        xml.writeEndElement();
}

} // namespace

QByteArray run_report_junit(const RunReport &report)
{
    QByteArray out;
    QXmlStreamWriter xml(&out);
    xml.setAutoFormatting(true);
    xml.writeStartDocument();
    xml.writeStartElement(QStringLiteral("testsuites"));
    SuiteCounts all;
    for (const DeviceReport &device : report.devices)
        all.add(suite_counts(device));
    attribute(xml, "name", report.name);
    counts_attributes(xml, all, report.seconds, report.started);
    for (const DeviceReport &device : report.devices) {
        xml.writeStartElement(QStringLiteral("testsuite"));
        attribute(xml, "name", device.host);
        const QDateTime started = device.started.isValid() ? device.started : report.started;
        counts_attributes(xml, suite_counts(device), device.seconds, started);
        attribute(xml, "hostname", device.host);
        write_properties(xml, report);
        if (!device.reached)
            write_unreached(xml, device);
        for (const ScriptReport &script : device.scripts)
            write_testcase(xml, device.host, script);
        xml.writeEndElement();
    }
    xml.writeEndElement();
    xml.writeEndDocument();
    return out;
}
