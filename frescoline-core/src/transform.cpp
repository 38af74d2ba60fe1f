/*
 * Builds, composes and inverts 2D affine transforms held as sx, ky, kx, sy, tx, ty, doing the
 * arithmetic in double and narrowing to float only at the end. Rotation and composition always
 * return a value. Inversion instead returns nullopt for any non-finite input, a zero or non-finite
 * determinant, or a result that overflows float.
 */
#include <cmath>
#include <numbers>

#include "frescoline-core/pixmap.hpp"

namespace fl {

Transform Transform::from_rotation(float degrees, float cx, float cy) {
    const double a = double(degrees) * std::numbers::pi / 180.0;
    const double c = std::cos(a);
    const double s = std::sin(a);
    // translate(cx, cy) * rotate(a) * translate(-cx, -cy)
    return {float(c),
            float(s),
            float(-s),
            float(c),
            float(cx - c * cx + s * cy),
            float(cy - s * cx - c * cy)};
}

// Returns this * m, so m acts on a point first and this afterwards. For example, this =
// translate(5, 0) and m = scale 2 give sx 2 and tx 5, which sends x = 1 to 2 + 5 = 7.
Transform Transform::pre_concat(const Transform& m) const {
    const double a = sx, b = ky, c = kx, d = sy, e = tx, f = ty;
    return {float(a * m.sx + c * m.ky),     float(b * m.sx + d * m.ky),
            float(a * m.kx + c * m.sy),     float(b * m.kx + d * m.sy),
            float(a * m.tx + c * m.ty + e), float(b * m.tx + d * m.ty + f)};
}

bool Transform::is_finite() const {
    return std::isfinite(sx) && std::isfinite(ky) && std::isfinite(kx) && std::isfinite(sy) &&
           std::isfinite(tx) && std::isfinite(ty);
}

std::optional<Transform> Transform::invert() const {
    if (!is_finite()) return std::nullopt;
    const double det = double(sx) * sy - double(kx) * ky;
    if (det == 0 || !std::isfinite(det)) return std::nullopt;
    const double inv = 1.0 / det;
    Transform r{float(sy * inv),
                float(-ky * inv),
                float(-kx * inv),
                float(sx * inv),
                float((double(kx) * ty - double(sy) * tx) * inv),
                float((double(ky) * tx - double(sx) * ty) * inv)};
    if (!r.is_finite()) return std::nullopt;
    return r;
}

}  // namespace fl
