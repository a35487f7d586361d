#pragma once
#include "loglevel.h"
#include <QObject>
#include <QString>

// Engine progress callback: work done since the previous call (bytes read,
// written or skipped, or a record's size). 0 means go on; anything else stops
// the engine, which logs its cancel message and fails.
typedef int (*ProgressFunc)(qint64 bytes, void* user);

// Engine next-file callback: on entry *path holds what the engine expects (a
// next volume's file name or a previous image's full path); on a 0 result it
// holds the user's answer. Any other result means the user gave up.
typedef int (*NeedNextFileFunc)(QString* path, void* user);

// The one relay between the engines (job thread) and whoever listens
// (every BackupCore connects to it). Carries no data of its own.
class SigMessage : public QObject
{
    Q_OBJECT
public:
    static SigMessage* Instance();

    void SendLogText(QString strError, int type);
    void SendFileName(QString strFileName);
    void SendProcState(QString strState);

signals:
    void sigEnd();
    void sigLogText(QString strError, int type = LOG_NOTICE);
    void sigFileName(QString strFileName);
    void sigProcState(QString strState);

private:
    SigMessage() = default;
};

// Process-wide relay, set before main() runs.
extern SigMessage* g_SigMessage;

// Thin forwards onto g_SigMessage; callable from any thread.
void LogText(QString text, int level);
void ShowFileName(QString name);
void ShowProcState(QString state);
void SendEnd();

// A failure line with the reason beside it, as the system or the compressor
// words it: "Write image failed! (File too large)". Without a reason, the
// line alone.
QString WithReason(const QString& text, const QString& reason);
