/*
 * Test helpers that insert shop rows through bound parameters and read back one value; product and
 * company fill in defaults and call insert.
 */
#include "ShopBuilder.h"

#include "core/Errors.h"

namespace sentinora::test {

// Column names and :name placeholders follow the order of values. For example,
// {{"codprod",7},{"descricao","X"}} becomes INSERT INTO t (codprod,descricao) VALUES
// (:codprod,:descricao). Names are put into the SQL text, so each must be a valid column.
void ShopBuilder::insert(const QString& table, const SqlParams& values)
{
    QStringList names;
    QStringList placeholders;
    for (const auto& [name, value] : values) {
        names.append(name);
        placeholders.append(u':' + name);
    }
    m_db.execute({QStringLiteral("INSERT INTO %1 (%2) VALUES (%3)")
                      .arg(table, names.join(u','), placeholders.join(u','))},
                 values);
}

// An empty descricao becomes "PRODUTO <code>"; a null revenda or excluido is bound as SQL NULL.
void ShopBuilder::product(int code, const Product& p)
{
    insert(QStringLiteral("cadprod"),
           {{QStringLiteral("codprod"), code},
            {QStringLiteral("descricao"),
             p.descricao.isEmpty() ? QStringLiteral("PRODUTO %1").arg(code) : p.descricao},
            {QStringLiteral("referencia"), QStringLiteral("REF%1").arg(code)},
            {QStringLiteral("revenda"), p.revenda.isNull() ? QVariant() : QVariant(p.revenda)},
            {QStringLiteral("excluido"), p.excluido.isNull() ? QVariant() : QVariant(p.excluido)},
            {QStringLiteral("qtestoque"), p.qtestoque},
            {QStringLiteral("quota"), p.quota}});
}

void ShopBuilder::company(int codempresa, const QString& cnpj, const SqlParams& more)
{
    SqlParams values{{QStringLiteral("codempresa"), codempresa}, {QStringLiteral("cnpj"), cnpj}};
    // The more fields follow codempresa and cnpj in the column list.
    values += more;
    insert(QStringLiteral("cadempresa"), values);
}

QVariant ShopBuilder::scalar(const QString& sql)
{
    const ResultSet rows = m_db.query({sql});
    // A query with no rows throws Error naming the SQL; otherwise the first column of the first
    // row is returned.
    if (rows.isEmpty())
        throw Error(QStringLiteral("no row: ") + sql);
    return rows.value(0, 0);
}

} // namespace sentinora::test
