#pragma once

// Single-precision sine, cosine, arc tangent and arc cosine that give the same bits on every
// machine. They are computed in double precision from additions, multiplications, divisions and
// square roots alone, each of which IEEE-754 rounds exactly (the build never fuses them), and the
// result is rounded once to float. The C library's sinf, cosf, atan2f and acosf are accurate but
// not reproducible: their results differ between library versions and between the code paths a
// library picks for a processor (with or without fused multiply-add), which is enough for two
// machines' dice to come to rest on different faces.
//
// Accuracy: within a unit in the last place of the float result (almost always the correctly
// rounded float). Arguments of sin and cos are meant for the angles of physics steps and
// rotations; beyond |x| of about 1e6 radians the reduction loses accuracy (never determinism).

namespace exact_trig {

float sin(float x);
float cos(float x);
// The angle of (x, y) in (-pi, pi], with the signed-zero and infinity cases of atan2.
float atan2(float y, float x);
// NaN outside [-1, 1].
float acos(float x);

}  // namespace exact_trig
