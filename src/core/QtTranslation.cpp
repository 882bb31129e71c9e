/*
 * Installs Qt's Brazilian Portuguese base translation unless the environment opts out.
 */
#include "QtTranslation.h"

#include <QCoreApplication>
#include <QLibraryInfo>
#include <QTranslator>

namespace sentinora {

void installQtTranslation()
{
    if (qEnvironmentVariableIsSet("SENTINORA_QT_INGLES"))
        return;
    // Static, because the application keeps only a pointer to it.
    static QTranslator translator;
    if (translator.load(QStringLiteral("qtbase_pt_BR"), QLibraryInfo::path(QLibraryInfo::TranslationsPath)))
        QCoreApplication::installTranslator(&translator);
}

} // namespace sentinora
