#pragma once

namespace sentinora {

class ResultSet;
struct JobContext;

// RecalcularEstoque: rebuilds cadprod.qtestoque of every active resale
// product from its movement ledger since its latest inventory, and sets the
// stock of every other product to 0. Writes a product only when its stored
// stock differs; a product without ledger rows keeps its stock. Brackets its
// work with "INICIO CONFERENCIA ESTOQUE " and "ESTOQUE CONFERIDO " lines,
// moves the gauge and lets the window breathe once per product. The ledger
// of every product is read once into a temporary table; from there it is
// folded and the stocks written for a chunk of products at a time; a
// database error ends the run after the chunks already written and goes up
// to the caller. A stock that cadprod.qtestoque cannot hold is not written:
// the product keeps its old stock, every other product is written, and the
// run ends with one error naming such products.
void RecalcularEstoque(JobContext& ctx);

// The opening of the product stock run, whatever computes it: the start
// lines, the zeroing of products that are not for resale or are deleted, and
// the list of active resale products.
ResultSet startProductStockRun(JobContext& ctx);

} // namespace sentinora
