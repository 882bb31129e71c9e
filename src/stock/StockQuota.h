#pragma once

namespace sentinora {

class ResultSet;
struct JobContext;

// RecalcularEstoque2: rebuilds cadprod.quota of every active resale product
// from its latest applied quota inventory (inventario) and the totals of
// purchases, sales invoices, entry invoices, production and raw-material
// consumption since that count, read for many products per statement. All
// quotas are computed first and written at the end by one UPDATE that
// leaves equal (and empty) stored quotas alone. Brackets its
// work with "INICIO CONFERENCIA ESTOQUE 2 " and "ESTOQUE CONFERIDO 2 " lines,
// moves the gauge and lets the window breathe once per product in each pass.
// A database error ends the run and goes up to the caller. A quota that
// cadprod.quota cannot hold is not written (the product keeps its old one)
// and the run ends with one error naming such products.
void RecalcularEstoque2(JobContext& ctx);

// The opening of the quota run, whatever computes it: the start lines and
// the list of active resale products.
ResultSet startQuotaRun(JobContext& ctx);

} // namespace sentinora
