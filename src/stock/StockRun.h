#pragma once

#include <QString>
#include <functional>

namespace sentinora {

struct JobContext;
class WindowTimer;

// The period of the hourly stock run, in milliseconds.
constexpr quint32 stockRunInterval = 3600000;

// Companies whose branch stock is kept by other means: their registry
// numbers (cnpj), compared as whole texts, punctuation included.
bool skipsBranchStock(const QString& cnpj);

// btnEstoqueClick, the stock run: disables tmEstoque, then runs the product
// stock, the stock quota and - unless the company's registry number is one
// of the listed ones - the branch stock recalculations, each on its own so
// that an error in one does not keep the next from running; such an error
// leaves one line in the activity log: "Erro em " + the job + ": " + its text. At the end
// tmEstoque gets a fresh full hour and `enableButton` enables btnEstoque.
// An error reading the company row goes up to the caller after the timer is
// re-armed and the button enabled.
void btnEstoqueClick(JobContext& ctx, WindowTimer& tmEstoque, const std::function<void()>& enableButton);

// Button4Click ("ESTATÍSTICAS"): the stock quota recalculation; its error
// goes up to the caller.
void Button4Click(JobContext& ctx);

// Button5Click ("ESTOQ. FILIAIS"): the branch stock recalculation; its error
// goes no further than its log line.
void Button5Click(JobContext& ctx);

} // namespace sentinora
