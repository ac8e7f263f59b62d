/*
 * Replaces the global operator new and delete with versions that pass through to the C heap and
 * count calls on the way. The new forms end in allocate() or allocate_aligned() and the delete
 * forms in release(). Two separate tallies are kept there: thread-local counters, which
 * AllocationScope arms and reads on its own thread, and the atomics of g_watch, which
 * ThreadAllocationWatch arms for threads of a given name. One call can add to both. Memory taken
 * by calling malloc directly does not pass through here and is not counted.
 */
#include <atomic>
#include <cstdlib>
#include <cstring>
#include <new>

#include <sys/prctl.h>

#include <quillmarsh/testing/allocation_counter.hpp>

namespace qm::testing {
namespace {

// The two counters run on for the life of the thread and are not reset; a scope subtracts the
// values it saw at its start.
thread_local bool t_armed = false;
thread_local std::size_t t_allocations = 0;
thread_local std::size_t t_frees = 0;

// The one ThreadAllocationWatch. Never freed, so a thread still inside an allocation when the
// watch ends reads valid memory; the name is written before `armed` is set.
struct NamedThreadWatch {
    std::atomic<bool> armed{false};
    char name[16] = {};
    std::atomic<std::size_t> allocations{0};
    std::atomic<std::size_t> frees{0};
};
NamedThreadWatch g_watch;

bool watched_thread() noexcept {
    // Pairs with the release store in the ThreadAllocationWatch constructor: a thread that sees
    // `armed` also sees the name. It also spares the prctl call on every allocation while no watch
    // is on.
    if (!g_watch.armed.load(std::memory_order_acquire)) {
        return false;
    }
    // Linux thread names take at most 16 bytes with the terminator, so this buffer holds whatever
    // prctl writes.
    char name[16] = {};
    return ::prctl(PR_GET_NAME, name) == 0 && std::strncmp(name, g_watch.name, 16) == 0;
}

// Runs inside operator new, so nothing here may itself use new: that would recurse.
void count_allocation() noexcept {
    if (t_armed) {
        ++t_allocations;
    }
    if (watched_thread()) {
        g_watch.allocations.fetch_add(1, std::memory_order_relaxed);
    }
}

void* allocate(std::size_t size) {
    count_allocation();
    // malloc(0) may return null, which operator new would take for exhausted memory and turn into
    // bad_alloc.
    return std::malloc(size == 0 ? 1 : size);
}

void* allocate_aligned(std::size_t size, std::align_val_t alignment) {
    count_allocation();
    const auto align = static_cast<std::size_t>(alignment);
    // aligned_alloc wants a size that is a multiple of the alignment. With alignment 64, 100 bytes
    // become 163 / 64 * 64 = 128; 0 bytes stay 0 and are then raised to 64.
    const std::size_t rounded = (size + align - 1) / align * align;
    return std::aligned_alloc(align, rounded == 0 ? align : rounded);
}

void release(void* pointer) noexcept {
    if (pointer != nullptr && t_armed) {
        ++t_frees;
    }
    if (pointer != nullptr && watched_thread()) {
        g_watch.frees.fetch_add(1, std::memory_order_relaxed);
    }
    // free() takes memory from both malloc and aligned_alloc, so one release() serves the plain
    // and the aligned forms.
    std::free(pointer);
}

}  // namespace

// Remembers whether counting was already on, so the end of an inner scope leaves an outer one
// counting. The counters belong to the calling thread: counts() has to be called on the thread
// that made the scope.
AllocationScope::AllocationScope() noexcept : before_{t_allocations, t_frees}, was_armed_(t_armed) {
    t_armed = true;
}

AllocationScope::~AllocationScope() {
    t_armed = was_armed_;
}

AllocationCounts AllocationScope::counts() const noexcept {
    return {t_allocations - before_.allocations, t_frees - before_.frees};
}

ThreadAllocationWatch::ThreadAllocationWatch(const char* thread_name) noexcept {
    g_watch.armed.store(false, std::memory_order_release);
    // Copies at most 15 characters, so the last byte stays zero. strncpy fills the rest with
    // zeros, which clears the tail of a longer earlier name.
    std::strncpy(g_watch.name, thread_name, sizeof g_watch.name - 1);
    g_watch.allocations.store(0, std::memory_order_relaxed);
    g_watch.frees.store(0, std::memory_order_relaxed);
    g_watch.armed.store(true, std::memory_order_release);
}

ThreadAllocationWatch::~ThreadAllocationWatch() {
    g_watch.armed.store(false, std::memory_order_release);
}

AllocationCounts ThreadAllocationWatch::counts() const noexcept {
    return {g_watch.allocations.load(std::memory_order_relaxed),
            g_watch.frees.load(std::memory_order_relaxed)};
}

}  // namespace qm::testing

using qm::testing::allocate;
using qm::testing::allocate_aligned;
using qm::testing::release;

void* operator new(std::size_t size) {
    if (void* p = allocate(size)) {
        return p;
    }
    throw std::bad_alloc();
}
void* operator new[](std::size_t size) {
    return operator new(size);
}
void* operator new(std::size_t size, const std::nothrow_t&) noexcept {
    return allocate(size);
}
void* operator new[](std::size_t size, const std::nothrow_t&) noexcept {
    return allocate(size);
}
void* operator new(std::size_t size, std::align_val_t alignment) {
    if (void* p = allocate_aligned(size, alignment)) {
        return p;
    }
    throw std::bad_alloc();
}
void* operator new[](std::size_t size, std::align_val_t alignment) {
    return operator new(size, alignment);
}
void* operator new(std::size_t size, std::align_val_t alignment, const std::nothrow_t&) noexcept {
    return allocate_aligned(size, alignment);
}
void* operator new[](std::size_t size, std::align_val_t alignment, const std::nothrow_t&) noexcept {
    return allocate_aligned(size, alignment);
}

void operator delete(void* p) noexcept {
    release(p);
}
void operator delete[](void* p) noexcept {
    release(p);
}
void operator delete(void* p, std::size_t) noexcept {
    release(p);
}
void operator delete[](void* p, std::size_t) noexcept {
    release(p);
}
void operator delete(void* p, const std::nothrow_t&) noexcept {
    release(p);
}
void operator delete[](void* p, const std::nothrow_t&) noexcept {
    release(p);
}
void operator delete(void* p, std::align_val_t) noexcept {
    release(p);
}
void operator delete[](void* p, std::align_val_t) noexcept {
    release(p);
}
void operator delete(void* p, std::size_t, std::align_val_t) noexcept {
    release(p);
}
void operator delete[](void* p, std::size_t, std::align_val_t) noexcept {
    release(p);
}
void operator delete(void* p, std::align_val_t, const std::nothrow_t&) noexcept {
    release(p);
}
void operator delete[](void* p, std::align_val_t, const std::nothrow_t&) noexcept {
    release(p);
}
