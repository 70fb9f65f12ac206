#include "ssh/KnownHosts.h"

#include "ssh/LibsshError.h"
#include "ssh/LibsshHandles.h"
#include "ssh/SshError.h"
#include "platform/LocalFiles.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QList>
#include <QStringList>

#include <mutex>

namespace {

// The device as the known-hosts file names it.
QString known_hosts_name(const QString &host, int port)
{
    return port == 22 ? host : QStringLiteral("[%1]:%2").arg(host).arg(port);
}

// "SHA256:<base64>", as OpenSSH prints it, and the key type.
QString describe_key(ssh_key key)
{
    unsigned char *hash = nullptr;
    size_t hash_len = 0;
    QString fingerprint = QStringLiteral("(fingerprint unavailable)");
    if (ssh_get_publickey_hash(key, SSH_PUBLICKEY_HASH_SHA256, &hash, &hash_len) == SSH_OK) {
        SshCharPtr text(ssh_get_fingerprint_hash(SSH_PUBLICKEY_HASH_SHA256, hash, hash_len));
        ssh_clean_pubkey_hash(&hash);
        if (text)
            fingerprint = QString::fromLatin1(text.get());
    }
    const char *type = ssh_key_type_to_char(ssh_key_type(key));
    return QStringLiteral("%1 key %2").arg(QString::fromLatin1(type ? type : "unknown"), fingerprint);
}

// libssh 0.10 gives up on the whole file at the first entry for this host it
// cannot parse and then calls the host unknown, even if a valid entry follows.
// Adding a key on that verdict would accept any key, so before adding, every
// entry has to be one libssh reads. Lines with a marker (@cert-authority,
// @revoked) never match a host name in libssh and are left alone.
QList<int> unreadable_known_hosts_lines(const QByteArray &content)
{
    QList<int> bad;
    const QList<QByteArray> lines = content.split('\n');
    for (int i = 0; i < lines.size(); ++i) {
        const QByteArray line = lines[i].simplified();
        if (line.isEmpty() || line.startsWith('#') || line.startsWith('@'))
            continue;
        const QList<QByteArray> fields = line.split(' ');
        bool ok = fields.size() >= 3;
        if (ok) {
            const enum ssh_keytypes_e type = ssh_key_type_from_name(fields[1].constData());
            ssh_key raw = nullptr;
            ok = type != SSH_KEYTYPE_UNKNOWN
                 && ssh_pki_import_pubkey_base64(fields[2].constData(), type, &raw) == SSH_OK;
            KeyPtr key(raw);
        }
        if (!ok)
            bad.append(i + 1);
    }
    return bad;
}

void add_host_key(ssh_session session, const QString &known_hosts, const QString &host, int port)
{
    const QString where = known_hosts_name(host, port);
    QFile file(known_hosts);
    if (file.exists()) {
        if (!file.open(QIODevice::ReadWrite))
            throw SshError(QStringLiteral("Cannot open the known-hosts file %1: %2")
                               .arg(known_hosts, file.errorString()));
        const QByteArray content = file.readAll();
        const QList<int> bad = unreadable_known_hosts_lines(content);
        if (!bad.isEmpty()) {
            QStringList numbers;
            for (int n : bad)
                numbers << QString::number(n);
            throw SshError(QStringLiteral("The known-hosts file %1 has lines that cannot be read "
                                          "(line %2), so it cannot be told whether %3 is already "
                                          "known; fix or remove those lines and connect again")
                               .arg(known_hosts, numbers.join(QStringLiteral(", ")), where));
        }
        // libssh appends without looking at the end of the file, and would
        // glue the new entry onto an unterminated last line.
        if (!content.isEmpty() && !content.endsWith('\n')) {
            if (!file.seek(file.size()) || file.write("\n", 1) != 1 || !file.flush())
                throw SshError(QStringLiteral("Cannot write to the known-hosts file %1: %2")
                                   .arg(known_hosts, file.errorString()));
        }
        file.close();
    }
    if (ssh_session_update_known_hosts(session) != SSH_OK)
        throw SshError(QStringLiteral("Cannot add the host key of %1 to %2: %3")
                           .arg(where, known_hosts, error_of(session)));
}

} // namespace

// libssh expands %d, %u, %h ... in its path options, so a literal '%' (a
// Windows profile folder may have one) has to be doubled; a leading '~'
// cannot occur once the path is absolute. libssh opens files by the C
// library's rules, which on Windows means the ANSI code page.
QByteArray libssh_path(const QString &path)
{
    const QByteArray name = c_library_path(path);
    if (name.isEmpty())
        throw SshError(QStringLiteral("The path %1 cannot be spelt in this system's code page, and it "
                                      "has no short name to use instead")
                           .arg(QDir::toNativeSeparators(path)));
    return QByteArray(name).replace('%', "%%");
}

void ensure_known_hosts_folder(const QString &known_hosts)
{
    const QString folder = QFileInfo(known_hosts).absolutePath();
    if (QDir(folder).exists())
        return;
    if (!QDir().mkpath(folder))
        throw SshError(QStringLiteral("Cannot create the folder %1 for the known-hosts file")
                           .arg(QDir::toNativeSeparators(folder)));
    QFile::setPermissions(folder, QFileDevice::ReadOwner | QFileDevice::WriteOwner | QFileDevice::ExeOwner);
}

void verify_host_key(ssh_session session, const QString &known_hosts, const QString &host, int port)
{
    ssh_key raw = nullptr;
    if (ssh_get_server_publickey(session, &raw) != SSH_OK)
        throw SshError(QStringLiteral("%1 offered no host key: %2").arg(host, error_of(session)));
    KeyPtr key(raw);
    const QString where = known_hosts_name(host, port);

    // Logins made at the same time (a batch logs in to many devices at once)
    // would otherwise read the file while another appends to it.
    static std::mutex file_in_use;
    const std::lock_guard<std::mutex> hold(file_in_use);
    const enum ssh_known_hosts_e state = ssh_session_is_known_server(session);
    switch (state) {
    case SSH_KNOWN_HOSTS_OK:
        return;
    case SSH_KNOWN_HOSTS_CHANGED:
    case SSH_KNOWN_HOSTS_OTHER: {
        const QString recorded = state == SSH_KNOWN_HOSTS_CHANGED
            ? QStringLiteral("which differs from the key recorded in %1").arg(known_hosts)
            : QStringLiteral("but %1 records a key of another type for it").arg(known_hosts);
        throw HostKeyError(QStringLiteral("The host key of %1 has changed: it offered the %2, %3. "
                                      "Someone may be intercepting the connection; if the device "
                                      "was reinstalled, remove its entry from that file.")
                           .arg(where, describe_key(key.get()), recorded));
    }
    case SSH_KNOWN_HOSTS_NOT_FOUND:
    case SSH_KNOWN_HOSTS_UNKNOWN:
        add_host_key(session, known_hosts, host, port);
        return;
    case SSH_KNOWN_HOSTS_ERROR:
    default:
        throw SshError(QStringLiteral("Cannot check the host key of %1 against %2: %3")
                           .arg(where, known_hosts, error_of(session)));
    }
}

