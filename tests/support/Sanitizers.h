// Whether this build runs under AddressSanitizer, which slows code down
// several times and holds freed memory back (its quarantine).
#pragma once

#if defined(__SANITIZE_ADDRESS__)
constexpr bool underAddressSanitizer = true;
#elif defined(__has_feature)
#    if __has_feature(address_sanitizer)
constexpr bool underAddressSanitizer = true;
#    else
constexpr bool underAddressSanitizer = false;
#    endif
#else
constexpr bool underAddressSanitizer = false;
#endif
