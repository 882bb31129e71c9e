#pragma once

#include <QDate>
#include <QString>

namespace sentinora {

// The digits '0'..'9' of the text in their order; "00000000000" (eleven zeros)
// when none remain. Puts codes read as text into statements.
QString SoNumeros(const QString& texto);

// Every comma replaced by a point: a number in the regional format becomes SQL
// number syntax.
QString TrocaVirgula(const QString& texto);

// A date as eight digits, "yyyymmdd", as statements write it.
QString dateDigits(const QDate& date);

} // namespace sentinora
