#include "report/ReportVerify.h"

#include "deployment/Digest.h"
#include "deployment/RegularFile.h"

#include <QDir>
#include <QFileInfo>
#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonObject>

#include <algorithm>

namespace {

// As for reading a report back: a larger file is not one of ours.
constexpr qint64 kMostReportBytes = 64LL * 1024 * 1024;

bool is_whole(const QJsonValue &value)
{
    return value.isDouble() && value.toDouble() >= 0 && value.toDouble() == double(qint64(value.toDouble()));
}

} // namespace

bool ReportCheck::allMatch() const
{
    return error.isEmpty()
           && std::all_of(files.cbegin(), files.cend(), [](const FileCheck &file) { return file.state == FileCheck::State::Matches; });
}

ReportCheck verify_run_report(const QString &jsonPath)
{
    ReportCheck check;
    const FileContent content = read_regular_file(jsonPath, kMostReportBytes);
    if (content.problem != FileContent::Problem::None) {
        const QString why = content.problem == FileContent::Problem::Missing    ? QStringLiteral("no such file")
                            : content.problem == FileContent::Problem::TooLarge ? QStringLiteral("too large for a run report")
                                                                                 : QStringLiteral("not a regular file that can be read");
        check.error = QStringLiteral("%1: %2").arg(QDir::toNativeSeparators(jsonPath), why);
        return check;
    }
    QJsonParseError parseError;
    const QJsonDocument document = QJsonDocument::fromJson(content.bytes, &parseError);
    const QJsonValue files = document.object().value(QStringLiteral("files"));
    if (!document.isObject() || !files.isArray()) {
        check.error = QStringLiteral("%1 is no run report with a list of its files").arg(QDir::toNativeSeparators(jsonPath));
        return check;
    }
    const QDir folder = QFileInfo(jsonPath).absoluteDir();
    const QJsonArray list = files.toArray();
    for (int i = 0; i < list.size(); ++i) {
        const QJsonObject entry = list.at(i).toObject();
        const QString path = entry.value(QStringLiteral("path")).toString();
        const QString sha256 = entry.value(QStringLiteral("sha256")).toString();
        if (path.isEmpty() || sha256.isEmpty() || !is_whole(entry.value(QStringLiteral("offset")))
            || !is_whole(entry.value(QStringLiteral("size")))) {
            check.error = QStringLiteral("%1: files[%2] is damaged").arg(QDir::toNativeSeparators(jsonPath)).arg(i);
            check.files.clear();
            return check;
        }
        FileCheck file;
        file.kind = entry.value(QStringLiteral("kind")).toString();
        file.host = entry.value(QStringLiteral("host")).toString();
        file.path = path;
        const QString local = QDir::isAbsolutePath(path) ? path : folder.filePath(path);
        const QFileInfo info(local);
        if (!info.exists() && !info.isSymLink()) {
            file.state = FileCheck::State::Missing;
        } else {
            const std::optional<QString> now = sha256sum(local, qint64(entry.value(QStringLiteral("offset")).toDouble()),
                                                         qint64(entry.value(QStringLiteral("size")).toDouble()));
            file.state = now && *now == sha256 ? FileCheck::State::Matches : FileCheck::State::Changed;
        }
        check.files << file;
    }
    return check;
}

QString report_check_text(const ReportCheck &check, Language language,
                          const std::function<QString(const QString &)> &shown)
{
    const auto outside = [&shown](const QString &text) { return shown ? shown(text) : text; };
    const bool english = language == Language::English;
    if (!check.error.isEmpty())
        return (english ? QStringLiteral("The report cannot be checked: %1\n") : QStringLiteral("无法核对报告: %1\n"))
            .arg(outside(check.error));
    QString out;
    int matching = 0;
    for (const FileCheck &file : check.files) {
        QString state;
        switch (file.state) {
        case FileCheck::State::Matches:
            ++matching;
            state = english ? QStringLiteral("matches") : QStringLiteral("一致");
            break;
        case FileCheck::State::Changed:
            state = english ? QStringLiteral("CHANGED") : QStringLiteral("已改变");
            break;
        case FileCheck::State::Missing:
            state = english ? QStringLiteral("MISSING") : QStringLiteral("缺失");
            break;
        }
        out += QStringLiteral("%1: %2 (%3, %4)\n").arg(state, outside(QDir::toNativeSeparators(file.path)), outside(file.kind), outside(file.host));
    }
    if (check.allMatch())
        out += english ? QStringLiteral("All %1 files match the report.\n").arg(check.files.size())
                       : QStringLiteral("全部 %1 个文件与报告一致。\n").arg(check.files.size());
    else
        out += english ? QStringLiteral("%1 of %2 files do not match the report.\n")
                             .arg(check.files.size() - matching)
                             .arg(check.files.size())
                       : QStringLiteral("%2 个文件中有 %1 个与报告不一致。\n").arg(check.files.size() - matching).arg(check.files.size());
    return out;
}
