#pragma once

#include <QDateTime>
#include <QDir>
#include <QString>
#include <QStringList>

#include <condition_variable>
#include <mutex>
#include <optional>
#include <thread>

// Several runners may watch one job folder, on one machine or on several
// sharing it over the network. A runner takes a folder by renaming its
// config.json to a claim name that says who took it and when: a rename is one
// step of the file system, so exactly one runner gets it, and the folder is
// no longer a job for the others. While the folder runs, its runner refreshes
// the claim's modification time; at the end the claim becomes
// config.json.remove. A claim that stays is a runner's that ended before it
// finished. One of this machine whose process is gone is taken up by the next
// runner of this machine, which finds in the folder's run journals what ran
// and what was under way (batch/FolderJournal.h). Any other is never taken
// over, only reported, since its scripts may have run on some of the devices
// already.

// "config.json.claimed-by-<machine>-pid-<pid>-at-<yyyyMMddTHHmmssZ>".
struct ClaimName {
    QString machine;
    qint64 pid = 0;
    QDateTime at; // UTC, whole seconds

    QString fileName() const;
    // Nothing when `fileName` is not a claim's name.
    static std::optional<ClaimName> parse(const QString &fileName);
};

// This machine's name as claims spell it: letters, digits, '.', '_' and '-'.
QString this_machine();

// A claim's modification time is refreshed this often while its folder runs;
// one not refreshed for kClaimSilentSeconds is a runner's that has ended.
constexpr int kClaimRefreshSeconds = 60;
constexpr int kClaimSilentSeconds = 600;

struct Claim {
    enum class Result { Claimed, TakenByAnother, Failed };
    Result result = Result::Failed;
    QString path;   // the claim, when Claimed
    QString reason; // when Failed, in the system's words
};

// Claims `folder`'s config.json for this process.
Claim claim_job_folder(const QDir &folder);
// Makes the claim `claimFile` in `folder`, left by a runner of this machine
// whose process has ended, this process's, by the same one step: of two
// runners that find it, one gets it.
Claim claim_left_claim(const QDir &folder, const QString &claimFile);

// A claim found in a folder, and whether its runner is gone.
struct ClaimSeen {
    enum class State {
        Live,          // its runner is at work, here or elsewhere
        ProcessEnded,  // a runner of this machine whose process is gone
        Silent,        // not refreshed for kClaimSilentSeconds
    };
    QString file; // the claim's file name
    ClaimName name;
    State state = State::Live;
    qint64 silent_s = 0; // since it was made or last refreshed
};

// The claims in `folder`, by name, judged at `now`.
QList<ClaimSeen> claims_in(const QDir &folder, const QDateTime &now);

// Refreshes a claim's modification time every kClaimRefreshSeconds until it
// is destroyed, on a thread of its own, so that long scripts do not make the
// claim look abandoned.
class ClaimKeeper {
public:
    explicit ClaimKeeper(QString path, int refreshMs = kClaimRefreshSeconds * 1000);
    ~ClaimKeeper();
    ClaimKeeper(const ClaimKeeper &) = delete;
    ClaimKeeper &operator=(const ClaimKeeper &) = delete;

private:
    const QString _path;
    std::mutex _mutex;
    std::condition_variable _wake;
    bool _ending = false;
    std::thread _thread;
};
