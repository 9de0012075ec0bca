// The picture of a set on the working form against a reference drawn pixel
// by pixel from the definitions: the framed box with its ticks, then the
// cells from the greatest down, each diamond, bar and block given by the
// pixels it covers rather than by positions in a grid.

#include <gtest/gtest.h>

#include <algorithm>
#include <cstdlib>
#include <random>
#include <string>
#include <tuple>
#include <vector>

#include "set_pictures.h"
#include "set_text.h"

namespace {

constexpr int black = 0, grey = 21, white = 28;

struct cell {
    int dimension;
    std::vector<std::pair<bool, int>> axes;  // per axis: open, then k
};

// The cells of a set of the line or the plane, as they are in the plane.
std::vector<cell> cells_in_the_plane(const vormel::cellset& s) {
    std::vector<cell> out;
    for (int d = 0; d <= s.top(); ++d) {
        const std::vector<vormel::key> rows = s.rows(d);
        for (std::size_t j = 0; j < rows.size(); j += s.embedding) {
            cell c{d, {}};
            for (int i = 0; i < 2; ++i) {
                const vormel::key axis = i < s.embedding ? rows[j + i] : vormel::cellset::point(0);
                c.axes.emplace_back(vormel::cellset::is_open(axis),
                                    vormel::cellset::coordinate_of(axis));
            }
            out.push_back(c);
        }
    }
    return out;
}

struct canvas {
    int W, H;
    std::vector<int> pixels;
    void set(int x, int y, int colour) {
        ASSERT_TRUE(x >= 0 && x < W && y >= 0 && y < H) << x << ", " << y;
        pixels[static_cast<std::size_t>(y) * W + x] = colour;
    }
    // The diamond of radius 3: its rim |dx| + |dy| = 3 black, inside white
    // unless filled.
    void diamond(int x, int y, bool filled) {
        for (int dx = -3; dx <= 3; ++dx)
            for (int dy = -3; dy <= 3; ++dy) {
                const int r = std::abs(dx) + std::abs(dy);
                if (r <= 3) set(x + dx, y + dy, r == 3 || filled ? black : white);
            }
    }
    // The bar of 31 pixels from (x, y): black sides, white middle unless filled.
    void bar(int x, int y, bool filled, bool vertical) {
        for (int i = 0; i <= 30; ++i) {
            const int ax = vertical ? x : x + i, ay = vertical ? y + i : y;
            set(vertical ? ax - 1 : ax, vertical ? ay : ay - 1, black);
            set(vertical ? ax + 1 : ax, vertical ? ay : ay + 1, black);
            set(ax, ay, filled ? black : white);
        }
    }
};

std::vector<int> reference_picture(const vormel::cellset& s, int& W, int& H) {
    std::vector<cell> cells = cells_in_the_plane(s);
    int low[2] = {cells[0].axes[0].second, cells[0].axes[1].second}, high[2] = {low[0], low[1]};
    for (const cell& c : cells)
        for (int i = 0; i < 2; ++i) {
            low[i] = std::min(low[i], c.axes[i].second);
            high[i] = std::max(high[i], c.axes[i].second + (c.axes[i].first ? 1 : 0));
        }
    const int X = 30 * (high[0] - low[0] + 2), Y = 30 * (high[1] - low[1] + 2);
    W = X + 101;
    H = Y + 101;
    canvas g{W, H, std::vector<int>(static_cast<std::size_t>(W) * H, white)};
    for (int i = 0; i <= X; ++i)
        for (int y : {50, 50 + Y}) {
            g.set(50 + i, y, black);
            if (i % 30 == 0 && i != 0 && i != X)
                g.set(50 + i, y - 1, black), g.set(50 + i, y + 1, black);
        }
    for (int j = 0; j <= Y; ++j)
        for (int x : {50, 50 + X}) {
            g.set(x, 50 + j, black);
            if (j % 30 == 0 && j != 0 && j != Y)
                g.set(x - 1, 50 + j, black), g.set(x + 1, 50 + j, black);
        }
    // The cell order: dimension, then axis by axis a point before an
    // interval and the smaller coordinate; drawn from the greatest.
    std::sort(cells.begin(), cells.end(), [](const cell& a, const cell& b) {
        return std::tie(a.dimension, a.axes) > std::tie(b.dimension, b.axes);
    });
    for (const cell& c : cells) {
        const int x = 80 + 30 * (c.axes[0].second - low[0]);
        const int y = 80 + 30 * (c.axes[1].second - low[1]);
        if (c.dimension == 0) {
            g.diamond(x, y, true);
        } else if (c.dimension == 1) {
            const bool vertical = !c.axes[0].first;
            g.bar(x, y, true, vertical);
            g.diamond(x, y, false);
            g.diamond(vertical ? x : x + 30, vertical ? y + 30 : y, false);
        } else {
            for (int i = 0; i <= 30; ++i)
                for (int j = 0; j <= 30; ++j) g.set(x + i, y + j, grey);
            g.bar(x, y, false, false);
            g.bar(x, y + 30, false, false);
            g.bar(x, y, false, true);
            g.bar(x + 30, y, false, true);
            for (int corner = 0; corner < 4; ++corner)
                g.diamond(x + 30 * (corner % 2), y + 30 * (corner / 2), false);
        }
    }
    return g.pixels;
}

void expect_reference_picture(const vormel::cellset& s, const std::string& what) {
    int W = 0, H = 0;
    const std::vector<int> expected = reference_picture(s, W, H);
    const vormel::result<vormel::palette_picture> drawn = vormel::picture_of(s);
    ASSERT_TRUE(drawn) << what << ": " << drawn.why().text;
    ASSERT_EQ(drawn->width, W) << what;
    ASSERT_EQ(drawn->height, H) << what;
    EXPECT_EQ(drawn->palette.size(), static_cast<std::size_t>(vormel::palette_size)) << what;
    const std::vector<int> got(drawn->pixels.begin(), drawn->pixels.end());
    EXPECT_TRUE(got == expected) << what;
}

TEST(SetPictureReference, ShapesOfTheLineAndThePlane) {
    const struct {
        const char* what;
        vormel::cellset set;
    } cases[] = {
        {"a point", cellset_of(2, {"(0) x (0)"})},
        {"a closed square",
         cellset_of(2, {"(0,1) x (0,1)", "(0) x (0,1)", "(1) x (0,1)", "(0,1) x (0)", "(0,1) x (1)",
                        "(0) x (0)", "(1) x (0)", "(0) x (1)", "(1) x (1)"})},
        {"two squares sharing an open edge",
         cellset_of(2, {"(0,1) x (0,1)", "(1,2) x (0,1)", "(1) x (0,1)"})},
        {"negative coordinates", cellset_of(2, {"(-3,-2) x (-1)", "(-3) x (-2,-1)", "(-1) x (4)"})},
        {"a line", cellset_of(1, {"(0,1)", "(1)", "(3,4)", "(-2)"})},
    };
    for (const auto& c : cases) expect_reference_picture(c.set, c.what);
}

// Small random sets, cells of every dimension overlapping in their drawings.
TEST(SetPictureReference, RandomSetsOfTheLineAndThePlane) {
    std::mt19937 random(27);
    for (int round = 0; round < 200; ++round) {
        const int n = 1 + round % 2;
        vormel::cellset s(n);
        const int cells = 1 + static_cast<int>(random() % 8);
        for (int c = 0; c < cells; ++c) {
            vormel::key axes[2];
            for (int i = 0; i < n; ++i) {
                const int k = static_cast<int>(random() % 5) - 2;
                axes[i] = random() % 2 ? vormel::cellset::interval(k) : vormel::cellset::point(k);
            }
            s.push_row(axes);
        }
        s.normalize();
        expect_reference_picture(s, "round " + std::to_string(round));
    }
}

}  // namespace
