// The window in German and in English: with the program's German translation installed the
// captions, buttons, the keys window, the saving note and the error report read in German; without
// it every caption is the English one, letter for letter. Qt's own German (its dialogs' buttons)
// loads from where Qt keeps its translations.

#include "form_fixture.h"
#include "platform/errors.h"
#include "qt_test_main.h"
#include "window/Unit1.h"
#include "window/keys.h"
#include "window/picture_saves.h"
#include "window/translations.h"

#include <QDialog>
#include <QDialogButtonBox>
#include <QLabel>
#include <QPushButton>
#include <QTest>

#include <string>

namespace {

// The texts are kept as UTF-8 bytes and decoded with fromUtf8 where they are compared, since the
// German ones hold letters outside ASCII.
struct Caption {
    const char* control;
    const char* english;
    const char* german;
};
constexpr Caption kCaptions[] = {
    {"Panel1", "Radius", "Radius"},
    {"Panel2", "Angle Phase (X)", "Winkelphase (X)"},
    {"Panel3", "Angle Phase (Y)", "Winkelphase (Y)"},
    {"Panel4", "Density,Resolution", "Dichte, Auflösung"},
    {"Panel5", "Degree", "Grad"},
    {"Panel6", "Gravity", "Schwerkraft"},
    {"Button1", "&View Normal", "&Normalansicht"},
    {"Button3", "&View Reflection", "&Spiegelung"},
    {"Button4", "View 3", "Ansicht 3"},
    {"Button5", "&View 4", "&Ansicht 4"},
    {"Button2", "&Clear", "&Löschen"},
};

// The name is looked up among the form's panels first and its buttons second, so one table can
// cover both kinds of control.
QString captionOf(const TForm1& form, const char* name)
{
    if (const auto* panel = form.findChild<TPanel*>(QLatin1String(name)))
        return panel->text();
    if (const auto* button = form.findChild<TButton*>(QLatin1String(name)))
        return button->text();
    // A missing control yields a text that equals no caption, so the comparison fails and shows
    // the control's name instead of a null pointer being followed.
    return QStringLiteral("<no control %1>").arg(QLatin1String(name));
}

}  // namespace

// QObject has to stay the first base, as moc requires. The second base supplies form_ and
// makeForm(), which the slots share.
class TranslationTest : public QObject, FormFixture {
    Q_OBJECT

private slots:
    // Qt Test runs this after every test function and every data row, failed ones included, so no
    // test inherits another's language.
    void cleanup()
    {
        // The form goes before the translator is removed, so it never receives the language change
        // that the removal announces.
        form_.reset();
        if (translator_)
            QCoreApplication::removeTranslator(translator_.get());
        translator_.reset();
    }

    void englishWithoutTranslation()
    {
        makeForm();
        for (const Caption& row : kCaptions)
            QCOMPARE(captionOf(*form_, row.control), QString::fromUtf8(row.english));
        // The keys text names the commands without the ampersands of the captions: "&View Normal"
        // appears as "View Normal".
        QVERIFY(keysText().startsWith(QStringLiteral("  View Normal, View Reflection")));
    }

    void germanWithTranslation()
    {
        // Installed before the form is built, so that texts translated during its construction are
        // already German.
        installGerman();
        makeForm();
        for (const Caption& row : kCaptions)
            QCOMPARE(captionOf(*form_, row.control), QString::fromUtf8(row.german));
        // The mnemonics follow the German captions.
        QCOMPARE(form_->Button1->Mnemonic(), QChar(u'N'));
        // "&Löschen" gives L, where the English "&Clear" would give C.
        QCOMPARE(form_->Button2->Mnemonic(), QChar(u'L'));
        // "Ansicht 3" has no ampersand, so the mnemonic is the null character.
        QCOMPARE(form_->Button4->Mnemonic(), QChar());
        QCOMPARE(form_->SpinEdit2->Hint(), QStringLiteral("Phase 1"));
        QCOMPARE(form_->SpinEdit6->Hint(), QStringLiteral("Schwerkraft"));
        auto* note = form_->findChild<QLabel*>(QStringLiteral("SavingNote"));
        // QVERIFY leaves the test function when it fails, so the pointer is not followed when the
        // label is missing.
        QVERIFY(note);
        QCOMPARE(note->text(), QStringLiteral("Speichern…"));
        // The writer's message about memory, made untranslated, is translated in the report.
        QCOMPARE(cannotSaveMessage(QStringLiteral("/a.png"),
                                   QStringLiteral("not enough memory to write the picture")),
                 QStringLiteral("/a.png kann nicht gespeichert werden: nicht genug Speicher, um "
                                "das Bild zu schreiben"));
    }

