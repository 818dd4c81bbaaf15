// Leaks of system libraries that LeakSanitizer would report at the exit of every test program
// that touches them; compiled into each program that links test_support_leaks. Without the
// sanitizers these functions are never called.
extern "C" const char* __asan_default_options();
extern "C" const char* __lsan_default_suppressions();

extern "C" const char* __asan_default_options() {
    // The system libraries have no frame pointers: only the slow unwinder sees through them to
    // the frames the suppressions below name.
    return "fast_unwind_on_malloc=0";
}

extern "C" const char* __lsan_default_suppressions() {
    // fontconfig keeps part of the configuration it parses on first use until the process ends.
    return "leak:FcInitLoadConfigAndFonts\n";
}
