#include "deployment/Job.h"

#include <QJsonArray>
#include <QJsonValue>

namespace {

QStringList texts_of(const QJsonValue &value)
{
    QStringList texts;
    for (const QJsonValue &item : value.toArray())
        texts << item.toString();
    return texts;
}

} // namespace

QStringList Job::downloads() const
{
    return download_file.isEmpty() ? QStringList() : download_file.split(QLatin1Char(','));
}

Job Job::fromConfig(const QJsonObject &top)
{
    Job job;
    const QJsonObject login = top.value(QStringLiteral("login")).toObject();
    job.host = login.value(QStringLiteral("host")).toString();
    job.port_text = config_port_text(login.value(QStringLiteral("port")));
    job.user = login.value(QStringLiteral("username")).toString();
    job.password = login.value(QStringLiteral("password")).toString();
    job.hosts = texts_of(top.value(QStringLiteral("ip_table")));
    const QJsonObject dirs = top.value(QStringLiteral("dir_config")).toObject();
    job.upload_dir = dirs.value(QStringLiteral("upload_dir")).toString(QStringLiteral("/tmp/"));
    job.download_dir = dirs.value(QStringLiteral("download_dir")).toString();
    job.download_file = dirs.value(QStringLiteral("download_file")).toString();
    job.scripts = script_records(top.value(QStringLiteral("execute")).toArray());
    job.start = texts_of(top.value(QStringLiteral("start")));
    job.finish = texts_of(top.value(QStringLiteral("finish")));
    job.models = texts_of(top.value(QStringLiteral("model")));
    return job;
}

std::optional<int> port_number(const QString &text)
{
    bool isNumber = false;
    const int port = text.trimmed().toInt(&isNumber, 10);
    if (!isNumber || port < 1 || port > 65535)
        return std::nullopt;
    return port;
}

QString config_port_text(const QJsonValue &port)
{
    if (port.isDouble())
        return QString::number(static_cast<qint64>(port.toDouble()));
    return port.toString();
}
