/*
 * Fills a Company from the first row of cadempresa and leaves any column the result lacks as empty
 * text.
 */
#include "Company.h"

#include "Connection.h"

namespace sentinora {

Company Company::read(Connection& db)
{
    const ResultSet rows = db.query({QStringLiteral("select * from cadempresa")});
    Company c;
    // An empty table returns found false with every text empty.
    if (rows.isEmpty())
        return c;
    c.found = true;
    // Checks the result's column names case-insensitively first, so an absent column yields an
    // empty string instead of a lookup.
    auto text = [&](const char16_t* name) {
        const QString column = QString::fromUtf16(name);
        for (const QString& existing : rows.columns()) {
            if (existing.compare(column, Qt::CaseInsensitive) == 0)
                return rows.value(0, column).toString();
        }
        return QString();
    };
    c.codempresa = text(u"codempresa");
    c.cnpj = text(u"cnpj");
    c.email = text(u"email");
    c.fantasia = text(u"fantasia");
    c.endereco = text(u"endereco");
    c.numero = text(u"numero");
    c.bairro = text(u"bairro");
    c.cidade = text(u"cidade");
    c.telefone = text(u"telefone");
    c.telefone2 = text(u"telefone2");
    return c;
}

} // namespace sentinora
