#pragma once

#include <QString>

namespace sentinora {

class Connection;

// The company row: the first row the server returns for
// "select * from cadempresa". Missing columns and an empty table read as
// empty texts.
struct Company
{
    bool found = false;
    QString codempresa;
    QString cnpj;
    QString email;
    QString fantasia;
    QString endereco;
    QString numero;
    QString bairro;
    QString cidade;
    QString telefone;
    QString telefone2;

    static Company read(Connection& db);
};

} // namespace sentinora
