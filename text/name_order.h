#pragma once

#include <string>
#include <string_view>

// App names in the order the Finder lists them: letters before their accents and case
// matter ("Ärger" beside "Arger", "über" beside "Uber"), numbers by their value ("App 9"
// before "App 10"), the same in every interface language.
namespace pivra {

// A key whose plain code-point order is that order. First the letters alone (marks dropped,
// lower case, a few letters spelt out: "ß" as "ss"), numbers by value; then, for names equal
// so far, the accents. Names that differ only in case (or in Unicode normalisation) get the
// same key, so a stable sort keeps their order.
std::u32string NameSortKey(std::string_view name);

}  // namespace pivra
