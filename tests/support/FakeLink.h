#pragma once

#include "run/DeviceLink.h"
#include "ssh/SshError.h"

#include <QByteArray>
#include <QByteArrayList>
#include <QMetaType>
#include <QString>
#include <QStringList>

#include <exception>
#include <list>
#include <map>
#include <optional>

// A device link whose every call does what the test set up for it, with no
// device, no thread and no waiting, and which writes down each call made, so
// that the logic above the link can be tried case by case in milliseconds.
//
//   FakeLink link;
//   link.onPut("/up/b.sh").fails("Cannot create /up/b.sh: Permission denied");
//   link.onRun("/up/a.sh").gives({"fan 1 o", "k\nfan 2 FAIL\n"}).exits(3);
//   link.onRun("/up/c.sh").gives({"started\n"}).throws(ScriptLost("link lost", "/tmp/spool"));
//   link.onGet("/down/log.txt").gives("the log");
//   ... run ...
//   QCOMPARE(link.calls(), (QStringList{"put /job/a.sh to /up/a.sh within /up", "bounds 0 0", ...}));

// How a scripted call fails: with an SshError of the given text, or with any
// exception the connection throws (ScriptStopped, ScriptLost, ...).
template <class Answer>
struct FakeFailure {
    std::exception_ptr failure;

    Answer &fails(const QString &reason) { return throws(SshError(reason)); }
    template <class Error>
    Answer &throws(const Error &error)
    {
        failure = std::make_exception_ptr(error);
        return static_cast<Answer &>(*this);
    }
};

// A login or an upload: it succeeds unless it fails.
struct FakeCall : FakeFailure<FakeCall> {};

// A script's run: its output handed over in these chunks, as the device's
// stream happens to split it, and then its exit status, or, after the
// chunks, its failure.
struct FakeRun : FakeFailure<FakeRun> {
    QByteArrayList chunks;
    std::optional<int> exit_status = 0;
    int resumes = 0;
    QString removal_error;

    FakeRun &gives(const QByteArrayList &output)
    {
        chunks = output;
        return *this;
    }
    // std::nullopt: a device that tells no exit status.
    FakeRun &exits(std::optional<int> status)
    {
        exit_status = status;
        return *this;
    }
    FakeRun &resumed(int times)
    {
        resumes = times;
        return *this;
    }
    // The script ran, but could not be removed afterwards.
    FakeRun &notRemoved(const QString &reason)
    {
        removal_error = reason;
        return *this;
    }
};
// A test table's column may hold a run.
Q_DECLARE_METATYPE(FakeRun)

// A download: these bytes are written at the local path, and then, if it
// fails, it throws, as a transfer cut off halfway leaves a part behind.
struct FakeDownload : FakeFailure<FakeDownload> {
    std::optional<QByteArray> bytes;

    FakeDownload &gives(const QByteArray &content)
    {
        bytes = content;
        return *this;
    }
};

class FakeLink : public DeviceLink {
public:
    explicit FakeLink(const QString &host = QStringLiteral("10.1.1.7")) : _host(host) {}

    // Each on...() sets up the next call of its kind, to that remote path;
    // calls take their answers in the order they were set up, and the last
    // one answers every call after it. A call set up for nothing succeeds: a
    // run gives no output and exits 0. A download set up for nothing fails
    // as one of a file missing on the device does.
    FakeCall &onConnect() { return _connects.emplace_back(); }
    FakeCall &onPut(const QString &remote) { return _puts[remote].emplace_back(); }
    FakeRun &onRun(const QString &remote) { return _runs[remote].emplace_back(); }
    FakeDownload &onGet(const QString &remote) { return _gets[remote].emplace_back(); }

    // Every call made, in order, one line each, paths with '/':
    //   "connect"
    //   "put /job/a.sh to /up/a.sh within /up"
    //   "bounds 5 0"                   (timeout, silence bound)
    //   "run /up/a.sh [ARGS -v]"       (the arguments exactly as given)
    //   "get /down/a.txt to /results/10.1.1.7_a.txt within /results"
    QStringList calls() const { return _calls; }

    QString host() const override { return _host; }
    void connect() override;
    void put(const QString &localPath, const QString &remote, const QString &within) override;
    void get(const QString &remote, const QString &localPath, const QString &within) override;
    void setScriptBounds(int timeoutSeconds, int silenceSeconds) override;
    CommandResult execute_uploaded(const QString &remote, const QString &arguments,
                                   const std::function<void(const QByteArray &chunk)> &take) override;
    QString last_removal_error() const override { return _lastRemovalError; }

private:
    QString _host;
    QStringList _calls;
    QString _lastRemovalError;
    std::list<FakeCall> _connects;
    std::map<QString, std::list<FakeCall>> _puts;
    std::map<QString, std::list<FakeRun>> _runs;
    std::map<QString, std::list<FakeDownload>> _gets;
};
