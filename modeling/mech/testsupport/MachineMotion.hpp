// The energy and angular momentum of a machine the engine stand-in moves, from its bodies'
// masses and inertias as drawn and the CG poses and velocities the stand-in reports: an account
// of the motion apart from the engine's own. Header-only, for the mechanics tests and benchmark.
#ifndef MECH_TESTSUPPORT_MACHINEMOTION_HPP
#define MECH_TESTSUPPORT_MACHINEMOTION_HPP

#include <string>
#include <vector>

#include "corvex_standin/kinetra.hpp"

namespace mechtest {

// A body's mass and its inertia about the CG, World axes at its reference pose, as drawn.
struct Inertial {
    std::string body;
    double mass;
    std::vector<double> inertia;
};

// A bar of mechdiagram::drawBar.
inline Inertial bar(const std::string& body, double mass) {
    return {body, mass, {mass / 12, 0, 0, 0, 0.001, 0, 0, 0, mass / 12}};
}

struct Motion {
    double energy = 0;               // J: kinetic, and potential under gravity down World y
    double momentum[3] = {0, 0, 0};  // angular momentum about the World origin, N m s
};

// The motion of the bodies now, under a gravity of that size (m/s^2) down World y.
inline Motion motionOf(const corvex_standin::kinetra::Simulation& s, const std::vector<Inertial>& bodies,
                       double gravity = 9.81) {
    Motion out;
    for (const Inertial& b : bodies) {
        double c[3], R[9], v[3], w[3];
        s.bodyPose(b.body, c, R);
        s.bodyVelocity(b.body, v, w);
        // R I R' w: the inertia turned with the body.
        double local[3] = {0, 0, 0}, turned[3] = {0, 0, 0}, Iw[3] = {0, 0, 0};
        for (int i = 0; i < 3; ++i)
            for (int k = 0; k < 3; ++k) local[i] += R[3 * k + i] * w[k];
        for (int i = 0; i < 3; ++i)
            for (int k = 0; k < 3; ++k) turned[i] += b.inertia[static_cast<std::size_t>(3 * i + k)] * local[k];
        for (int i = 0; i < 3; ++i)
            for (int k = 0; k < 3; ++k) Iw[i] += R[3 * i + k] * turned[k];
        out.energy += 0.5 * b.mass * (v[0] * v[0] + v[1] * v[1] + v[2] * v[2]) +
                      0.5 * (w[0] * Iw[0] + w[1] * Iw[1] + w[2] * Iw[2]) + b.mass * gravity * c[1];
        for (int i = 0; i < 3; ++i) {
            const int j = (i + 1) % 3, k = (i + 2) % 3;
            out.momentum[i] += b.mass * (c[j] * v[k] - c[k] * v[j]) + Iw[i];
        }
    }
    return out;
}

}  // namespace mechtest

#endif
