/* The three corpus code bases in one program, each built for size of code
   rather than for its own sake (see RECOMP_CORPUS_LARGE): newlib's math,
   stb (two drivers) and Duktape run their drivers in turn, each driver's main renamed
   when it is compiled. */
int libm_main(void);
int stb_main(void);
int stb_more_main(void);
int duktape_main(void);

int main(void) {
    int failed = libm_main();
    failed |= stb_main();
    failed |= stb_more_main();
    failed |= duktape_main();
    return failed;
}
