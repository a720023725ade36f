/* x87 work at 53-bit precision: an n-body step loop with square roots, a
   double matrix product and float to integer conversions. */
#include "../../tests/guest/programs/print.h"

/* The constraints place x on top of the x87 stack and take the result from there, so the
   instruction is used directly, without a library call. */
static double root(double x) {
    double r;
    __asm__("fsqrt" : "=t"(r) : "0"(x));
    return r;
}

struct body {
    double x, y, z, vx, vy, vz, mass;
};

static struct body bodies[5] = {
    {0, 0, 0, 0, 0, 0, 39.47841760435743},
    {4.84, -1.16, -0.10, 0.606, 2.81, -0.02, 0.037},
    {8.34, 4.12, -0.40, -1.01, 1.82, 0.008, 0.011},
    {12.89, -15.11, -0.22, 1.08, 0.868, -0.01, 0.0017},
    {15.37, -25.91, 0.17, 0.979, 0.594, -0.034, 0.002},
};

/* Visits each pair once, as j starts above i, and pushes the two bodies in opposite directions,
   each in proportion to the other's mass. Positions move only after all the velocities are
   updated; otherwise later pairs would see bodies already moved. */
static void advance(double dt, int steps) {
    int s, i, j;
    for (s = 0; s < steps; ++s) {
        for (i = 0; i < 5; ++i)
            for (j = i + 1; j < 5; ++j) {
                double dx = bodies[i].x - bodies[j].x, dy = bodies[i].y - bodies[j].y, dz = bodies[i].z - bodies[j].z;
                double d2 = dx * dx + dy * dy + dz * dz;
                /* The time step over the cube of the distance, as d2 * root(d2) is d cubed. Two
                   bodies in the same place would divide by zero. */
                double mag = dt / (d2 * root(d2));
                bodies[i].vx -= dx * bodies[j].mass * mag;
                bodies[i].vy -= dy * bodies[j].mass * mag;
                bodies[i].vz -= dz * bodies[j].mass * mag;
                bodies[j].vx += dx * bodies[i].mass * mag;
                bodies[j].vy += dy * bodies[i].mass * mag;
                bodies[j].vz += dz * bodies[i].mass * mag;
            }
        for (i = 0; i < 5; ++i) {
            bodies[i].x += dt * bodies[i].vx;
            bodies[i].y += dt * bodies[i].vy;
            bodies[i].z += dt * bodies[i].vz;
        }
    }
}

static double a[32][32], b[32][32], c[32][32];

static double matrices(int rounds) {
    int r, i, j, k;
    double trace = 0;
    for (i = 0; i < 32; ++i)
        for (j = 0; j < 32; ++j) {
            a[i][j] = (i + 1) * 0.25 - j * 0.125;
            b[i][j] = (i == j) ? 1.0 : 1.0 / (1 + i + j);
        }
    for (r = 0; r < rounds; ++r) {
        for (i = 0; i < 32; ++i)
            for (j = 0; j < 32; ++j) {
                double s = 0;
                for (k = 0; k < 32; ++k) s += a[i][k] * b[k][j];
                c[i][j] = s;
            }
        for (i = 0; i < 32; ++i) trace += c[i][i];
        /* Changes one element of a so that the next product differs: round 33 changes a[1][1]. The
           masks keep both indices below 32, and no element repeats within 1024 rounds. */
        a[r & 31][(r >> 5) & 31] += 0.5;
    }
    return trace;
}

/* Keeps f between 0 and 1000 by subtracting 999 when it passes the top, so the cast, which
   truncates towards zero, always fits an int. */
static int conversions(int rounds) {
    int i, sum = 0;
    float f = 0.5f;
    for (i = 0; i < rounds; ++i) {
        f = f * 1.0001f + 0.25f;
        if (f > 1000.0f) f -= 999.0f;
        sum += (int)f;
    }
    return sum;
}

int program_main(void) {
    /* Sets the x87 precision to 53 bits. It must be loaded before any of the arithmetic, or the
       last bits of the results, and with them the checksum, could differ. */
    unsigned short cw = 0x027F;
    __asm__ volatile("fldcw %0" : : "m"(cw));
    /* Gives access to a double's bits, so that the checksum shows a difference even in the last
       one, which decimal output could round away. */
    union {
        double d;
        unsigned long long u;
    } v;
    advance(0.01, 400000);
    v.d = bodies[1].x + bodies[2].y + bodies[4].vz;
    print_str("floating ");
    print_hex(v.u, 16);
    v.d = matrices(600);
    print_str(" ");
    print_hex(v.u, 16);
    print_str(" ");
    print_dec(conversions(3000000));
    print_str("\n");
    return 0;
}
