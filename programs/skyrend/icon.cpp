// Our own picture, drawn when the program is compiled: a sky from deep blue
// to a warm horizon on a rounded square, torn by a bright jagged rift.
#include "icon.h"

namespace {

struct Point {
    double x, y;
};

constexpr double squared_distance_to_segment(Point p, Point a, Point b) {
    double dx = b.x - a.x, dy = b.y - a.y;
    double t = ((p.x - a.x) * dx + (p.y - a.y) * dy) / (dx * dx + dy * dy);
    t = t < 0 ? 0 : t > 1 ? 1 : t;
    double ex = a.x + t * dx - p.x, ey = a.y + t * dy - p.y;
    return ex * ex + ey * ey;
}

constexpr uint8_t mix(int from, int to, double t) { return static_cast<uint8_t>(from + (to - from) * t + 0.5); }

constexpr std::array<uint8_t, ICON_SIZE * ICON_SIZE * 4> draw_icon() {
    constexpr Point rift[] = {{13, 8}, {29, 25}, {22, 33}, {38, 45}, {33, 50}, {50, 57}};
    constexpr double corner = 12;  // radius of the square's corners
    std::array<uint8_t, ICON_SIZE * ICON_SIZE * 4> px{};
    for (int y = 0; y < ICON_SIZE; ++y)
        for (int x = 0; x < ICON_SIZE; ++x) {
            const Point p{x + 0.5, y + 0.5};
            // Inside the rounded square?
            double cx = p.x < corner ? corner : p.x > ICON_SIZE - corner ? ICON_SIZE - corner : p.x;
            double cy = p.y < corner ? corner : p.y > ICON_SIZE - corner ? ICON_SIZE - corner : p.y;
            double outside = (p.x - cx) * (p.x - cx) + (p.y - cy) * (p.y - cy) - corner * corner;
            uint8_t* out = &px[static_cast<std::size_t>((y * ICON_SIZE + x) * 4)];
            if (outside > 0) continue;  // transparent

            double t = p.y / ICON_SIZE;
            uint8_t r = mix(16, 236, t * t), g = mix(32, 140, t * t), b = mix(96, 72, t);
            double d = 1e9;
            for (int i = 0; i + 1 < static_cast<int>(std::size(rift)); ++i) {
                double s = squared_distance_to_segment(p, rift[i], rift[i + 1]);
                if (s < d) d = s;
            }
            // A white core with a pale glow around it.
            double glow = d < 1.2 ? 1.0 : d < 16 ? (16 - d) / 16 * 0.7 : 0.0;
            out[0] = mix(r, 255, glow);
            out[1] = mix(g, 250, glow);
            out[2] = mix(b, 232, glow);
            out[3] = 255;
        }
    return px;
}

}  // namespace

constexpr std::array<uint8_t, ICON_SIZE * ICON_SIZE * 4> skyrend_icon = draw_icon();