    void germanKeys()
    {
        installGerman();
        // No form exists yet: the text depends only on the translator installed at the time of the
        // call.
        QVERIFY(keysText().startsWith(QStringLiteral("  Normalansicht, Spiegelung")));
        QVERIFY(keysText().contains(QStringLiteral("  Strg+S\n      speichert")));
        makeForm();
        form_->ShowKeys();
        // The window is found as a descendant of the form, so ShowKeys() must return while it
        // still exists, and it is destroyed together with the form.
        auto* keys = form_->findChild<QDialog*>(QStringLiteral("KeysWindow"));
        QVERIFY(keys);
        QCOMPARE(keys->windowTitle(), QStringLiteral("Tasten von Figures"));
    }

    // The report translates the engine's messages and leaves a message already composed in the
    // window's language as it is.
    void germanErrorReport_data()
    {
        QTest::addColumn<bool>("german");
        QTest::addColumn<QString>("thrown");
        QTest::addColumn<QString>("shown");
        QTest::newRow("zero divide") << true << QString() << "Gleitkommadivision durch null.";
        // "%1" must come through as plain characters, not as a placeholder to fill; the report
        // adds only the full stop.
        QTest::newRow("composed") << true << "%1 kann nicht gespeichert werden: x"
                                  << "%1 kann nicht gespeichert werden: x.";
        QTest::newRow("english") << false << QString() << "Floating point division by zero.";
    }
    void germanErrorReport()
    {
        QFETCH(bool, german);
        QFETCH(QString, thrown);
        QFETCH(QString, shown);
        // The English row relies on cleanup() having removed the translator that the rows before
        // it installed.
        if (german)
            installGerman();
        std::string text;
        // The reporter writes to a local string through a reference, so it may not stay installed
        // beyond this function.
        platform::Application->SetErrorReporter(
            [&](const std::string&, const std::string& reported) { text = reported; });
        // An empty text in the row stands for the engine's own zero-divide exception; other texts
        // are thrown as they are.
        if (thrown.isEmpty())
            platform::reportException(platform::EZeroDivide());
        else
            platform::reportException(platform::Exception(thrown.toStdString()));
        // Taken out before the comparison, because a failing QCOMPARE returns at once and would
        // leave the reporter pointing at a dead string.
        platform::Application->SetErrorReporter(nullptr);
        QCOMPARE(QString::fromStdString(text), shown);
    }

    void qtsOwnGerman()
    {
        std::unique_ptr<QTranslator> qt = qtTranslation(QLocale(QLocale::German, QLocale::Germany));
        if (!qt)
            QSKIP("Qt's German translation is not installed (qt6-translations-l10n)");
        QCoreApplication::installTranslator(qt.get());
        // The box is made after the translator is installed, because its standard button takes its
        // text on creation.
        QDialogButtonBox box(QDialogButtonBox::Close);
        const QString close = box.button(QDialogButtonBox::Close)->text().remove(u'&');
        // The caption is already copied, so the translator can go before the comparison, which
        // might return early.
        QCoreApplication::removeTranslator(qt.get());
        QCOMPARE(close, QStringLiteral("Schließen"));
    }

    // The languages are tried in the locale's order; a language without a translation gives none.
    void languageChoice()
    {
        // Austria finds a translation just as Germany does. These translators are only tested for
        // presence and dropped, never installed.
        QVERIFY(figuresTranslation(QLocale(QLocale::German, QLocale::Austria)));
        QVERIFY(figuresTranslation(QLocale(QLocale::German)));
        QVERIFY(!figuresTranslation(QLocale(QLocale::English, QLocale::UnitedStates)));
        QVERIFY(!figuresTranslation(QLocale(QLocale::Japanese)));
    }

private:
    // The locale is fixed, so the outcome does not depend on the language of the machine running
    // the tests.
    void installGerman()
    {
        translator_ = figuresTranslation(QLocale(QLocale::German, QLocale::Germany));
        QVERIFY(translator_);
        QVERIFY(QCoreApplication::installTranslator(translator_.get()));
    }

    // Qt does not take ownership of an installed translator, so it is held here until cleanup()
    // has removed it.
    std::unique_ptr<QTranslator> translator_;
};

FIGURES_QTEST_MAIN(TranslationTest)
#include "translation_test.moc"
