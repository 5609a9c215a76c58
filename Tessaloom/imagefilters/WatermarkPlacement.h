// The nine placements of the two watermarks, numbered row by row from the top left.
#pragma once

// 0 left, 1 centre, 2 right.
inline int Placement_column(int placement) { return placement % 3; }
// 0 top, 1 middle, 2 bottom.
inline int Placement_row(int placement) { return placement / 3; }
