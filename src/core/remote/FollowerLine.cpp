#include "remote/FollowerLine.h"

#include <QList>

namespace {

std::optional<int> status_of(const QByteArray &word)
{
    bool ok = false;
    const int status = word.toInt(&ok);
    return ok && status >= 0 ? std::optional<int>(status) : std::nullopt;
}

} // namespace

FollowerLine parse_follower_line(const QByteArray &line, const QByteArray &token)
{
    FollowerLine parsed;
    // A greeting without a line break of its own runs into the first line:
    // the token is looked for anywhere in it.
    const int at = token.isEmpty() ? -1 : line.indexOf(token + ' ');
    if (at < 0) {
        parsed.text = QString::fromUtf8(line).trimmed();
        return parsed;
    }
    const QByteArray said = line.mid(at + token.size() + 1);
    parsed.kind = FollowerLine::Kind::Unknown;
    // The rest of these lines is a path or a message of the device's, blanks and all.
    if (said.startsWith("DIR ") || said.startsWith("FAIL ")) {
        const bool folder = said.startsWith("DIR ");
        parsed.kind = folder ? FollowerLine::Kind::Folder : FollowerLine::Kind::Failed;
        parsed.text = QString::fromUtf8(said.mid(folder ? 4 : 5));
        if (!folder)
            parsed.text = parsed.text.trimmed();
        return parsed;
    }
    const QList<QByteArray> words = said.simplified().split(' ');
    const QByteArray &word = words.first();
    if (word == "HB" && words.size() == 1) {
        parsed.kind = FollowerLine::Kind::Heartbeat;
    } else if (word == "RM" && words.size() == 1) {
        parsed.kind = FollowerLine::Kind::RemovalSays;
    } else if (word == "GONE" && words.size() == 1) {
        parsed.kind = FollowerLine::Kind::Gone;
    } else if (word == "PID" && words.size() == 3) {
        bool ok = false, alsoOk = false;
        const qint64 pid = words.at(1).toLongLong(&ok);
        const qint64 follower = words.at(2).toLongLong(&alsoOk);
        if (ok && alsoOk && pid > 0 && follower > 0) {
            parsed.kind = FollowerLine::Kind::Pid;
            parsed.number = pid;
            parsed.follower = follower;
        }
    } else if (word == "END") {
        bool ok = words.size() == 4;
        parsed.number = ok ? words.at(3).toLongLong(&ok) : 0;
        // Without its size the spool could not be measured: it is gone.
        if (!ok || parsed.number < 0) {
            parsed.kind = FollowerLine::Kind::Gone;
            parsed.number = 0;
            return parsed;
        }
        parsed.kind = FollowerLine::Kind::End;
        parsed.exit_status = status_of(words.at(1));
        if (!parsed.exit_status)
            parsed.status_word = words.at(1).left(64);
        parsed.tee_status = status_of(words.at(2));
        parsed.cut = parsed.tee_status && *parsed.tee_status != 0;
    }
    return parsed;
}
