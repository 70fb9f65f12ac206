#pragma once

#include <QMutex>
#include <QtGlobal>

// Lets another thread abandon a login under way: a device that took the
// connection and then says nothing would otherwise hold the login for its
// whole bound. Abandoning shuts the login's socket down, so that what waits
// on it returns at once with an error; the login then fails as abandoned.
class LoginWatch
{
public:
    // From any thread: the login under way ends, and any login that starts
    // before clear() fails before it connects.
    void abandon();
    void clear();
    bool abandoned() const;

    // The login's own thread: its socket while it connects and logs in.
    // False when the login was abandoned already.
    bool arm(qintptr socket);
    void disarm();

private:
    mutable QMutex _lock;
    qintptr _socket = -1;
    bool _abandoned = false;
};
