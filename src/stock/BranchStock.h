#pragma once

namespace sentinora {

struct JobContext;

// RecalcularEstoqueFilial: rebuilds estoquef, the stock of every product in
// every branch. Each branch other than the main branch (1) gets the count of
// the product's latest inventory plus the transfers and purchases since that
// moment, minus the transfers out; the main branch then gets whatever part of
// cadprod.qtestoque the other branches do not hold. Only branches that have
// rows in estoquef are rebuilt; rows of branches missing from cadempresa are
// deleted first. Brackets its work with "INICIO CONFERENCIA ESTOQUE FILIAIS "
// and "ESTOQUE FILIAIS CONFERIDO " lines and lets the window breathe twice
// per product. A start while another run of this process is under way (one
// it is nested in) returns at once and does nothing. A database error ends
// the run and goes up to the caller.
void RecalcularEstoqueFilial(JobContext& ctx);

// EstoqueFilialLivre: true while no branch stock recalculation runs.
bool EstoqueFilialLivre();

} // namespace sentinora
