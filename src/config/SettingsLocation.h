#pragma once

#include <QString>
#include <QStringList>

namespace sentinora {

// Where both programs find their settings file: the file named with
// --config; else sentinora.ini beside the program when it exists (a copied
// installation, the demo); else the system's file of the installed package.
class SettingsLocation
{
public:
    static QString systemFile();
    static QString besideProgram(const QString& programFile);

    // `systemFile` is a parameter for tests; programs pass systemFile().
    static SettingsLocation find(const QString& explicitFile, const QString& programFile,
                                 const QString& systemFile = SettingsLocation::systemFile());

    // The file to read, and to write the window's numbers back to.
    const QString& path() const { return m_path; }
    // Every place looked at, in order.
    const QStringList& tried() const { return m_tried; }
    bool readable() const;
    // The file may be there but this account may not read it (or look into
    // its folder): the settings are the agent's account's only.
    bool denied() const;
    // Names where the programs looked and points to the shipped template.
    QString missingMessage() const;

private:
    QString m_path;
    QStringList m_tried;
};

} // namespace sentinora
