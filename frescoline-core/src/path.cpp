/*
 * Builds vector paths. PathBuilder adds verbs and their points to a Path and checks every
 * coordinate as it goes. finish hands the path over and resets the builder. A drawing verb on an
 * empty path, or right after close, first gets a move from ensure_start. Path::circle is built
 * from four cubic quarter arcs.
 */
#include "frescoline-core/path.hpp"

#include <cmath>

namespace fl {

namespace {
bool finite(float v) {
    return std::isfinite(v);
}
}  // namespace

std::optional<Path> Path::circle(float cx, float cy, float radius) {
    // A NaN, infinite, zero or negative radius gives no path.
    if (!finite(cx) || !finite(cy) || !finite(radius) || !(radius > 0)) return std::nullopt;
    // Control distance of a quarter circle as one cubic arc.
    const float k = radius * 0.5522847498f;
    const float r = radius;
    PathBuilder b;
    b.move_to(cx + r, cy);
    b.cubic_to(cx + r, cy + k, cx + k, cy + r, cx, cy + r);
    b.cubic_to(cx - k, cy + r, cx - r, cy + k, cx - r, cy);
    b.cubic_to(cx - r, cy - k, cx - k, cy - r, cx, cy - r);
    b.cubic_to(cx + k, cy - r, cx + r, cy - k, cx + r, cy);
    b.close();
    return b.finish();
}

void PathBuilder::add(PathVerb verb, std::initializer_list<PathPoint> points) {
    for (const PathPoint& p : points) {
        // A non-finite point is still stored, but it makes finish return nothing.
        if (!finite(p.x) || !finite(p.y)) finite_ = false;
        path_.points_.push_back(p);
    }
    path_.verbs_.push_back(verb);
}

// Does nothing while a figure is open. On an empty path it moves to a default PathPoint; after
// close it moves back to the start of the last figure.
void PathBuilder::ensure_start() {
    if (!path_.verbs_.empty() && path_.verbs_.back() != PathVerb::close) return;
    PathPoint start{};
    // The last figure's start: walk back to its move.
    for (size_t v = path_.verbs_.size(), p = path_.points_.size(); v-- > 0;) {
        const PathVerb verb = path_.verbs_[v];
        // This is how many points each verb used, so p steps back to that verb's first point.
        const size_t n = verb == PathVerb::move || verb == PathVerb::line ? 1
                         : verb == PathVerb::quad                         ? 2
                         : verb == PathVerb::cubic                        ? 3
                                                                          : 0;
        p -= n;
        if (verb == PathVerb::move) {
            start = path_.points_[p];
            break;
        }
    }
    add(PathVerb::move, {start});
}

void PathBuilder::move_to(float x, float y) {
    add(PathVerb::move, {{x, y}});
}

void PathBuilder::line_to(float x, float y) {
    ensure_start();
    add(PathVerb::line, {{x, y}});
}

void PathBuilder::quad_to(float cx, float cy, float x, float y) {
    ensure_start();
    add(PathVerb::quad, {{cx, cy}, {x, y}});
}

void PathBuilder::cubic_to(float c1x, float c1y, float c2x, float c2y, float x, float y) {
    ensure_start();
    add(PathVerb::cubic, {{c1x, c1y}, {c2x, c2y}, {x, y}});
}

// Does nothing on an empty path or when the path already ends in close.
void PathBuilder::close() {
    if (!path_.verbs_.empty() && path_.verbs_.back() != PathVerb::close)
        path_.verbs_.push_back(PathVerb::close);
}

std::optional<Path> PathBuilder::finish() {
    Path out = std::move(path_);
    // A lone move_to gives one point and is refused, as is any path with a non-finite coordinate.
    const bool ok = finite_ && out.points_.size() >= 2;
    // The builder is reset either way, so it can be reused.
    path_ = Path{};
    finite_ = true;
    if (!ok) return std::nullopt;
    return out;
}

}  // namespace fl
