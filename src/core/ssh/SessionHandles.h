#pragma once

#include "platform/TcpSocket.h"
#include "ssh/LibsshHandles.h"
#include "ssh/sftp/SftpChannel.h"

#include <memory>
#include <vector>

// What one login holds, and what has been opened on it since.
struct SessionHandles
{
    ~SessionHandles()
    {
        sftp.reset();
        ready.reset();
        held.reset();
        finishing.clear();
        // libssh closes the socket itself when the device hangs up or the
        // link breaks; it is ours to close only while libssh still holds it,
        // or before libssh was given it.
        if (session && socket_handed && ssh_get_fd(session.get()) != socket_t(socket.handle()))
            socket.release();
        session.reset();
    }

    // Whether the session is up, as far as libssh knows without asking the device.
    bool connected() const { return session && ssh_is_connected(session.get()); }

    // Declared in teardown order reversed: SFTP goes before the session, the
    // session before its socket.
    TcpSocket socket;
    bool socket_handed = false;
    SessionPtr session;
    // How long a transfer may wait for the device.
    int transfer_timeout_ms = 0;
    std::unique_ptr<SftpChannel> sftp;
    // A channel opened while an upload went on, for the command that follows.
    ChannelPtr ready;
    // When `ready` has the run of the script uploaded at `ready_runs` started
    // on it, waiting for its words: that run's token.
    QString ready_runs;
    QByteArray ready_token;
    // The device's boot id at this login (ssh/BootId.h); empty when untold.
    QByteArray boot_id;
    // Followers let go, removing their files before they end.
    std::vector<ChannelPtr> finishing;
    // The follower of the last script, whose output is all here, waiting to
    // be told DONE once the client has written it down.
    ChannelPtr held;
};
