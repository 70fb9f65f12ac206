#include "ssh/SshError.h"

SshError::SshError(const QString &message) : std::runtime_error(message.toStdString()) {}

QString SshError::message() const
{
    return QString::fromStdString(what());
}

QString error_text(const std::exception &error)
{
    if (const auto *ssh = dynamic_cast<const SshError *>(&error))
        return ssh->message();
    return QString::fromLocal8Bit(error.what());
}
