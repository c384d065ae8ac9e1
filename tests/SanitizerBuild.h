#pragma once
// Whether this test program runs under a sanitizer, whichever compiler built it: g++ says so with
// __SANITIZE_ADDRESS__ and __SANITIZE_THREAD__, clang only through __has_feature.
//   QV_TEST_ASAN  AddressSanitizer (LeakSanitizer with it)
//   QV_TEST_TSAN  ThreadSanitizer

#if defined(__SANITIZE_ADDRESS__)
#define QV_TEST_ASAN 1
#elif defined(__has_feature)
#if __has_feature(address_sanitizer)
#define QV_TEST_ASAN 1
#endif
#endif

#if defined(__SANITIZE_THREAD__)
#define QV_TEST_TSAN 1
#elif defined(__has_feature)
#if __has_feature(thread_sanitizer)
#define QV_TEST_TSAN 1
#endif
#endif
