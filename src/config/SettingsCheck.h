#pragma once

#include <QList>
#include <QString>
#include <QStringList>
#include <functional>

namespace sentinora {

class IniFile;

// What the agent could not understand in its settings file, said once at
// start: a value it cannot use (with the value in the file and the one used
// instead), a key or a section it does not know, lines outside any section
// and lines that are neither. Each reader of the file describes its keys
// here; a key nobody described is unknown.
class SettingsCheck
{
public:
    // Why `value` (trimmed, never empty) is not understood and what is used
    // instead ("não é um número inteiro; usado o padrão 6"); empty when it is
    // understood.
    using Judge = std::function<QString(const QString& value)>;

    // A key whose value is judged; a null judge takes any text. A value
    // that holds a secret (an address with its token) is judged without
    // being quoted: `quote` false.
    void add(const QString& section, const QString& key, Judge judge = {}, bool quote = true);
    // Keys that take any text.
    void addText(const QString& section, const QStringList& keys);

    // A whole decimal number in [min, max]. `clamps`: a number outside is
    // brought to the nearest bound (else it is used as it is); a text that
    // is not a number gives `fallback`.
    static Judge integer(int min, int max, int fallback, bool clamps = true);
    // One of `choices` (letter case aside); anything else gives `fallback`.
    static Judge choice(const QStringList& choices, const QString& fallback);

    // One line per thing not understood in `ini`, in the file's order; a
    // file without any known section gives one line for the whole file.
    // Values of keys that take any text (passwords among them) and lines
    // that are not understood are never quoted.
    QStringList problems(const IniFile& ini) const;

private:
    struct Rule
    {
        QString section;
        QString key;
        Judge judge;
        bool quote = true;
    };
    const Rule* find(const QString& section, const QString& key) const;
    bool knowsSection(const QString& section) const;

    QList<Rule> m_rules;
};

} // namespace sentinora
