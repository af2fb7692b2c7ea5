#pragma once

#include <string>
#include <string_view>
#include <vector>

#include "scanner/signature_check.h"

// Nested code against the entry its enclosing seal records: every slice of every version
// must carry the recorded CDHash or satisfy the recorded requirement.
namespace pivra {

enum class RequirementMatch { Satisfied, NotSatisfied, NotEvaluated };

// Whether `slice` satisfies the code requirement a seal records for nested code (its text,
// as the seal holds it). `recorded` is a slice of the same code that carries the recorded
// CDHash, or null when none does. NotEvaluated when the requirement cannot be decided here.
RequirementMatch SatisfiesSealRequirement(std::string_view requirement, const SliceIdentity& slice,
                                          const SliceIdentity* recorded);

// One version of nested code (the empty label for the one the loader takes) and its slices.
struct CodeUnit {
    std::string label;  // "" or "Versions/B"
    std::vector<SliceIdentity> slices;
};

// Intact code against a seal entry: Valid when every slice carries `cdhash` or satisfies
// `requirement`, Modified when one does neither, NotChecked (naming the slice) when the
// requirement could not be decided.
SignatureVerdict MatchSealEntry(const std::string& cdhash, const std::string& requirement,
                                const std::vector<CodeUnit>& units);

}  // namespace pivra
