#include "Qarvo.h"

#include "Search.h"

#include <pthread.h>

#include <climits>
#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <new>
#include <string_view>

namespace {

std::string_view viewOf(const char *text)
{
    return text != nullptr ? std::string_view(text) : std::string_view();
}

// delSymbols' result buffer of each thread. It lives in memory of the C
// allocator (the library needs the C runtime only), reached from
// a thread_local pointer that needs no destructor, and a thread key frees it
// when its thread ends. A thread_local object with a destructor would have
// that destructor registered at the thread's first call, and glibc aborts the
// process when the registration cannot allocate; here every step that needs
// memory can fail, and the call then hands the caller's text back.
class ThreadBuffers
{
public:
    ThreadBuffers() noexcept : created_(pthread_key_create(&key_, &Release) == 0) {}
    ~ThreadBuffers()
    {
        if (created_) {
            pthread_key_delete(key_);
        }
    }
    ThreadBuffers(const ThreadBuffers &) = delete;
    ThreadBuffers &operator=(const ThreadBuffers &) = delete;

    // This thread's buffer, or null when it cannot be had.
    qarvo::ResultBuffer *get() noexcept
    {
        if (current_ != nullptr || !created_) {
            return current_;
        }
        void *memory = std::malloc(sizeof(qarvo::ResultBuffer));
        if (memory == nullptr) {
            return nullptr;
        }
        auto *buffer = new (memory) qarvo::ResultBuffer;
        if (pthread_setspecific(key_, buffer) != 0) {
            Destroy(buffer);
            return nullptr;
        }
        current_ = buffer;
        return buffer;
    }

private:
    // Runs on the ending thread.
    static void Release(void *buffer) noexcept
    {
        Destroy(static_cast<qarvo::ResultBuffer *>(buffer));
        current_ = nullptr;
    }

    static void Destroy(qarvo::ResultBuffer *buffer) noexcept
    {
        buffer->~ResultBuffer();
        std::free(buffer);
    }

    static thread_local qarvo::ResultBuffer *current_;
    pthread_key_t key_{};
    bool created_;
};

thread_local qarvo::ResultBuffer *ThreadBuffers::current_ = nullptr;

// Set up when the library is loaded, before any call.
ThreadBuffers threadBuffers;

} // namespace

extern "C" {

QARVO_API const char *decToBin(int32_t value)
{
    // 32 digits and a sign at most, plus the NUL.
    thread_local char buffer[34];
    auto magnitude = static_cast<uint32_t>(value);
    if (value < 0) {
        magnitude = 0U - magnitude;
    }
    char *end = buffer + sizeof buffer;
    char *out = end;
    *--out = '\0';
    do {
        *--out = static_cast<char>('0' + (magnitude & 1U));
        magnitude >>= 1U;
    } while (magnitude != 0U);
    if (value < 0) {
        *--out = '-';
    }
    return out;
}

QARVO_API int32_t binToDec(const char *text)
{
    if (text == nullptr) {
        return 0;
    }
    const char *p = text;
    while (*p == ' ') {
        ++p;
    }
    bool negative = false;
    if (*p == '+' || *p == '-') {
        negative = *p == '-';
        ++p;
    }
    // The magnitude saturates just past the largest one that can be shown, so
    // any number of further digits cannot overflow it.
    constexpr uint64_t limit = uint64_t{1} << 31U;
    uint64_t magnitude = 0;
    for (; *p == '0' || *p == '1'; ++p) {
        magnitude = (magnitude << 1U) | static_cast<uint64_t>(*p - '0');
        if (magnitude > limit) {
            magnitude = limit + 1;
        }
    }
    if (negative) {
        return magnitude >= limit ? INT32_MIN : -static_cast<int32_t>(magnitude);
    }
    return magnitude >= limit ? INT32_MAX : static_cast<int32_t>(magnitude);
}

QARVO_API int32_t countSymbols(const char *text, const char *pattern)
{
    const std::size_t count = qarvo::countOccurrences(text != nullptr ? text : "", viewOf(pattern));
    return count > static_cast<std::size_t>(INT32_MAX) ? INT32_MAX : static_cast<int32_t>(count);
}

QARVO_API const char *delSymbols(const char *text, const char *pattern)
{
    const char *source = text != nullptr ? text : "";
    qarvo::ResultBuffer *buffer = threadBuffers.get();
    if (buffer == nullptr) {
        return source;
    }
    // The buffer outlives the call, as the header promises.
    const char *result = qarvo::removeOccurrences(source, viewOf(pattern), *buffer);
    // Null: out of memory. Hand the text back unchanged instead of losing it.
    return result != nullptr ? result : source;
}

QARVO_API int32_t qarvoVersion(void)
{
    return QARVO_VERSION;
}

} // extern "C"
