#pragma once

#include <QHash>
#include <QtGlobal>
#include <limits>
#include <vector>

namespace sentinora {

// Each product code's place in a job's list, looked up once per movement
// row: a plain table over the codes' range where the codes are mostly
// consecutive (as a shop's are), a hash otherwise.
class ProductIndex
{
public:
    static constexpr quint32 none = std::numeric_limits<quint32>::max();

    ProductIndex() = default;
    // `codes` in the list's order.
    template <typename Codes> explicit ProductIndex(const Codes& codes)
    {
        if (codes.empty())
            return;
        qint64 low = std::numeric_limits<qint64>::max();
        qint64 high = std::numeric_limits<qint64>::min();
        for (qint64 code : codes) {
            low = std::min(low, code);
            high = std::max(high, code);
        }
        const quint64 span = quint64(high) - quint64(low);
        if (span < quint64(codes.size()) * 4 + 4096) {
            m_low = low;
            m_table.assign(size_t(span) + 1, none);
            quint32 place = 0;
            for (qint64 code : codes)
                m_table[size_t(code - low)] = place++;
        } else {
            m_hash.reserve(qsizetype(codes.size()));
            quint32 place = 0;
            for (qint64 code : codes)
                m_hash.insert(code, place++);
        }
    }

    // The code's place, or `none`.
    quint32 find(qint64 code) const
    {
        if (!m_table.empty()) {
            if (code < m_low || quint64(code) - quint64(m_low) >= m_table.size())
                return none;
            return m_table[size_t(code - m_low)];
        }
        return m_hash.value(code, none);
    }

private:
    qint64 m_low = 0;
    std::vector<quint32> m_table;
    QHash<qint64, quint32> m_hash;
};

} // namespace sentinora
