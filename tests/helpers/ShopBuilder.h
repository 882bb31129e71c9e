#pragma once

#include "db/Connection.h"

#include <QDate>
#include <QList>
#include <QMap>
#include <QString>
#include <QTime>
#include <QVariant>

namespace sentinora::test {

// States a shop scenario in a few lines against a database with the shop
// schema, e.g.:
//   shop.product(7);
//   shop.company(1, "00.000.000/0000-00");
//   shop.insert("pedido", {{"numped", 1}, {"dtpedido", QDate(2025, 5, 9)}});
//   shop.sale({.date = day, .time = QTime(9, 0), .items = {{7, 2}}, .codcli = 1});
// Values go through bound parameters; NULL is QVariant(). The movement
// builders number their documents themselves and return the number.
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
        QString descricao{};
    };

    void insert(const QString& table, const SqlParams& values);
    void product(int code, const Product& p);
    void product(int code) { product(code, Product{}); }
    void company(int codempresa, const QString& cnpj, const SqlParams& more = {});

    // A single value, e.g. scalar("select qtestoque from cadprod where codprod=7").
    QVariant scalar(const QString& sql);

    Connection& db() { return m_db; }

    // --- people and codes ---
    void employee(int codfunc, const QString& nome = QString());
    void customer(int codcli, const QString& cliente = QString());
    void supplier(int codfornec, const QString& fornecedor = QString());
    void cfop(int code, const QString& descricao);

    // --- movements; a line is a product and its quantity (NULL allowed) ---
    struct Line
    {
        int codprod{};
        QVariant qt{};
    };

    struct Sale
    {
        QDate date{};
        QVariant time{};
        QList<Line> items{};
        QVariant codfuncdeb{};
        QVariant codcli{};
        QString tipopedido = QStringLiteral("V");
        QVariant dtcancel{};
        QString estatistica = QStringLiteral("S");
    };
    int sale(const Sale& s);

    // An incoming invoice (nfentradas); posted (dtatualizacao set) unless told.
    struct Purchase
    {
        QDate date{};
        QVariant time{};
        QList<Line> items{};
        QString tipo = QStringLiteral("1B");
        int codfornec = 1;
        bool posted = true;
        QVariant codfilial = 1;
    };
    int purchase(const Purchase& p);

    // An outgoing invoice (nfsaidas) with items of one cfop.
    struct Invoice
    {
        QDate date{};
        QVariant time{};
        QList<Line> items{};
        int cfop = 5102;
        QString tipo = QStringLiteral("1A");
        QString entSai = QStringLiteral("SAIDA");
        QVariant codcli = 1;
        QVariant denegada = QStringLiteral("N");
        QVariant finalOperacao = QStringLiteral("2");
        QVariant dtcancel{};
        QVariant itemCancelled{}; // dtcancelamento of every item
    };
    int invoice(const Invoice& i);

    int production(const QDate& date, const QVariant& time, const QList<Line>& items);
    // tipo 'E' (received) or 'S' (sent).
    int goodsTransfer(const QString& tipo, const QDate& date, const QVariant& time, const QList<Line>& items);
    // A transfer between branches, completed on dtbaixa (NULL: still open).
    int branchTransfer(const QVariant& dtbaixa, const QVariant& hrbaixa, int from, int to,
                       const QList<Line>& items);
    void rawMaterial(int codprod, const QVariant& qtde, const QString& tipomov, const QDate& date,
                     const QVariant& time = QVariant());
    void cancelledItem(int codprod, const QVariant& qtde, const QDate& date,
                       const QVariant& time = QVariant());
    // An exchange; each line's customer is `codcli` (NULL: none).
    int exchange(const QDate& date, const QVariant& time, const QList<Line>& items, const QVariant& codcli);

    // A stock inventory (cadinventario): applied on dtatualiza at HrAtualiza
    // (both may be NULL). Each item has its total qt and its counts per
    // branch (qt01..qt10).
    struct CountedItem
    {
        int codprod{};
        QVariant qt{};
        QMap<int, QVariant> perBranch{};
    };
    int stockInventory(const QVariant& dtatualiza, const QVariant& hrAtualiza,
                       const QList<CountedItem>& items);

    // A quota inventory (inventario); each item carries its count time.
    struct QuotaItem
    {
        int codprod{};
        QVariant qt{};
        QVariant hrcont{};
    };
    int quotaInventory(const QDate& dtinvent, bool applied, const QList<QuotaItem>& items);

    // An estoquef row; returns its codestfil.
    int branchStock(const QVariant& codfilial, int codprod, const QVariant& qt);

    // --- reading back ---
    QVariant stock(int codprod);
    QVariant quota(int codprod);
    // The qt of every estoquef row of a product in a branch, by codestfil.
    QList<QVariant> branchRows(int codprod, int codfilial);
    int rowCount(const QString& table, const QString& where = QString());

private:
    int next(const QString& kind) { return ++m_numbers[kind]; }

    Connection& m_db;
    QMap<QString, int> m_numbers;
};

} // namespace sentinora::test
