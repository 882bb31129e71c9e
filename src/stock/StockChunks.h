#pragma once

#include <QtGlobal>

namespace sentinora {

// The stock jobs work through the sorted product list in chunks that grow
// from a single product to 64, 4,096 and then 16,384: the first products
// are written at once, and the few later chunks keep the number of passes
// over the movement tables small, which is what costs where those tables
// have no index on the product code. An error ends the run after the chunks already
// written, as it always has after the products already written.
inline qsizetype nextChunkSize(qsizetype previous)
{
    constexpr qsizetype largest = 16384;
    return previous == 0 ? 1 : qMin(previous * 64, largest);
}

} // namespace sentinora
