#pragma once

#include <QString>

namespace sentinora {

struct JobContext;

// The period of the hourly stock run, in milliseconds.
constexpr quint32 stockRunInterval = 3600000;

// Companies whose branch stock is kept by other means: their registry
// numbers (cnpj), compared as whole texts, punctuation included.
bool skipsBranchStock(const QString& cnpj);

// The stock run (btnEstoque, tmEstoque): the product stock, the stock quota
// and - unless the company's registry number is one of the listed ones - the
// branch stock recalculations. The three read the movements in one scan
// (StockScan) and then work out and write their figures one after the
// other, each on its own so that an error in one does not keep the next
// from running; such an error leaves one line in the activity log: "Erro
// em " + the job + ": " + its text. When the shared scan fails, one line
// says so and each job runs again alone, reading only its own tables. An error reading the
// company row goes up to the caller. The agent's scheduler gives tmEstoque
// a fresh full hour when the run ends, however it ends.
void runStock(JobContext& ctx);

// The stock quota alone (Button4, "ESTATÍSTICAS"): the stock quota recalculation; its error
// goes up to the caller.
void recalculateQuota(JobContext& ctx);

// The branch stock alone (Button5, "ESTOQ. FILIAIS"): the branch stock recalculation; its error
// goes no further than its log line.
void recalculateBranchStock(JobContext& ctx);

} // namespace sentinora
