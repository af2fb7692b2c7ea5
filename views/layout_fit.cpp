/*
 * Fits a row of boxes in one left-to-right pass that carries the previous box's right edge along
 * as the floor for the next one.
 */
#include "views/layout_fit.h"

#include <algorithm>
#include <cstddef>

namespace pivra {

std::vector<Box> FitRow(std::vector<Box> row, const std::vector<int>& neededWidths, int left,
                        int right) {
    int before = row.empty() ? left : std::min(left, row.front().x);  // the previous right edge
    for (std::size_t i = 0; i < row.size(); ++i) {
        Box& box = row[i];
        const int laidOutRight = box.Right();
        if (i < neededWidths.size()) box.width = std::max(box.width, neededWidths[i]);
        const int limit = i + 1 < row.size() ? row[i + 1].x : std::max(right, laidOutRight);
        // With limit 790, a box at 640 grown to 156 would end at 796, so it moves to 634.
        if (box.Right() > limit) box.x = std::max(limit - box.width, before);
        before = box.Right();
        if (i + 1 < row.size()) row[i + 1].x = std::max(row[i + 1].x, before);
    }
    return row;
}

}  // namespace pivra
