/*
 * Collects a label per unfit row in the order the run reports them; raiseIfAny, only on a
 * non-empty list, throws one Error naming the column, at most fifty labels and a count of the
 * rest.
 */
#include "UnfitFigures.h"

#include "core/Errors.h"

using namespace Qt::StringLiterals;

namespace sentinora {

void UnfitFigures::product(qint64 codprod)
{
    m_items.append(u"produto "_s + QString::number(codprod));
}

void UnfitFigures::product(qint64 codprod, const QString& branch)
{
    m_items.append(u"produto "_s + QString::number(codprod) + u" filial "_s + branch);
}

void UnfitFigures::raiseIfAny() const
{
    if (m_items.isEmpty())
        return;
    // One log line stays readable: the first ones by name, then a count.
    constexpr qsizetype named = 50;
    QString list = m_items.mid(0, named).join(u", "_s);
    // With 53 rows the list names the first 50, then ends " e mais 3".
    if (m_items.size() > named)
        list += u" e mais "_s + QString::number(m_items.size() - named);
    throw Error(u"Quantidade fora do intervalo de "_s + m_column + u", valor anterior mantido: "_s + list);
}

} // namespace sentinora
