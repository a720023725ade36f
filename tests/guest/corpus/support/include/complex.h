/* The corpus programs' C library: the declarations of the math library's
   complex functions (newlib's libm). */
#ifndef CORPUS_COMPLEX_H
#define CORPUS_COMPLEX_H
#define CORPUS_COMPLEX1(name) double _Complex name(double _Complex); float _Complex name##f(float _Complex);
CORPUS_COMPLEX1(cexp) CORPUS_COMPLEX1(clog) CORPUS_COMPLEX1(csqrt) CORPUS_COMPLEX1(csin) CORPUS_COMPLEX1(ccos)
CORPUS_COMPLEX1(ctan) CORPUS_COMPLEX1(csinh) CORPUS_COMPLEX1(ccosh) CORPUS_COMPLEX1(ctanh) CORPUS_COMPLEX1(casin)
CORPUS_COMPLEX1(cacos) CORPUS_COMPLEX1(catan) CORPUS_COMPLEX1(casinh) CORPUS_COMPLEX1(cacosh) CORPUS_COMPLEX1(catanh)
#undef CORPUS_COMPLEX1
double _Complex cpow(double _Complex, double _Complex);
float _Complex cpowf(float _Complex, float _Complex);
double cabs(double _Complex);
double carg(double _Complex);
float cabsf(float _Complex);
float cargf(float _Complex);
#endif
