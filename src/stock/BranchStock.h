#pragma once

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
// deleted first. A row the run creates in a branch other than the main one
// starts from 0, like every existing one. Brackets its work with "INICIO CONFERENCIA ESTOQUE FILIAIS "
// and "ESTOQUE FILIAIS CONFERIDO " lines and lets the window breathe twice
// per product. A start while another run of this process is under way (one
// it is nested in) returns at once and does nothing. A database error ends
// the run and goes up to the caller. Every table is read in short ranges of
// its key and the rows are written a few hundred at a time, each only where
// it still holds the value read (see BranchStockPass), on a session of the
// job's own.
void RecalcularEstoqueFilial(JobContext& ctx);

// EstoqueFilialLivre: true while no branch stock recalculation runs.
bool EstoqueFilialLivre();

// The frame of a branch stock run, whatever computes it: the busy flag, the
// start and end lines and the gauge's visibility around `rebuild`.
void runBranchStock(JobContext& ctx, const std::function<void()>& rebuild);

// The busy flag of the branch stock, held from construction to destruction
// when it was free then (held() says whether it was): the stock run holds
// it from the branch stock's first read to its last write.
class BranchStockClaim
{
public:
    BranchStockClaim();
    ~BranchStockClaim();
    BranchStockClaim(const BranchStockClaim&) = delete;
    BranchStockClaim& operator=(const BranchStockClaim&) = delete;
    bool held() const { return m_held; }

private:
    bool m_held;
};

// The start and end lines and the gauge's visibility around `rebuild`, for
// a run that holds the claim.
void branchStockFrame(JobContext& ctx, const std::function<void()>& rebuild);

} // namespace sentinora
