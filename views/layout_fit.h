#pragma once

#include <vector>

namespace pivra {

// A control's rectangle in its window's content area.
struct Box {
    int x = 0, y = 0, width = 0, height = 0;
    int Right() const { return x + width; }
    bool operator==(const Box&) const = default;
};

// A row of controls, left to right, on a toolkit whose controls may need more room than the
// fixed layout gives them. Each control keeps its place and grows to its needed width; one that
// would then run into the next control or past `right` (or its own laid-out right edge, if that
// is further) moves left just far enough, never into the one before it nor past `left`. Only
// where that is not enough are the following controls pushed right. Heights are left alone.
std::vector<Box> FitRow(std::vector<Box> row, const std::vector<int>& neededWidths, int left,
                        int right);

}  // namespace pivra
