#pragma once

#include <QtGlobal>

namespace sentinora {

// The stock jobs write through the sorted product list in chunks: a single
// product first, then 4,096 and then 16,384 at a time. The movement tables
// are read once per job (per branch for the branch stock), before the first
// chunk; a chunk reads only its own rows back from there, so the chunk size
// bounds what the client holds and what one write statement carries, not
// how often the movements are read. An error ends the run after the chunks
// already written, as it always has after the products already written.
inline qsizetype nextChunkSize(qsizetype previous)
{
    if (previous == 0)
        return 1;
    return previous == 1 ? 4096 : 16384;
}

} // namespace sentinora
