/* The run-time equation blocks. Each function returns the block's process-wide descriptor, the
 * same pointer on every call; descriptors are never freed. The host looks them up by the names
 * "bouncing_mass", "integrator", "triggered_delay", "elm_2_pos", "ps_1d_tlu" and "ps_2d_tlu".
 * Value positions below are those each block reads from its value array u. */
#ifndef NE_RTL_BLOCKS_H
#define NE_RTL_BLOCKS_H

#include "netsolver/netrtl/NeRtlEqInfo.h"
#include "netsolver/netrtl/NeRtlExport.h"

#ifdef __cplusplus
extern "C" {
#endif

/* u = [acceleration, position, velocity, cached position]; parameters d0..d3, of which d1 and
 * d2 are the lower and upper stops and d3 the restitution coefficient. */
NERTL_EXPORT const NeRtlEqInfo* nertl_bouncing_mass(void);

/* u = [input, reset trigger, reset value, output, state, cached trigger]; no parameters. */
NERTL_EXPORT const NeRtlEqInfo* nertl_integrator(void);

/* Sample-and-hold on a rising trigger: u = [input, trigger, output, cached trigger, held value]. */
NERTL_EXPORT const NeRtlEqInfo* nertl_triggered_delay(void);

/* Smooth ramp: u = [coordinate, switching input, output, then the cached ramp s, delta, start,
 * width, curvature and state code (0 toward d0, 1.1 toward 0)]; parameters d0..d3: target,
 * width factors toward d0 and toward 0, switching threshold (twice the level). */
NERTL_EXPORT const NeRtlEqInfo* nertl_elm_2_pos(void);

/* y = f(x): u = [x, y]. Parameters T (n breakpoints), Y (n values), interpolation code,
 * extrapolation code, C (4 (n - 1) cubic coefficients, interpolation 2), Y2 (n second
 * derivatives, interpolation 3), one unused; size 0 is n. */
NERTL_EXPORT const NeRtlEqInfo* nertl_ps_1d_tlu(void);

/* z = f(x, y): u = [x, y, z]. Parameters X (nx), Yb (ny), Z (nx x ny, first index fastest),
 * interpolation code, extrapolation code, one unused, dZ/dx, dZ/dy, d2Z/dxdy (interpolation 2),
 * second derivatives of Z along the second axis (interpolation 3); sizes 0 and 1 are nx, ny. */
NERTL_EXPORT const NeRtlEqInfo* nertl_ps_2d_tlu(void);

#ifdef __cplusplus
}
#endif
#endif
