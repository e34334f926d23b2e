/* A tiny loadable library for the loader tests: one exported C function. */
__attribute__((visibility("default"))) int ut_test_module_add(int a, int b) { return a + b; }
