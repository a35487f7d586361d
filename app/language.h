#pragma once
// The program's three interface languages, in one place: the index kept in
// g_LanguageIndex, the names "/LANGUAGE" takes, the translations installed
// for each, and the pick of a text by language for the boxes that carry
// their own Chinese texts instead of the translator's.

#include <QString>

enum LanguageIndex {
    LANGUAGE_SIMPLIFIED = 0,  // "zh_CN"
    LANGUAGE_TRADITIONAL = 1, // "zh_TW"
    LANGUAGE_ENGLISH = 2,
};

// The name the settings start with.
QString DefaultLanguageName();
// The name a language other than the three known ones is replaced by.
QString FallbackLanguageName();
// "zh_CN", "zh_TW" or "english", in any case.
bool IsKnownLanguageName(const QString &languageName);
// LANGUAGE_SIMPLIFIED for "zh_CN", LANGUAGE_TRADITIONAL for "zh_TW" (any
// case), otherwise LANGUAGE_ENGLISH.
int LanguageIndexOf(const QString &languageName);

// Installs the program's translation (tamsor_cn.qm or tamsor_tw.qm of
// `folder`) and Qt's own catalogue for the language (none for English),
// removing the pair installed before. False when the program's translation
// could not be read (logged).
bool InstallLanguage(int languageIndex, const QString &folder = QStringLiteral(":/translate"));

// The text of the interface language (g_LanguageIndex): simplified,
// traditional, or English.
QString ByLanguage(const QString &simplified, const QString &traditional, const QString &english);
