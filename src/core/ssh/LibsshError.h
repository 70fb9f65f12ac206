#pragma once

#include <QString>

#include <libssh/libssh.h>

// libssh's own words for the last failure on `session`.
inline QString error_of(ssh_session session)
{
    return QString::fromUtf8(ssh_get_error(session));
}
