#pragma once

#include "db/Connection.h"

#include <QDate>
#include <QString>
#include <QTime>
#include <QVariant>

namespace sentinora::test {

// States a shop scenario in a few lines against a database with the shop
// schema, e.g.:
//   shop.product(7);
//   shop.company(1, "00.000.000/0000-00");
//   shop.insert("pedido", {{"numped", 1}, {"dtpedido", QDate(2025, 5, 9)}});
// Values go through bound parameters; NULL is QVariant().
class ShopBuilder
{
public:
    explicit ShopBuilder(Connection& db) : m_db(db) {}

    struct Product
    {
        QString revenda = QStringLiteral("S");
        QString excluido = QStringLiteral("N");
        QVariant qtestoque = 0;
        QVariant quota = 0;
        QString descricao;
    };

    void insert(const QString& table, const SqlParams& values);
    void product(int code, const Product& p);
    void product(int code) { product(code, Product{}); }
    void company(int codempresa, const QString& cnpj, const SqlParams& more = {});

    // A single value, e.g. scalar("select qtestoque from cadprod where codprod=7").
    QVariant scalar(const QString& sql);

    Connection& db() { return m_db; }

private:
    Connection& m_db;
};

} // namespace sentinora::test
