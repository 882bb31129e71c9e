#pragma once

#include <QString>
#include <QStringList>

namespace sentinora {

// A Windows-style INI file: "[Section]" lines and "key=value" lines. Section
// and key names match without regard to letter case; values are taken as the
// text after '=' with surrounding blanks removed. Lines that are neither
// (comments, blanks) are kept as they are when the file is written back.
class IniFile
{
public:
    explicit IniFile(QString path);

    const QString& path() const { return m_path; }

    // A missing or unreadable file reads as empty.
    void load();
    // Writes atomically, readable and writable by the owner only (the file
    // holds passwords); where its folder takes no new file, rewrites the file
    // in place. Throws Error when the file cannot be written.
    void save() const;

    bool contains(const QString& section, const QString& key) const;
    QString value(const QString& section, const QString& key, const QString& fallback = {}) const;
    // The integer of the key, or the fallback when it is missing or not a
    // whole decimal number.
    int intValue(const QString& section, const QString& key, int fallback) const;
    void setValue(const QString& section, const QString& key, const QString& value);

    // The file's lines as read, for a check of what they hold.
    const QStringList& lines() const { return m_lines; }
    // Whether `line` is a "[Section]" line, and the section it names.
    static bool isSectionLine(const QString& line);
    static QString sectionName(const QString& line);

private:
    int findSection(const QString& section) const;
    int findKey(int sectionLine, const QString& key) const;

    QString m_path;
    QStringList m_lines;
};

} // namespace sentinora
