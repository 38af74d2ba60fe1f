#pragma once
// Outlines for filling and stroking, in the caller's coordinates. A path only
// ever holds finite points: the builder refuses to finish otherwise.
#include <cstdint>
#include <optional>
#include <vector>

namespace fl {

enum class PathVerb : uint8_t { move, line, quad, cubic, close };

struct PathPoint {
    float x = 0;
    float y = 0;
    bool operator==(const PathPoint&) const = default;
};

class Path {
public:
    // A circle as four cubic arcs; none when a value is not finite or the
    // radius is not positive.
    static std::optional<Path> circle(float cx, float cy, float radius);

    const std::vector<PathVerb>& verbs() const { return verbs_; }
    // The end point of every verb, preceded by its control points.
    const std::vector<PathPoint>& points() const { return points_; }

private:
    friend class PathBuilder;
    std::vector<PathVerb> verbs_;
    std::vector<PathPoint> points_;
};

class PathBuilder {
public:
    void move_to(float x, float y);
    // A segment with no open figure starts where the last figure started, or
    // at the origin.
    void line_to(float x, float y);
    void quad_to(float cx, float cy, float x, float y);
    void cubic_to(float c1x, float c1y, float c2x, float c2y, float x, float y);
    void close();
    // None for fewer than two points or when any point was not finite.
    std::optional<Path> finish();

private:
    void ensure_start();
    void add(PathVerb verb, std::initializer_list<PathPoint> points);
    Path path_;
    bool finite_ = true;
};

}  // namespace fl
