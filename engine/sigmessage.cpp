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

void LogText(QString text, int level)
{
    g_SigMessage->SendLogText(text, level);
}

void ShowFileName(QString name)
{
    g_SigMessage->SendFileName(name);
}

void ShowProcState(QString state)
{
    g_SigMessage->SendProcState(state);
}

void SendEnd()
{
    emit g_SigMessage->sigEnd();
}
