/*
 * Builds the text of the alert mails: byte counts as gigabytes and percentages, numbers with the
 * regional separators, the disk lines, the company block, the sender name and the recipients.
 */
#include "AlertBody.h"

#include "config/Settings.h"
#include "core/RegionalFormats.h"
#include "db/Company.h"

#include <algorithm>
#include <cmath>

namespace sentinora {

double gigabytes(qint64 bytes)
{
    return double(bytes) / 1024.0 / 1024.0 / 1024.0;
}

double usedPercent(qint64 total, qint64 free)
{
    // The product is taken in qint64 before dividing. For example, total 200 and free 50 gives
    // 15000 / 200 = 75.0.
    return double((total - free) * 100) / double(total);
}

QString formatNumber(double value, int integerDigits, int decimals, bool grouped,
                     const RegionalFormats& formats)
{
    // The digits are formatted from the absolute value with '.' as the point, then split and
    // rebuilt with the regional separators. For example, 1234.567 with 1 integer digit, 2 decimals
    // and grouping gives "1234.57", then "1", "234" and "57", joined as "1.234,57" where the
    // separators are '.' and ','.
    const QString digits = QString::number(std::abs(value), 'f', decimals);
    const qsizetype point = digits.indexOf(u'.');
    QString integer = point < 0 ? digits : digits.left(point);
    const QString fraction = point < 0 ? QString() : digits.mid(point + 1);
    integer = integer.rightJustified(integerDigits, u'0');
    if (grouped) {
        // Inserting from the right keeps the positions still to be visited unchanged.
        for (qsizetype i = integer.size() - 3; i > 0; i -= 3)
            integer.insert(i, formats.thousandsSeparator());
    }
    QString text = fraction.isEmpty() ? integer : integer + formats.decimalSeparator() + fraction;
    // A negative value that rounds to all zeros, such as -0.001 with 2 decimals ("0.00"), gets no
    // minus sign.
    const bool zero =
        std::none_of(digits.cbegin(), digits.cend(), [](QChar c) { return c >= u'1' && c <= u'9'; });
    if (value < 0 && !zero)
        text.prepend(u'-');
    return text;
}

QStringList diskAlertLines(qint64 total, qint64 free, const RegionalFormats& formats)
{
    const QString gap = QStringLiteral("     ");
    auto gb = [&](qint64 bytes) { return formatNumber(gigabytes(bytes), 1, 2, true, formats); };
    return {QStringLiteral("Espaço Disco do Servidor: ") + gb(total) + QStringLiteral(" GB Tamanho do HD"),
            gap,
            QStringLiteral("Espaço Livre do Servidor: ") + gb(free) + QStringLiteral(" GB Livres no HD"),
            gap,
            QStringLiteral("Espaço Usado do Servidor: ") + gb(total - free) +
                QStringLiteral(" GB Usados do HD"),
            gap,
            QStringLiteral("Percentual  Espaço Usado: ") +
                formatNumber(usedPercent(total, free), 2, 1, false, formats) + QStringLiteral(" %"),
            gap};
}

QStringList companyBlock(const Company& company, const QDateTime& now, const RegionalFormats& formats)
{
    return {QStringLiteral("Sistema de Backup"),
            QStringLiteral(" "),
            QString(),
            QStringLiteral("Empresa:"),
            company.fantasia,
            QStringLiteral("Endereço: ") + company.endereco + QStringLiteral(", ") + company.numero,
            QStringLiteral("Bairro: ") + company.bairro,
            QStringLiteral("Cidade: ") + company.cidade,
            company.email,
            company.telefone,
            company.telefone2,
            QStringLiteral("Enviado em ") + formats.date(now.date()) + QStringLiteral(" às ") +
                formats.time(now.time())};
}

QString alertSenderName(const Company& company)
{
    return QStringLiteral("Sistema de Backup  - ") + company.fantasia;
}

QString alertRecipients(const MailSettings& settings)
{
    // The copy address comes first, then support, joined by ';'.
    return settings.copy + u';' + settings.support;
}

} // namespace sentinora
