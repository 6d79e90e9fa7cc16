#include <sys/mman.h>
#include <unistd.h>

#include <mutex>
#include <new>
#include <vector>

#include "movie_pages.h"

// The leak checker does not look inside mapped pages, so a live movie's pages are named to it as
// a place that holds pointers.
#if defined(__SANITIZE_ADDRESS__)
#define VEL_LEAK_CHECKED 1
#elif defined(__has_feature)
#if __has_feature(address_sanitizer)
#define VEL_LEAK_CHECKED 1
#endif
#endif
#ifdef VEL_LEAK_CHECKED
#include <sanitizer/lsan_interface.h>
#endif

namespace sim::movie_pages {
namespace {

std::mutex g_lock;
std::vector<void*> g_freed;  // last freed at the back; every movie has the same size

std::size_t Rounded(std::size_t size) {
    auto page = static_cast<std::size_t>(sysconf(_SC_PAGESIZE));
    return (size + page - 1) / page * page;
}

void* Live(void* pages, std::size_t bytes) {
#ifdef VEL_LEAK_CHECKED
    __lsan_register_root_region(pages, bytes);
#else
    (void)bytes;
#endif
    return pages;
}

}  // namespace

void* Take(std::size_t size) {
    std::size_t bytes = Rounded(size);
    {
        std::lock_guard guard(g_lock);
        if (!g_freed.empty()) {
            void* pages = g_freed.back();
            g_freed.pop_back();
            if (mprotect(pages, bytes, PROT_READ | PROT_WRITE) != 0) throw std::bad_alloc();
            return Live(pages, bytes);
        }
    }
    void* pages = mmap(nullptr, bytes, PROT_READ | PROT_WRITE, MAP_PRIVATE | MAP_ANONYMOUS, -1, 0);
    if (pages == MAP_FAILED) throw std::bad_alloc();
    return Live(pages, bytes);
}

void Free(void* pages, std::size_t size) {
#ifdef VEL_LEAK_CHECKED
    __lsan_unregister_root_region(pages, Rounded(size));
#endif
    mprotect(pages, Rounded(size), PROT_NONE);
    std::lock_guard guard(g_lock);
    g_freed.push_back(pages);
}

const void* Unreadable() {
    static const void* page = [] {
        void* pages = mmap(nullptr, Rounded(1), PROT_NONE, MAP_PRIVATE | MAP_ANONYMOUS, -1, 0);
        if (pages == MAP_FAILED) throw std::bad_alloc();
        return pages;
    }();
    return page;
}

}  // namespace sim::movie_pages
