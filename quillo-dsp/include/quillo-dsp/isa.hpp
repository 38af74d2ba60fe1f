#pragma once

namespace quillo {

// Instruction sets a unit may run its inner loops with. Every choice gives the
// same bits; the wider one is faster.
enum class Isa { Baseline, Avx2 };

// The widest choice this processor supports.
Isa best_isa();

}  // namespace quillo
