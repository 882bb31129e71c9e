#pragma once

#include <QtGlobal>

namespace sentinora {

// The stock jobs work through the sorted product list in chunks that grow
// fourfold from a single product up to a few thousand: the first products
// are written at once, and the statement cost is spread over many products
// once the run is under way. An error ends the run after the chunks already
// written, as it always has after the products already written.
inline qsizetype nextChunkSize(qsizetype previous)
{
    constexpr qsizetype largest = 8192;
    return previous == 0 ? 1 : qMin(previous * 4, largest);
}

} // namespace sentinora
