#pragma once

namespace qz
{
// Thins the new notes of one column to a playable voicing: per colour at most maxPerChannel notes
// spread over the colour's range, no inner note closer than 3 semitones to a neighbour, and at most
// maxPerColumn notes over all colours.
//
// colours and notes describe the requests in order (count at most kMaxRequests). Writes the positions
// of the kept requests into kept, grouped by colour 0..8 and ascending by note within a colour, and
// returns how many. Requests of colours outside 0..8 are never kept.
struct VoicingLimiter
{
    static constexpr int kMaxRequests = 96;
    static constexpr int kColours = 9;

    static int keep (const int* colours, const int* notes, int count, int maxPerChannel, int maxPerColumn,
                     int* kept) noexcept;
};
} // namespace qz
