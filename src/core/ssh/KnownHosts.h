#pragma once

// The known-hosts policy of a connection: a device's first key is recorded,
// a changed one is refused, and a file libssh cannot fully read is never
// taken as "host unknown".

#include <QByteArray>
#include <QString>

#include <libssh/libssh.h>

// `path` as libssh's path options take it: in the C library's spelling, with
// libssh's own expansions kept out.
QByteArray libssh_path(const QString &path);

// The folder of the known-hosts file, made private to the user when it is
// new. It has to exist before connecting: on Windows its short name may be
// the only one libssh can open it by.
void ensure_known_hosts_folder(const QString &known_hosts);

// Checks the host key that `session` was offered against the known-hosts
// files; a host not on record has its key added to `known_hosts`. A changed
// key is a HostKeyError, anything else that goes wrong an SshError. The
// window and every diag-batch on the machine may share `known_hosts`: it is
// read and added to only while held (platform/LocalFiles.h, FileHold), each
// entry added in one write, so that none finds another's line half there.
void verify_host_key(ssh_session session, const QString &known_hosts, const QString &host, int port);

// "SHA256:<base64 without padding>" of the host key `session` was offered,
// as `ssh-keygen -l` prints it; empty when there is none.
QString host_key_fingerprint(ssh_session session);

// Adds `entry`, one line of a known-hosts file without its line ending, for
// the device `where` as the file names it, with the file held as
// verify_host_key() holds it; refused as there while any line of the file is
// one libssh cannot read.
void add_known_hosts_entry(const QString &known_hosts, const QString &where, const QByteArray &entry);
