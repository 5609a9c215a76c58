// Which sanitizer this test program was built with: a sanitizer's allocator keeps its own
// books (mallinfo says nothing), holds freed blocks back and adds shadow memory, so tests
// that weigh memory skip or widen their bounds there.
#pragma once

#if defined(__SANITIZE_ADDRESS__)
#define ZORVEL_TEST_ADDRESS_SANITIZER 1
#elif defined(__has_feature)
#if __has_feature(address_sanitizer)
#define ZORVEL_TEST_ADDRESS_SANITIZER 1
#endif
#endif

#if defined(__SANITIZE_THREAD__)
#define ZORVEL_TEST_THREAD_SANITIZER 1
#elif defined(__has_feature)
#if __has_feature(thread_sanitizer)
#define ZORVEL_TEST_THREAD_SANITIZER 1
#endif
#endif

#ifdef ZORVEL_TEST_ADDRESS_SANITIZER
constexpr bool address_sanitizer_build = true;
#else
constexpr bool address_sanitizer_build = false;
#endif

#ifdef ZORVEL_TEST_THREAD_SANITIZER
constexpr bool thread_sanitizer_build = true;
#else
constexpr bool thread_sanitizer_build = false;
#endif

constexpr bool sanitizer_build = address_sanitizer_build || thread_sanitizer_build;

// The address build checks with UndefinedBehaviorSanitizer too, whose check of an object's
// type opens a pipe the first time it meets that type: a process out of descriptors that
// takes a path for the first time is stopped on a false report. Tests that take every
// descriptor of their process skip there with this reason.
constexpr const char* out_of_descriptors_under_type_checks =
    "the type checks of UndefinedBehaviorSanitizer need descriptors of their own";
