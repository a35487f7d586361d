#pragma once
// GBK is the program's 8-bit text encoding: the log file, the password bytes
// whose MD5 an image stores, and every C-string conversion use it. Qt 6 has no
// process-wide C-string codec, so callers convert through these explicitly.

#include <QByteArray>
#include <QString>

QByteArray ToGbk(const QString &text);
QString FromGbk(const QByteArray &bytes);
// Whether GBK holds `text` exactly: a character it lacks (an emoji) would
// come back as "?".
bool GbkHolds(const QString &text);

// Makes GBK the codec for the locale (Core5Compat's QTextCodec); code that asks
// QTextCodec::codecForLocale() then gets GBK. False when no GBK codec exists.
bool SetGbkCodecForLocale();
