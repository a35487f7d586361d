/*
 * Converts between QString and GBK bytes through one codec, looked up on first use and kept.
 * Without a GBK codec, conversions fall back to the local 8-bit encoding and SetGbkCodecForLocale
 * returns false.
 */
#include "gbk.h"

#include <QTextCodec>

static QTextCodec *GbkCodec()
{
    static QTextCodec *codec = QTextCodec::codecForName("GBK");
    return codec;
}

QByteArray ToGbk(const QString &text)
{
    QTextCodec *codec = GbkCodec();
    return codec ? codec->fromUnicode(text) : text.toLocal8Bit();
}

QString FromGbk(const QByteArray &bytes)
{
    QTextCodec *codec = GbkCodec();
    return codec ? codec->toUnicode(bytes) : QString::fromLocal8Bit(bytes);
}

bool GbkHolds(const QString &text)
{
    return FromGbk(ToGbk(text)) == text;
}

bool SetGbkCodecForLocale()
{
    QTextCodec *codec = GbkCodec();
    if (!codec)
        return false;
    QTextCodec::setCodecForLocale(codec);
    return true;
}
