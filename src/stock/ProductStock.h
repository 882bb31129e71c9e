#pragma once

namespace sentinora {

struct JobContext;

// RecalcularEstoque: rebuilds cadprod.qtestoque of every active resale
// product from its movement ledger since its latest inventory, and sets the
// stock of every other product to 0. Brackets its work with "INICIO
// CONFERENCIA ESTOQUE " and "ESTOQUE CONFERIDO " lines, moves the gauge and
// lets the window breathe once per product.
//
// The shop sells while it runs. Products and movements are read a short
// key range at a time, never locking what a sale needs for more than a
// moment; the ledger is folded here, in date and time order. A product is
// written only when its stock changes, in short batches, and only where its
// stock is still the one read before the movements were: a product sold
// during the run keeps the stock the sale left and is put right by the next
// run (one line names such products). A product without ledger rows keeps
// its stock, and so does one whose latest applied count is empty (named in
// one line too). A database error ends the run after the chunks already
// written and goes up to the caller. A stock that cadprod.qtestoque cannot
// hold is not written: the run ends with one error naming such products.
void RecalcularEstoque(JobContext& ctx);

} // namespace sentinora
