#include "PerProductStock.h"
#include "stock/BranchStock.h"

namespace sentinora::reference {

// The branch stock has not been rewritten set-based yet: the job itself is
// still the per-product form, so the reference is the job.
void RecalcularEstoqueFilial(JobContext& ctx)
{
    sentinora::RecalcularEstoqueFilial(ctx);
}

} // namespace sentinora::reference
