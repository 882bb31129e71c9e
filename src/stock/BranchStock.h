#pragma once

#include <QList>
#include <QVariant>

#include <functional>

namespace sentinora {

struct JobContext;

// RecalcularEstoqueFilial: rebuilds estoquef, the stock of every product in
// every branch. Each branch other than the main branch (1) gets the count of
// the product's latest inventory (0 for a branch the inventory has no column
// for: 0 or above 10) plus the transfers and purchases since that moment,
// minus the transfers out; the main branch then gets whatever part of
// cadprod.qtestoque the other branches do not hold. Only branches that have
// rows in estoquef are rebuilt; rows of branches missing from cadempresa are
// deleted first. Brackets its work with "INICIO CONFERENCIA ESTOQUE FILIAIS "
// and "ESTOQUE FILIAIS CONFERIDO " lines and lets the window breathe twice
// per product. A start while another run of this process is under way (one
// it is nested in) returns at once and does nothing. A database error ends
// the run and goes up to the caller. The rows are read and written for a
// chunk of products at a time, on a session of the job's own.
void RecalcularEstoqueFilial(JobContext& ctx);

// EstoqueFilialLivre: true while no branch stock recalculation runs.
bool EstoqueFilialLivre();

// The frame of a branch stock run, whatever computes it: the busy flag, the
// start and end lines, the gauge's visibility and the two preparation
// statements. `rebuild` gets the branches that have rows, in the order the
// server lists them, without the empty branch number.
void runBranchStock(JobContext& ctx, const std::function<void(const QList<QVariant>& branches)>& rebuild);

} // namespace sentinora
