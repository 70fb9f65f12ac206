#include "ssh/BootId.h"

#include "ssh/RemoteCommand.h"
#include "ssh/SshError.h"

namespace {

constexpr int kLongestId = 64;

// What the login shell prints by itself comes before this.
const char kMarker[] = "diag-boot-id ";

} // namespace

QByteArray boot_id_in(const QByteArray &said)
{
    const int end = said.indexOf('\n');
    const QByteArray id = (end < 0 ? said : said.left(end)).trimmed();
    if (id.isEmpty() || id.size() > kLongestId)
        return {};
    for (const char c : id) {
        const bool hex = (c >= '0' && c <= '9') || (c >= 'a' && c <= 'f') || (c >= 'A' && c <= 'F');
        if (!hex && c != '-')
            return {};
    }
    return id;
}

QByteArray read_boot_id(ssh_session session, const QString &host)
{
    // A constant command that any POSIX login shell reads alike; head bounds
    // what a damaged /proc could give.
    CommandOptions options;
    options.said_marker = QByteArray(kMarker);
    try {
        const CommandOutcome outcome = run_command(
            session, host,
            QStringLiteral("echo \"%1$(head -c %2 /proc/sys/kernel/random/boot_id 2>/dev/null)\"")
                .arg(QString::fromLatin1(kMarker))
                .arg(kLongestId),
            {}, std::move(options));
        return boot_id_in(outcome.said);
    } catch (const SshError &) {
        return {};
    }
}
