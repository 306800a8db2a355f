#include "engine/maths/SineTable.h"

#include "engine/maths/Constants.h"

#include <atomic>
#include <cmath>
#include <mutex>

namespace qz
{

float sineTable[kSineTableSize + 1];
alignas (8) float sineStepTable[kSineTableSize][2];

namespace
{
std::atomic<bool> sineTableReady { false };
std::once_flag sineTableOnce;

void fillSineTable() noexcept
{
    // Computed in single precision on purpose: the last entry is sinf of the float nearest 2*pi,
    // a tiny positive number rather than 0.
    for (int i = 0; i <= kSineTableSize; ++i)
        sineTable[i] = std::sin (static_cast<float> (i) * kTwoPiF / static_cast<float> (kSineTableSize));
    for (int i = 0; i < kSineTableSize; ++i)
    {
        sineStepTable[i][0] = sineTable[i];
        sineStepTable[i][1] = sineTable[i + 1] - sineTable[i];
    }
    sineTableReady.store (true, std::memory_order_release);
}

// Fill at start-up so the audio thread never meets the once-only guard's lock.
const bool filledAtStartUp = (ensureSineTable(), true);
} // namespace

void ensureSineTable() noexcept
{
    if (sineTableReady.load (std::memory_order_acquire))
        return;
    std::call_once (sineTableOnce, fillSineTable);
}

} // namespace qz
