/*
 * Decides which settings file the programs read. An explicit file wins outright; otherwise the
 * file beside the executable is used if it exists, else the system file. Every candidate is
 * recorded for the error message, and the chosen file can then be tested for readability or a
 * permission refusal.
 */
#include "SettingsLocation.h"

#include "core/BuildInfo.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <cerrno>
#include <unistd.h>

namespace sentinora {

QString SettingsLocation::systemFile()
{
    return QStringLiteral("/etc/sentinora/sentinora.ini");
}

QString SettingsLocation::besideProgram(const QString& programFile)
{
    return QFileInfo(programFile).dir().filePath(QStringLiteral("sentinora.ini"));
}

SettingsLocation SettingsLocation::find(const QString& explicitFile, const QString& programFile,
                                        const QString& systemFile)
{
    SettingsLocation location;
    if (!explicitFile.isEmpty()) {
        location.m_path = explicitFile;
        location.m_tried = {explicitFile};
        return location;
    }
    const QString beside = besideProgram(programFile);
    location.m_tried = {beside, systemFile};
    // Only existence is tested here: a file beside the program that cannot be read is still
    // chosen, and readable() or denied() report it afterwards.
    location.m_path = QFileInfo::exists(beside) ? beside : systemFile;
    return location;
}

bool SettingsLocation::readable() const
{
    const QFileInfo info(m_path);
    return info.isFile() && info.isReadable();
}

bool SettingsLocation::denied() const
{
    // errno is read only when access() has failed, thanks to short-circuiting; a missing file
    // gives ENOENT and so does not count as denied.
    return ::access(QFile::encodeName(m_path).constData(), R_OK) != 0 && errno == EACCES;
}

QString SettingsLocation::missingMessage() const
{
    return QStringLiteral("Não foi possível ler o arquivo de configuração: ") + m_path +
           QStringLiteral(" (procurado em: ") + m_tried.join(QStringLiteral(", ")) +
           QStringLiteral("). Modelo com os valores padrão: ") + buildinfo::settingsTemplate();
}

} // namespace sentinora
