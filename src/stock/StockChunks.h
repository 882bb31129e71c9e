#pragma once

#include <QtGlobal>

namespace sentinora {

// The stock jobs work through the sorted product list in chunks: a single
// product first, so the first product is written at once, then 4,096 and
// then 16,384 at a time. Each chunk costs a fixed pass over the movement
// tables, the more so where they have no index on the product code, so the
// chunks are few; the largest bounds the server's sort. An error ends the
// run after the chunks already written, as it always has after the products
// already written.
inline qsizetype nextChunkSize(qsizetype previous)
{
    if (previous == 0)
        return 1;
    return previous == 1 ? 4096 : 16384;
}

} // namespace sentinora
