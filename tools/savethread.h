#pragma once
// The explorer's extraction thread: runs BackupCore::ExtractFiles for a list
// of entries with the job callbacks' conventions. The engine's log texts do
// not reach the log; its warnings and errors are kept for the result box.

#include <QList>
#include <QString>
#include <QStringList>
#include <QThread>

#include <atomic>

#include "engine/ntfs/extractentry.h"

class SaveThread : public QThread
{
    Q_OBJECT
public:
    SaveThread();
    // Asks a running extraction to stop and waits for it. The owner answers
    // or drops a pending next-file question first (see ImageWidget).
    ~SaveThread() override;

    void SetImagePath(const QString &path) { m_imagePath = path; }
    void SetEntries(const QList<ExtractEntry> &entries) { m_entries = entries; }
    QList<ExtractEntry> Entries() const { return m_entries; }
    // Starts an extraction unless one is running.
    void StartSave();

    // Valid after finished().
    bool Result() const { return m_result; }
    // The engine's warnings and errors of the last run, in order.
    QStringList Errors() const { return m_errors; }
    // Set by the owner to give up; the next callback returns -1.
    void SetStop(bool stop) { m_stop = stop; }

    static int SaveProgressCallback(qint64 bytes, void *user);
    static int SaveNextFileCallback(QString *path, void *user);

signals:
    void SigProgress(int percent);
    void sigProcessBytes(quint64 bytes);
    void sigFileName(QString name);
    void sigProcState(QString state);
    // Emitted from the worker; the owner connects it blocking, so the answer
    // is in *path when the emit returns.
    void SigNeedNextFile(QString *path);

public slots:
    void RecvLogText(QString text, int level);
    void RecvProcessBytes(quint64 bytes);
    void RecvFileName(QString name);
    void RecvProcState(QString state);

protected:
    void run() override;

private:
    QString m_imagePath;
    QList<ExtractEntry> m_entries;
    bool m_result = true;
    std::atomic<bool> m_stop{false};
    quint32 m_count = 0;
    quint32 m_total = 0;
    QStringList m_errors;
};
