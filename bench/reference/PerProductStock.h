#pragma once

namespace sentinora {

struct JobContext;

// The stock jobs as the shop system has always run them: a few statements
// per product (and per branch), one product at a time. Same results, log
// lines and gauge as the jobs of src/stock, which compute set-based; kept to
// check those against and to measure them by.
namespace reference {

void RecalcularEstoque(JobContext& ctx);
void RecalcularEstoque2(JobContext& ctx);
// Shares EstoqueFilialLivre with the job.
void RecalcularEstoqueFilial(JobContext& ctx);

} // namespace reference
} // namespace sentinora
