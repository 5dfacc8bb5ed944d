#pragma once
// The window in the user's language: Qt's own translation (its dialogs' buttons) and the
// program's, built into it under :/i18n. English, the language of the sources, needs neither.

#include <QLocale>
#include <QTranslator>

#include <memory>

// The program's translation for the first of locale's languages it has one for; null if none.
std::unique_ptr<QTranslator> figuresTranslation(const QLocale& locale);

// Qt's own translation of qtbase for locale's languages, where Qt keeps its translations; null if
// there is none.
std::unique_ptr<QTranslator> qtTranslation(const QLocale& locale);

// Both for QLocale(), the user's languages, installed in the application for its lifetime.
void installTranslations();
