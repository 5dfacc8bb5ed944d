#include "window/translations.h"

#include <QCoreApplication>
#include <QLibraryInfo>

#include <array>

namespace {

// The messages of the engine's errors, as the window's report shows them (with their full stop),
// for the translations: the report translates them in context "Errors" when it shows them.
[[maybe_unused]] constexpr std::array kEngineMessages{
    QT_TRANSLATE_NOOP("Errors", "Invalid floating point operation."),
    QT_TRANSLATE_NOOP("Errors", "Floating point division by zero."),
    QT_TRANSLATE_NOOP("Errors", "Floating point overflow."),
    QT_TRANSLATE_NOOP("Errors", "Division by zero."),
    QT_TRANSLATE_NOOP("Errors", "Access violation."),
    QT_TRANSLATE_NOOP("Errors", "Out of memory."),
    QT_TRANSLATE_NOOP("Errors", "Unknown error."),
};

std::unique_ptr<QTranslator> loaded(const QLocale& locale, const QString& name,
                                    const QString& folder)
{
    auto translator = std::make_unique<QTranslator>();
    // Tries each of the locale's languages in turn: de_DE, then de.
    if (!translator->load(locale, name, QStringLiteral("_"), folder))
        return nullptr;
    return translator;
}

}  // namespace

std::unique_ptr<QTranslator> figuresTranslation(const QLocale& locale)
{
    return loaded(locale, QStringLiteral("figures"), QStringLiteral(":/i18n"));
}

std::unique_ptr<QTranslator> qtTranslation(const QLocale& locale)
{
    return loaded(locale, QStringLiteral("qtbase"),
                  QLibraryInfo::path(QLibraryInfo::TranslationsPath));
}

void installTranslations()
{
    const QLocale locale;
    const auto install = [](std::unique_ptr<QTranslator> translator) {
        if (!translator)
            return;
        translator->setParent(QCoreApplication::instance());
        QCoreApplication::installTranslator(translator.release());
    };
    install(qtTranslation(locale));
    install(figuresTranslation(locale));
}
