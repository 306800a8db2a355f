/*
 * Resets an index to empty: zero column counts, trace invalid.
 */
#include "engine/index/PlaybackIndex.h"

namespace qz
{

void PlaybackIndex::clear() noexcept
{
    for (auto& column : columns)
        column.count = 0;
    trace.valid = 0;
}

} // namespace qz
