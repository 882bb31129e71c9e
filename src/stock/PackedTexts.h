#pragma once

#include <QByteArray>
#include <QString>
#include <vector>

namespace sentinora {

// The texts of one column as a job read them, for many rows, packed one
// after the other: a figure's text as the server wrote it out is what a
// guarded write compares the row with, and a large shop has hundreds of
// thousands of them. Texts are Latin-1 (a number's text is ASCII); an
// empty text stands for an empty (NULL) value.
class PackedTexts
{
public:
    using Number = quint32;

    Number add(const QString& text)
    {
        m_bytes += text.toLatin1();
        m_ends.push_back(quint32(m_bytes.size()));
        return Number(m_ends.size() - 1);
    }

    QString at(Number number) const
    {
        const quint32 begin = number == 0 ? 0 : m_ends[number - 1];
        return QString::fromLatin1(m_bytes.constData() + begin, qsizetype(m_ends[number] - begin));
    }

private:
    QByteArray m_bytes;
    std::vector<quint32> m_ends;
};

} // namespace sentinora
