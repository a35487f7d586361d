#include "sigmessage.h"

SigMessage* SigMessage::Instance()
{
    // Function-local static: built on first use, destroyed at process exit.
    static SigMessage s_instance;
    return &s_instance;
}

void SigMessage::SendLogText(QString strError, int type)
{
    emit sigLogText(strError, type);
}

void SigMessage::SendFileName(QString strFileName)
{
    emit sigFileName(strFileName);
}

void SigMessage::SendProcState(QString strState)
{
    emit sigProcState(strState);
}

SigMessage* g_SigMessage = SigMessage::Instance();

// Through Instance(), which is g_SigMessage, so that a line sent while other
// static objects are being built never meets a pointer not yet set.
void LogText(QString text, int level)
{
    SigMessage::Instance()->SendLogText(text, level);
}

void ShowFileName(QString name)
{
    SigMessage::Instance()->SendFileName(name);
}

void ShowProcState(QString state)
{
    SigMessage::Instance()->SendProcState(state);
}

void SendEnd()
{
    emit SigMessage::Instance()->sigEnd();
}

QString WithReason(const QString& text, const QString& reason)
{
    return reason.isEmpty() ? text : QStringLiteral("%1 (%2)").arg(text, reason);
}
