#pragma once

#include <QString>
#include <QtGlobal>

// How far a download has got.
struct TransferProgress
{
    QString remote;
    qint64 bytes = 0;      // come so far
    qint64 elapsed_ms = 0; // since the download started
};
