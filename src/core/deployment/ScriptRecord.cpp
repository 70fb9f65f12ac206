#include "deployment/ScriptRecord.h"

#include <QJsonArray>
#include <QJsonObject>

QList<ScriptRecord> script_records(const QJsonArray &execute)
{
    QList<ScriptRecord> records;
    for (const QJsonValue &value : execute) {
        const QJsonObject record = value.toObject();
        ScriptRecord script;
        script.file = record.value(QStringLiteral("file")).toString();
        script.args = record.value(QStringLiteral("args")).toString();
        script.result_file = record.value(QStringLiteral("result_file")).toString();
        script.fail_pattern = record.value(QStringLiteral("fail_pattern")).toString();
        script.pass_pattern = record.value(QStringLiteral("pass_pattern")).toString();
        // The configuration's checks let only whole seconds from 0 through.
        script.timeout_s = record.value(QStringLiteral("timeout")).toInt();
        script.silence_timeout_s = record.value(QStringLiteral("silence_timeout")).toInt();
        script.limits = limits_of(record.value(QStringLiteral("limits")));
        records.append(script);
    }
    return records;
}
