/* newlib's math library over many arguments: for each function a checksum
   of the bits of every result and three results in full, so that any
   difference between two builds shows.  Runs at 53-bit precision, which
   it sets itself, so that the processor computes what translated code
   computes. */
#include <complex.h>
#include <math.h>
#include <stdio.h>

#define SAMPLES 30000

static unsigned long long bits(double d) {
    union {
        double d;
        unsigned long long u;
    } v;
    v.d = d;
    return v.u;
}

static unsigned long long mix(unsigned long long h, double d) {
    h ^= bits(d);
    return h * 0x100000001b3ull;
}

/* Arguments spread over [lo, hi], with some exact special values mixed in. */
static double argument(int i, double lo, double hi) {
    static const double specials[] = {0.0, -0.0, 1.0, -1.0, 0.5, 2.0, 1e-300, -1e300, 3.141592653589793};
    if (i % 97 == 0) return specials[(i / 97) % 9];
    return lo + (hi - lo) * ((double)i / SAMPLES);
}

/* A float result as a float: x87 code may hand it on with more precision,
   as much as one compiler or another keeps. */
static double narrow(float v) {
    volatile float stored = v;
    return stored;
}

static void report(const char* name, unsigned long long h, double a, double b, double c) {
    printf("%-10s %016llx %016llx %016llx %016llx\n", name, h, bits(a), bits(b), bits(c));
}

typedef double (*unary)(double);
typedef float (*unary_f)(float);
typedef double (*binary)(double, double);

struct one {
    const char* name;
    unary f;
    double lo, hi;
};
struct one_f {
    const char* name;
    unary_f f;
    float lo, hi;
};
struct two {
    const char* name;
    binary f;
    double lo, hi, lo2, hi2;
};

static const struct one ONES[] = {
    {"sin", sin, -20, 20},      {"cos", cos, -20, 20},      {"tan", tan, -3, 3},        {"asin", asin, -1, 1},
    {"acos", acos, -1, 1},      {"atan", atan, -50, 50},    {"sinh", sinh, -30, 30},    {"cosh", cosh, -30, 30},
    {"tanh", tanh, -10, 10},    {"asinh", asinh, -1e3, 1e3}, {"acosh", acosh, 1, 1e4}, {"atanh", atanh, -1, 1},
    {"exp", exp, -700, 700},    {"exp2", exp2, -1000, 1000}, {"expm1", expm1, -5, 5},  {"log", log, 1e-5, 1e5},
    {"log2", log2, 1e-5, 1e5},  {"log10", log10, 1e-5, 1e5}, {"log1p", log1p, -0.9, 10}, {"sqrt", sqrt, 0, 1e6},
    {"cbrt", cbrt, -1e6, 1e6},  {"floor", floor, -1e3, 1e3}, {"ceil", ceil, -1e3, 1e3}, {"round", round, -1e3, 1e3},
    {"trunc", trunc, -1e3, 1e3}, {"rint", rint, -1e3, 1e3},  {"erf", erf, -4, 4},       {"erfc", erfc, -4, 10},
    {"tgamma", tgamma, -5.5, 30}, {"lgamma", lgamma, -5.5, 100}, {"j0", j0, -50, 50},  {"j1", j1, -50, 50},
    {"y0", y0, 0.01, 50},       {"y1", y1, 0.01, 50},       {"logb", logb, 1e-10, 1e10},
};
static const struct one_f ONES_F[] = {
    {"sinf", sinf, -20, 20},     {"cosf", cosf, -20, 20},     {"tanf", tanf, -3, 3},       {"atanf", atanf, -50, 50},
    {"expf", expf, -80, 80},     {"logf", logf, 1e-5f, 1e5f}, {"sqrtf", sqrtf, 0, 1e6f},   {"tanhf", tanhf, -10, 10},
    {"erff", erff, -4, 4},       {"cbrtf", cbrtf, -1e6f, 1e6f}, {"asinf", asinf, -1, 1},   {"acosf", acosf, -1, 1},
    {"sinhf", sinhf, -30, 30},   {"coshf", coshf, -30, 30},   {"asinhf", asinhf, -1e3f, 1e3f},
    {"acoshf", acoshf, 1, 1e4f}, {"atanhf", atanhf, -1, 1},   {"exp2f", exp2f, -100, 100}, {"expm1f", expm1f, -5, 5},
    {"log2f", log2f, 1e-5f, 1e5f}, {"log10f", log10f, 1e-5f, 1e5f}, {"log1pf", log1pf, -0.9f, 10},
    {"floorf", floorf, -1e3f, 1e3f}, {"ceilf", ceilf, -1e3f, 1e3f}, {"roundf", roundf, -1e3f, 1e3f},
    {"truncf", truncf, -1e3f, 1e3f}, {"rintf", rintf, -1e3f, 1e3f}, {"erfcf", erfcf, -4, 10},
    {"tgammaf", tgammaf, -5.5f, 30}, {"lgammaf", lgammaf, -5.5f, 100}, {"logbf", logbf, 1e-10f, 1e10f},
};
typedef float (*binary_f)(float, float);
struct two_f {
    const char* name;
    binary_f f;
    float lo, hi, lo2, hi2;
};
static const struct two_f TWOS_F[] = {
    {"atan2f", atan2f, -10, 10, -7, 7},   {"powf", powf, 0, 20, -30, 30},      {"fmodf", fmodf, -1e4f, 1e4f, 0.5f, 300},
    {"hypotf", hypotf, -1e3f, 1e3f, -7, 7}, {"remainderf", remainderf, -1e4f, 1e4f, 0.5f, 300},
};
static const struct two TWOS[] = {
    {"atan2", atan2, -10, 10, -7, 7},    {"pow", pow, 0, 20, -30, 30},        {"fmod", fmod, -1e4, 1e4, 0.5, 300},
    {"hypot", hypot, -1e3, 1e3, -7, 7},  {"remainder", remainder, -1e4, 1e4, 0.5, 300},
    {"nextafter", nextafter, -2, 2, -1, 1},
};

