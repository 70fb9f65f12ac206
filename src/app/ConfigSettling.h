#pragma once

#include <QElapsedTimer>
#include <QString>

#include <chrono>
#include <map>

// Tells when a job folder's config.json has stopped changing, so that a file
// still being copied in is not taken for a broken one. It has when two looks
// in a row saw the same size and modification time and it has been quiet for
// the given time: by its modification time or, when that is ahead of this
// machine's clock (a file server's), by the looks themselves.
class ConfigSettling {
public:
    explicit ConfigSettling(std::chrono::milliseconds quiet);

    // Looks at `folder`'s config.json now; true once it has stopped changing.
    bool settled(const QString &folder);
    // The next look at `folder` starts afresh.
    void forget(const QString &folder);

private:
    struct Look {
        bool exists = false;
        qint64 size = -1;
        qint64 modified_ms = 0; // since the epoch
        bool operator==(const Look &other) const
        {
            return exists == other.exists && size == other.size && modified_ms == other.modified_ms;
        }
    };
    struct Seen {
        Look look;
        QElapsedTimer since; // the first look that saw it so
    };

    const qint64 _quiet_ms;
    std::map<QString, Seen> _seen;
};
