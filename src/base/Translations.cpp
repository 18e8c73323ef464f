#include "base/Translations.h"

#include <QCoreApplication>
#include <QTranslator>

namespace Translations {

void Install(const QLocale& locale)
{
    // Lives as long as the process: texts are translated on worker threads until the very end.
    static QTranslator* const translator = new QTranslator;
    // Looks for vorka_<language>.qm in the locale's order of languages; only Chinese is there.
    if (translator->load(locale, QStringLiteral("vorka"), QStringLiteral("_"), QStringLiteral(":/i18n")))
        QCoreApplication::installTranslator(translator);
}

} // namespace Translations