int main(void) {
    unsigned short cw = 0x027F;
    __asm__ volatile("fldcw %0" : : "m"(cw));
    int i;
    unsigned k;
    for (k = 0; k < sizeof ONES / sizeof ONES[0]; ++k) {
        const struct one* t = &ONES[k];
        unsigned long long h = 0xcbf29ce484222325ull;
        for (i = 0; i < SAMPLES; ++i) h = mix(h, t->f(argument(i, t->lo, t->hi)));
        report(t->name, h, t->f(argument(1, t->lo, t->hi)), t->f(argument(SAMPLES / 3, t->lo, t->hi)),
               t->f(argument(SAMPLES - 1, t->lo, t->hi)));
    }
    for (k = 0; k < sizeof ONES_F / sizeof ONES_F[0]; ++k) {
        const struct one_f* t = &ONES_F[k];
        unsigned long long h = 0xcbf29ce484222325ull;
        for (i = 0; i < SAMPLES; ++i) h = mix(h, narrow(t->f((float)argument(i, t->lo, t->hi))));
        report(t->name, h, narrow(t->f(t->lo)), narrow(t->f((t->lo + t->hi) / 3)), narrow(t->f(t->hi)));
    }
    for (k = 0; k < sizeof TWOS / sizeof TWOS[0]; ++k) {
        const struct two* t = &TWOS[k];
        unsigned long long h = 0xcbf29ce484222325ull;
        for (i = 0; i < SAMPLES; ++i)
            h = mix(h, t->f(argument(i, t->lo, t->hi), argument((i * 7) % SAMPLES, t->lo2, t->hi2)));
        report(t->name, h, t->f(t->lo, t->lo2), t->f(t->hi, t->hi2), t->f((t->lo + t->hi) / 2, t->hi2));
    }
    for (k = 0; k < sizeof TWOS_F / sizeof TWOS_F[0]; ++k) {
        const struct two_f* t = &TWOS_F[k];
        unsigned long long h = 0xcbf29ce484222325ull;
        for (i = 0; i < SAMPLES / 4; ++i)
            h = mix(h, narrow(t->f((float)argument(i, t->lo, t->hi), (float)argument((i * 7) % SAMPLES, t->lo2, t->hi2))));
        report(t->name, h, narrow(t->f(t->lo, t->lo2)), narrow(t->f(t->hi, t->hi2)), narrow(t->f((t->lo + t->hi) / 2, t->hi2)));
    }
    /* The complex functions; not ctan, ctanh, catan and catanh, whose
       series are summed in long double, which translated code holds as a
       double. */
    {
        typedef double _Complex (*complex_fn)(double _Complex);
        static const struct {
            const char* name;
            complex_fn f;
        } COMPLEX[] = {{"cexp", cexp},   {"clog", clog},     {"csqrt", csqrt},  {"csin", csin},  {"ccos", ccos},
                       {"csinh", csinh}, {"ccosh", ccosh},   {"casin", casin},  {"cacos", cacos},
                       {"casinh", casinh}, {"cacosh", cacosh}};
        for (k = 0; k < sizeof COMPLEX / sizeof COMPLEX[0]; ++k) {
            unsigned long long h = 0xcbf29ce484222325ull;
            double _Complex z = 0;
            for (i = 0; i < SAMPLES / 10; ++i) {
                z = COMPLEX[k].f(argument(i, -3, 3) + argument((i * 13) % SAMPLES, -2, 2) * 1.0i);
                h = mix(h, __real__ z);
                h = mix(h, __imag__ z);
            }
            report(COMPLEX[k].name, h, __real__ z, __imag__ z, cabs(z) + carg(z));
        }
        unsigned long long h = 0xcbf29ce484222325ull;
        for (i = 0; i < SAMPLES / 10; ++i) {
            float _Complex w = cpowf(argument(i, 0.1, 3) + 0.5fi, 1.5f - argument(i, 0, 1) * 1.0fi);
            double _Complex z = cpow(argument(i, 0.1, 3) + 0.5i, 1.5 - argument(i, 0, 1) * 1.0i);
            h = mix(h, narrow(__real__ w) + narrow(__imag__ w));
            h = mix(h, __real__ z);
            h = mix(h, narrow(cabsf(cexpf(w))) + narrow(cargf(csqrtf(w))));
        }
        report("cpow etc", h, cabs(cpow(2.0 + 1.0i, 0.5)), carg(clog(-1.0 + 0.0i)), narrow(cabsf(csinf(1.0f + 2.0fi))));
    }
    /* Bessel functions of higher order, frexp, ldexp and modf. */
    unsigned long long h = 0xcbf29ce484222325ull;
    for (i = 0; i < SAMPLES / 10; ++i) {
        double x = argument(i, 0.1, 40);
        h = mix(h, jn(i % 9, x));
        h = mix(h, yn(i % 7, x));
    }
    report("jn yn", h, jn(3, 2.5), yn(2, 7.25), jn(8, 30.0));
    h = 0xcbf29ce484222325ull;
    for (i = 0; i < SAMPLES; ++i) {
        int e;
        double whole, x = argument(i, -1e6, 1e6);
        h = mix(h, frexp(x, &e));
        h = mix(h, ldexp(x, e - 40));
        h = mix(h, modf(x / 3.0, &whole));
        h = mix(h, whole);
    }
    report("frexp etc", h, ldexp(1.5, -1070), ldexp(1.75, 1023), scalbn(3.0, 10));
    return 0;
}
