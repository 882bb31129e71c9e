#pragma once

namespace sentinora {

struct JobContext;

// RecalcularEstoque2: rebuilds cadprod.quota of every active resale product
// from its latest applied quota inventory (inventario) and the totals of
// purchases, sales invoices, entry invoices, production and raw-material
// consumption since that count. Every table is read once, in short ranges
// of its key, and the totals are added up here. All quotas are computed
// before any is written; they go back a few hundred per statement, only
// where they change and only where the stored quota is still the one read
// at the start (empty quotas are left alone). A product whose quota changed
// meanwhile keeps it and is named in a line; the next run sees the change.
// Brackets its work with "INICIO CONFERENCIA ESTOQUE 2 " and
// "ESTOQUE CONFERIDO 2 " lines, moves the gauge and lets the window breathe
// once per product in each of three passes (reading, computing, writing).
// A database error ends the run and goes up to the caller. A quota that
// cadprod.quota cannot hold is not written (the product keeps its old one)
// and the run ends with one error naming such products.
void RecalcularEstoque2(JobContext& ctx);

} // namespace sentinora
