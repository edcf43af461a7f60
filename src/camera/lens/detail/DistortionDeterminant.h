#pragma once

#include <orbitview/camera/detail/Interval.h>
#include <orbitview/camera/lens/Distortion.h>

namespace orbitview::detail {

// A trigonometric polynomial in the angle a around a circle about the axis:
// c0 + c1 cos a + d1 sin a + c2 cos 2a + d2 sin 2a.
template <typename T>
struct CircleTerms {
    T c0, c1, d1, c2, d2;
};

// The determinant of the Jacobian of a distortion x f(s) + tangential + prism terms, s = r^2,
// on the circle of radius r, given the radial map's slopes on it: alongU = d(r f)/dr and
// alongV = f. P = (p2, p1) holds the tangential terms 2 p1 x y + p2 (s + 2 x^2) of x and
// p1 (s + 2 y^2) + 2 p2 x y of y, and (ax, ay) the derivatives of the prism terms along s,
// doubled: 2 (dprismX/ds, dprismY/ds).
//
// In the frame of the radial direction u and the tangential v, the radial map has the
// Jacobian diag(alongU, alongV), the tangential terms 2 [(P.x) I + P x^T + x P^T], and the
// prism terms a x^T: every entry is constant or linear in u, so their determinant is
// quadratic in u.
template <typename T>
CircleTerms<T> circleDeterminant(const T& r, const T& alongU, const T& alongV, double p1, double p2,
                                 const T& ax, const T& ay) {
    const double px = p2, py = p1;   // P
    const double qx = p1, qy = -p2;  // P turned: P.v = Q.u
    // J_uu = alongU + r (B.u), J_vv = alongV + 2 r (P.u), J_uv = 2 r (Q.u),
    // J_vu = r (C.u), with B = 6 P + a and C = 2 Q + (ay, -ax).
    const T bx = T(6.0 * px) + ax, by = T(6.0 * py) + ay;
    const T cx = T(2.0 * qx) + ay, cy = T(2.0 * qy) - ax;
    const T r2 = square(r);
    // (u.A)(u.B) = (A.B + (Ax Bx - Ay By) cos 2a + (Ax By + Ay Bx) sin 2a) / 2.
    return {alongU * alongV + r2 * ((bx * T(px) + by * T(py)) - (T(qx) * cx + T(qy) * cy)),
            r * (alongV * bx + T(2.0 * px) * alongU), r * (alongV * by + T(2.0 * py) * alongU),
            r2 * ((bx * T(px) - by * T(py)) - (T(qx) * cx - T(qy) * cy)),
            r2 * ((bx * T(py) + by * T(px)) - (T(qx) * cy + T(qy) * cx))};
}

// The same for the distortion before the sensor tilt: the radial map's factor N / D, whose
// slope along r is (N D + 2 s (N' D - N D')) / D^2, and prism terms s1 s + s2 s^2, s3 s + s4 s^2.
template <typename T>
CircleTerms<T> circleDeterminant(const DistortionCoefficients& c, const T& r) {
    const T s = square(r);
    const T n = T(1.0) + s * (T(c.k1) + s * (T(c.k2) + s * T(c.k3)));
    const T d = T(1.0) + s * (T(c.k4) + s * (T(c.k5) + s * T(c.k6)));
    const T nSlope = T(c.k1) + s * (T(2.0 * c.k2) + s * T(3.0 * c.k3));
    const T dSlope = T(c.k4) + s * (T(2.0 * c.k5) + s * T(3.0 * c.k6));
    const T alongU = (n * d + T(2.0) * s * (nSlope * d - n * dSlope)) / square(d);
    const T alongV = n / d;
    const T ax = T(2.0) * (T(c.s1) + T(2.0 * c.s2) * s);
    const T ay = T(2.0) * (T(c.s3) + T(2.0 * c.s4) * s);
    return circleDeterminant(r, alongU, alongV, c.p1, c.p2, ax, ay);
}

// The third homogeneous coordinate (m6, m7, m8) . (xd, yd, 1) of the distorted point before
// the sensor tilt, on the circle of radius r: the tilt's projective map keeps orientation
// and sends the point in front of the sensor where it is positive. The distortion is
// x N / D plus r^2 times quadratics in u plus prism terms constant on the circle.
template <typename T>
CircleTerms<T> circleTiltDepth(const DistortionCoefficients& c, const T& r, double m6, double m7,
                               double m8) {
    const T s = square(r);
    const T n = T(1.0) + s * (T(c.k1) + s * (T(c.k2) + s * T(c.k3)));
    const T d = T(1.0) + s * (T(c.k4) + s * (T(c.k5) + s * T(c.k6)));
    const T radial = r * (n / d);
    // xd = r N/D cos a + p1 s sin 2a + p2 s (2 + cos 2a) + s1 s + s2 s^2, and yd likewise.
    const T prismX = s * (T(c.s1) + T(c.s2) * s), prismY = s * (T(c.s3) + T(c.s4) * s);
    return {T(m8) + T(m6) * (T(2.0 * c.p2) * s + prismX) + T(m7) * (T(2.0 * c.p1) * s + prismY),
            T(m6) * radial, T(m7) * radial, T(m6 * c.p2 - m7 * c.p1) * s,
            T(m6 * c.p1 + m7 * c.p2) * s};
}

// The least value over the circle, exactly: at a root of the derivative, which in each
// half-circle is a quartic in tan(a / 2) whose roots are isolated exactly.
double circleMinimum(const CircleTerms<double>& terms);

// The radius, up to limit, of the largest disk about the axis on which the determinant is
// positive; limit itself if it is positive on the whole disk of that radius.
double orientedRadius(const DistortionCoefficients& c, double limit);

// The same for the tilt's third coordinate, the last row (m6, m7, m8) of the tilt.
double frontRadius(const DistortionCoefficients& c, double m6, double m7, double m8, double limit);

}  // namespace orbitview::detail
