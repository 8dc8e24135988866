/* A shared object for the sealed-memory loader's tests: one function whose answer shows whether
   the code that runs is the code that was loaded. */
__attribute__((visibility("default"))) int sealed_sample_answer(void) { return 4242; }
