#include "engine/scan/VoicingLimiter.h"

#include <algorithm>
#include <cstdlib>

namespace qz
{
namespace
{
// Stable insertion sort of request positions by note: equal notes keep their order.
void sortByNote (int* positions, int n, const int* notes) noexcept
{
    for (int i = 1; i < n; ++i)
    {
        const int p = positions[i];
        int j = i - 1;
        while (j >= 0 && notes[positions[j]] > notes[p])
        {
            positions[j + 1] = positions[j];
            --j;
        }
        positions[j + 1] = p;
    }
}

// Keeps the lowest and highest note and fills up with the inner notes farthest from everything kept,
// so a dense cluster is voiced as a spread chord. sorted holds n positions ascending by note.
int spread (const int* sorted, int n, int maxPerChannel, const int* notes, int* kept) noexcept
{
    if (n <= std::max (maxPerChannel, 1))
    {
        std::copy (sorted, sorted + n, kept);
        return n;
    }
    bool taken[VoicingLimiter::kMaxRequests] {};
    int keptCount = 0;
    kept[keptCount++] = sorted[0];
    kept[keptCount++] = sorted[n - 1];
    taken[0] = taken[n - 1] = true;
    while (keptCount < maxPerChannel)
    {
        int best = -1;
        int bestDistance = -1;
        for (int i = 1; i < n - 1; ++i)
        {
            if (taken[i])
                continue;
            int distance = 1000;
            for (int k = 0; k < keptCount; ++k)
                distance = std::min (distance, std::abs (notes[sorted[i]] - notes[kept[k]]));
            if (distance > bestDistance) // strict: the lower note wins a tie
            {
                best = i;
                bestDistance = distance;
            }
        }
        if (best < 0)
            break;
        taken[best] = true;
        kept[keptCount++] = sorted[best];
    }
    sortByNote (kept, keptCount, notes);
    return keptCount;
}

// Drops inner notes closer than 3 semitones to a neighbour, one at a time from the bottom.
int thin (int* kept, int n, const int* notes) noexcept
{
    bool removed = true;
    while (n >= 3 && removed)
    {
        removed = false;
        for (int i = 1; i < n - 1; ++i)
        {
            const int note = notes[kept[i]];
            if (note - notes[kept[i - 1]] < 3 || notes[kept[i + 1]] - note < 3)
            {
                std::copy (kept + i + 1, kept + n, kept + i);
                --n;
                removed = true;
                break;
            }
        }
    }
    return n;
}

// Removes notes from the busiest colour (lowest colour on ties) until the column total fits: its
// second-lowest note while it has three or more, so the bass stays, else its lowest.
int limitColumn (int* kept, int n, int maxPerColumn, const int* colours) noexcept
{
    const int limit = std::max (maxPerColumn, 1);
    while (n > limit)
    {
        int perColour[VoicingLimiter::kColours] {};
        for (int i = 0; i < n; ++i)
            ++perColour[colours[kept[i]]];
        int busiest = 0;
        for (int c = 1; c < VoicingLimiter::kColours; ++c)
            if (perColour[c] > perColour[busiest])
                busiest = c;
        const int skip = perColour[busiest] >= 3 ? 1 : 0;
        int seen = 0;
        for (int i = 0; i < n; ++i)
        {
            if (colours[kept[i]] != busiest)
                continue;
            if (seen++ == skip)
            {
                std::copy (kept + i + 1, kept + n, kept + i);
                --n;
                break;
            }
        }
    }
    return n;
}
} // namespace

int VoicingLimiter::keep (const int* colours, const int* notes, int count, int maxPerChannel, int maxPerColumn,
                          int* kept) noexcept
{
    count = std::min (std::max (count, 0), kMaxRequests);
    int keptCount = 0;
    for (int colour = 0; colour < kColours; ++colour)
    {
        int sorted[kMaxRequests];
        int n = 0;
        for (int i = 0; i < count; ++i)
            if (colours[i] == colour)
                sorted[n++] = i;
        if (n == 0)
            continue;
        sortByNote (sorted, n, notes);
        int* group = kept + keptCount;
        int groupCount = spread (sorted, n, maxPerChannel, notes, group);
        groupCount = thin (group, groupCount, notes);
        keptCount += groupCount;
    }
    return limitColumn (kept, keptCount, maxPerColumn, colours);
}
} // namespace qz
