#pragma once

#include <QLocale>

// The program's own texts are written in English and translated to Chinese by Qt's translation system.
// The window always speaks Chinese; vorka-batch speaks the language of the user's locale.
namespace Translations {

// Installs the Chinese texts when the languages of `locale` put Chinese first; English stays otherwise.
void Install(const QLocale& locale);

} // namespace Translations
