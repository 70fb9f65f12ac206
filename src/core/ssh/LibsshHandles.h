#pragma once

// Owning pointers for libssh's objects, so that every way out of a function
// frees what it made, in the order libssh needs.

#include <libssh/libssh.h>

#include <memory>

struct SessionDeleter
{
    void operator()(ssh_session session) const
    {
        ssh_disconnect(session);
        ssh_free(session);
    }
};

// A channel that is still open is ended from our side first; libssh keeps it
// until the device's close arrives, without waiting for it here.
struct ChannelDeleter
{
    void operator()(ssh_channel channel) const
    {
        if (ssh_channel_is_open(channel)) {
            ssh_channel_send_eof(channel);
            ssh_channel_close(channel);
        }
        ssh_channel_free(channel);
    }
};

struct KeyDeleter
{
    void operator()(ssh_key key) const { ssh_key_free(key); }
};

struct SshCharDeleter
{
    void operator()(char *text) const { ssh_string_free_char(text); }
};

using SessionPtr = std::unique_ptr<ssh_session_struct, SessionDeleter>;
using ChannelPtr = std::unique_ptr<ssh_channel_struct, ChannelDeleter>;
using KeyPtr = std::unique_ptr<ssh_key_struct, KeyDeleter>;
using SshCharPtr = std::unique_ptr<char, SshCharDeleter>;

// The session does not wait for anything while one of these lives: a request
// is sent and the call returns, to be settled later.
class WithoutWaiting
{
public:
    explicit WithoutWaiting(ssh_session session) : _session(session) { ssh_set_blocking(_session, 0); }
    ~WithoutWaiting() { ssh_set_blocking(_session, 1); }
    WithoutWaiting(const WithoutWaiting &) = delete;
    WithoutWaiting &operator=(const WithoutWaiting &) = delete;

private:
    ssh_session _session;
};
