/* x87 floating point as compiled code uses it: series, Newton's square
   roots, conversions between integers, floats and doubles (with the control
   word changes that C's truncating casts make), compares and a sort, a 4x4
   float matrix product and 80-bit temporaries.  Runs at 53-bit precision,
   which the program sets itself, so that the processor computes what the
   translation computes. */
#include "print.h"

static void print_double(const char* name, double d) {
    union {
        double d;
        unsigned long long u;
    } v;
    v.d = d;
    print_str(name);
    print_str(" ");
    print_hex(v.u, 16);
    print_str("\n");
}

static double newton_sqrt(double x) {
    double r = x > 1.0 ? x / 2.0 : 1.0;
    int i;
    for (i = 0; i < 40; ++i) r = 0.5 * (r + x / r);
    return r;
}

static volatile double sink;

static int by_double(const double* a, const double* b) { return *a < *b ? -1 : *a > *b ? 1 : 0; }

int program_main(void) {
    unsigned short cw = 0x027F;
    __asm__ volatile("fldcw %0" : : "m"(cw));

    double h = 0.0;
    int i, j, k;
    for (i = 1; i <= 1000; ++i) h += 1.0 / i;
    print_double("harmonic", h);

    for (i = 2; i < 40; i += 7) print_double("sqrt", newton_sqrt((double)i * 3.25));

    /* Truncating and rounding conversions, negative values included. */
    static const double samples[] = {2.5, -2.5, 3.7, -3.7, 1e9, -1e9, 0.49999999999999994, 123456789.875};
    for (i = 0; i < 8; ++i) {
        int t = (int)samples[i];
        long long w = (long long)(samples[i] * 1000.0);
        float f = (float)samples[i];
        print_dec(t);
        print_str(" ");
        print_dec(w);
        print_str(" ");
        print_double("float", f);
    }
    for (i = -3; i <= 3; ++i) {
        long long big = (long long)i * 1234567890123LL;
        print_double("from64", (double)big);
        print_double("from32", (double)(i * 100000007));
        print_dec((long long)((double)big / 7.0));
        print_str("\n");
    }

    /* Compares, NaN among them, and an insertion sort. */
    double values[12];
    unsigned s = 7;
    for (i = 0; i < 12; ++i) {
        s = s * 1103515245u + 12345u;
        values[i] = ((int)(s >> 8) % 20000 - 10000) / 64.0;
    }
    for (i = 1; i < 12; ++i)
        for (j = i; j > 0 && by_double(&values[j], &values[j - 1]) < 0; --j) {
            double t = values[j];
            values[j] = values[j - 1];
            values[j - 1] = t;
        }
    for (i = 0; i < 12; ++i) print_double("sorted", values[i]);
    sink = 0.0;
    double nan = sink / sink;
    print_dec((nan < 1.0) + 2 * (nan > 1.0) + 4 * (nan == nan) + 8 * (nan != nan));
    print_str(" nan compares\n");

    /* A float matrix product. */
    float a[4][4], b[4][4], c[4][4];
    for (i = 0; i < 4; ++i)
        for (j = 0; j < 4; ++j) {
            a[i][j] = (float)(i + 1) / (float)(j + 3);
            b[i][j] = (float)(i * j) - 1.5f;
        }
    for (i = 0; i < 4; ++i)
        for (j = 0; j < 4; ++j) {
            float sum = 0.0f;
            for (k = 0; k < 4; ++k) sum += a[i][k] * b[k][j];
            c[i][j] = sum;
        }
    for (i = 0; i < 4; ++i) print_double("row", c[i][0] + c[i][1] * 2.0f + c[i][2] * 4.0f + c[i][3] * 8.0f);

    /* 80-bit temporaries in memory. */
    volatile long double e = 1.0L / 3.0L;
    long double f = e * 3.0L;
    print_double("long", (double)f);
    print_double("long2", (double)(e + e));
    return 0;
}
