#pragma once

namespace qz
{
struct Voice;

// Samples from one control step to the next.
constexpr int kControlInterval = 16;

// A voice's control step, run every kControlInterval samples while its pitch glides, drifts or wobbles: the
// glide moves on, the drift and vibrato phases advance, the frequency follows, and so does every
// increment that depends on it. Partials pushed above the alias limit fall silent for the rest of
// the note.
void controlStep (Voice& v) noexcept;

// The same step for count (1 to 4) voices due at the same sample, sharing the costly maths: the
// sines of all their drifts and vibratos in one batch, the exps of all their pitches in another,
// and the increments' divisions four at a time. Every voice ends with the same bits controlStep
// would give it.
void controlStepGroup (Voice* const* voices, int count) noexcept;
} // namespace qz
