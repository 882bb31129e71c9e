#pragma once

#include <QString>
#include <functional>

namespace sentinora {

class Connection;

// One product of cadprod as a stock job reads it.
struct ScannedProduct
{
    qint64 codprod;
    bool active;    // revenda='S' and excluido='N': its figures are worked out
    bool inactive;  // revenda<>'S' or excluido='S': its stock is 0
    bool resale;    // revenda='S'
    bool notResale; // revenda='N': its stock in every branch is 0
    // The job's column as the server writes it out; empty when the column
    // is empty (NULL), and then the job never writes it.
    QString stored;
};

// Reads every product with `column` (cadprod's own column name) a bounded
// range of codes at a time (KeyRangeScan), lowest code first.
void scanProducts(Connection& db, const QString& column,
                  const std::function<void(const ScannedProduct&)>& each);

} // namespace sentinora
