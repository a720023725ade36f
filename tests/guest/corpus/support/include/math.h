/* The corpus programs' C library: the declarations of the math library,
   which is newlib's libm (built from its sources with the corpus). */
#ifndef CORPUS_MATH_H
#define CORPUS_MATH_H

#define HUGE_VAL (__builtin_huge_val())
#define HUGE_VALF (__builtin_huge_valf())
#define INFINITY (__builtin_inff())
#define NAN (__builtin_nanf(""))
#define FP_NAN 0
#define FP_INFINITE 1
#define FP_ZERO 2
#define FP_SUBNORMAL 3
#define FP_NORMAL 4
#define fpclassify(x) __builtin_fpclassify(FP_NAN, FP_INFINITE, FP_NORMAL, FP_SUBNORMAL, FP_ZERO, x)
#define isnan(x) __builtin_isnan(x)
#define isinf(x) __builtin_isinf_sign(x)
#define isfinite(x) __builtin_isfinite(x)
#define signbit(x) __builtin_signbit(x)
#define M_PI 3.14159265358979323846

#define CORPUS_MATH1(name) double name(double); float name##f(float);
#define CORPUS_MATH2(name) double name(double, double); float name##f(float, float);
CORPUS_MATH1(sin) CORPUS_MATH1(cos) CORPUS_MATH1(tan) CORPUS_MATH1(asin) CORPUS_MATH1(acos) CORPUS_MATH1(atan)
CORPUS_MATH1(sinh) CORPUS_MATH1(cosh) CORPUS_MATH1(tanh) CORPUS_MATH1(asinh) CORPUS_MATH1(acosh) CORPUS_MATH1(atanh)
CORPUS_MATH1(exp) CORPUS_MATH1(exp2) CORPUS_MATH1(expm1) CORPUS_MATH1(log) CORPUS_MATH1(log2) CORPUS_MATH1(log10)
CORPUS_MATH1(log1p) CORPUS_MATH1(sqrt) CORPUS_MATH1(cbrt) CORPUS_MATH1(fabs) CORPUS_MATH1(floor) CORPUS_MATH1(ceil)
CORPUS_MATH1(round) CORPUS_MATH1(trunc) CORPUS_MATH1(rint) CORPUS_MATH1(erf) CORPUS_MATH1(erfc) CORPUS_MATH1(tgamma)
CORPUS_MATH1(lgamma) CORPUS_MATH1(logb)
CORPUS_MATH2(atan2) CORPUS_MATH2(pow) CORPUS_MATH2(fmod) CORPUS_MATH2(hypot) CORPUS_MATH2(remainder)
CORPUS_MATH2(copysign) CORPUS_MATH2(fmax) CORPUS_MATH2(fmin) CORPUS_MATH2(fdim) CORPUS_MATH2(nextafter)
#undef CORPUS_MATH1
#undef CORPUS_MATH2
double j0(double); double j1(double); double y0(double); double y1(double);
double jn(int, double); double yn(int, double);
double frexp(double, int*); double ldexp(double, int); double modf(double, double*);
double scalbn(double, int); int ilogb(double);
float frexpf(float, int*); float ldexpf(float, int); float modff(float, float*);
float j0f(float); float j1f(float); float y0f(float); float y1f(float);
float jnf(int, float); float ynf(int, float);
long lrint(double); long lround(double); long long llrint(double); long long llround(double);
double nearbyint(double);
#endif
