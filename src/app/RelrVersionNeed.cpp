// glibc loads packed relative relocations only from a program that needs its
// GLIBC_ABI_DT_RELR version (an older libc then refuses the program instead of misloading
// it). lld 14 packs them without adding that need; a reference to the version's own
// symbol adds it. Weak, so the reference itself never fails.
extern "C" {
extern const char GLIBC_ABI_DT_RELR __attribute__((weak));
}

namespace {
[[gnu::used]] const void *const relrVersionNeed = &GLIBC_ABI_DT_RELR;
}
