#pragma once
// GBK, the 8-bit code page of a Chinese Windows, stays where an image stores
// text: the password bytes whose MD5 it keeps. Logs are UTF-8. Qt 6 has no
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
