#include "run/ScriptRecord.h"

#include <QJsonArray>
#include <QJsonObject>

QList<ScriptRecord> script_records(const QJsonArray &execute)
{
    QList<ScriptRecord> records;
    for (const QJsonValue &value : execute) {
        const QJsonObject record = value.toObject();
        records.append({record.value(QStringLiteral("file")).toString(),
                        record.value(QStringLiteral("args")).toString(),
                        record.value(QStringLiteral("result_file")).toString()});
    }
    return records;
}
