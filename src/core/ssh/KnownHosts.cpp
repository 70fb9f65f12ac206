#include "ssh/KnownHosts.h"

#include "deployment/RegularFile.h"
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

// A known-hosts file is a few KiB; one near this is not one.
constexpr qint64 kMostKnownHostsBytes = 64 * 1024 * 1024;
// How long a login waits for the file while another process has it: each
// has it only to read it and maybe add a line.
constexpr int kMostWaitForTheFileMs = 30000;

// The file held while it is read and while an entry is added: the window and
// every diag-batch on this machine hold it the same way, so that none reads
// it while another is adding to it, nor two add at once. A file that is
// missing and cannot be made holds nothing to see half-written: it goes
// unheld, and the global file may still know the device.
std::optional<FileHold> hold_known_hosts(const QString &known_hosts)
{
    QString why;
    std::optional<FileHold> hold = FileHold::take(known_hosts, kMostWaitForTheFileMs, &why);
    if (!hold && QFileInfo::exists(known_hosts))
        throw SshError(QStringLiteral("Cannot use the known-hosts file %1: %2").arg(known_hosts, why));
    return hold;
}

// Adds `entry` for `where`, the file held, once every line of it is one
// libssh reads.
void add_held_entry(const QString &known_hosts, const QString &where, QByteArray entry)
{
    const FileContent read = read_regular_file(known_hosts, kMostKnownHostsBytes);
    switch (read.problem) {
    case FileContent::Problem::None:
    case FileContent::Problem::Missing:
        break;
    case FileContent::Problem::TooLarge:
        throw SshError(QStringLiteral("The known-hosts file %1 is %2, larger than such a file can sensibly be (%3 "
                                      "at most), so it cannot be told whether %4 is already known")
                           .arg(known_hosts, describe_size(read.size), describe_size(kMostKnownHostsBytes), where));
    case FileContent::Problem::NotRegular:
    case FileContent::Problem::Link:
        throw SshError(QStringLiteral("Cannot open the known-hosts file %1: not a regular file").arg(known_hosts));
    case FileContent::Problem::Unreadable:
        throw SshError(QStringLiteral("Cannot read the known-hosts file %1: %2").arg(known_hosts, read.why));
    }
    const QByteArray &content = read.bytes;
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
    // An unterminated last line keeps its own line: the entry starts on the
    // next, in the same write.
    if (!content.isEmpty() && !content.endsWith('\n'))
        entry.prepend('\n');
    const QString notWritten = append_line(known_hosts, entry);
    if (!notWritten.isEmpty())
        throw SshError(QStringLiteral("Cannot add the host key of %1 to %2: %3").arg(where, known_hosts, notWritten));
}

void add_host_key(ssh_session session, const QString &known_hosts, const QString &where)
{
    char *raw = nullptr;
    if (ssh_session_export_known_hosts_entry(session, &raw) != SSH_OK || !raw)
        throw SshError(QStringLiteral("Cannot add the host key of %1 to %2: %3")
                           .arg(where, known_hosts, error_of(session)));
    const SshCharPtr entry(raw);
    // The line without its line ending, which the file gets in the system's own form.
    add_held_entry(known_hosts, where, QByteArray(entry.get()).trimmed());
}

} // namespace

void add_known_hosts_entry(const QString &known_hosts, const QString &where, const QByteArray &entry)
{
    const std::optional<FileHold> held = hold_known_hosts(known_hosts);
    add_held_entry(known_hosts, where, entry);
}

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

QString host_key_fingerprint(ssh_session session)
{
    ssh_key raw = nullptr;
    if (ssh_get_server_publickey(session, &raw) != SSH_OK)
        return QString();
    KeyPtr key(raw);
    unsigned char *hash = nullptr;
    size_t hash_len = 0;
    if (ssh_get_publickey_hash(key.get(), SSH_PUBLICKEY_HASH_SHA256, &hash, &hash_len) != SSH_OK)
        return QString();
    SshCharPtr text(ssh_get_fingerprint_hash(SSH_PUBLICKEY_HASH_SHA256, hash, hash_len));
    ssh_clean_pubkey_hash(&hash);
    return text ? QString::fromLatin1(text.get()) : QString();
}

void verify_host_key(ssh_session session, const QString &known_hosts, const QString &host, int port)
{
    ssh_key raw = nullptr;
    if (ssh_get_server_publickey(session, &raw) != SSH_OK)
        throw SshError(QStringLiteral("%1 offered no host key: %2").arg(host, error_of(session)));
    KeyPtr key(raw);
    const QString where = known_hosts_name(host, port);

    // Logins made at the same time (a batch logs in to many devices at once)
    // would otherwise read the file while another appends to it. Those of
    // this process wait here, those of others for the file's hold.
    static std::mutex file_in_use;
    const std::lock_guard<std::mutex> hold(file_in_use);
    const std::optional<FileHold> held = hold_known_hosts(known_hosts);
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
        add_host_key(session, known_hosts, where);
        return;
    case SSH_KNOWN_HOSTS_ERROR:
    default:
        throw SshError(QStringLiteral("Cannot check the host key of %1 against %2: %3")
                           .arg(where, known_hosts, error_of(session)));
    }
}

