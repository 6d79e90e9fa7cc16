// The simulated host's movie memory under Windows: a closed movie's pages are decommitted, so a
// later read is an access violation, and the next movie commits them again at the same address.
#include <windows.h>

#include <mutex>
#include <new>
#include <vector>

#include "sim/movie_pages.h"

namespace sim::movie_pages {
namespace {

std::mutex g_lock;
std::vector<void*> g_freed;  // reserved, decommitted; last freed at the back

}  // namespace

void* Take(std::size_t size) {
    {
        std::lock_guard guard(g_lock);
        if (!g_freed.empty()) {
            void* pages = g_freed.back();
            g_freed.pop_back();
            if (!VirtualAlloc(pages, size, MEM_COMMIT, PAGE_READWRITE)) throw std::bad_alloc();
            return pages;
        }
    }
    void* pages = VirtualAlloc(nullptr, size, MEM_RESERVE | MEM_COMMIT, PAGE_READWRITE);
    if (!pages) throw std::bad_alloc();
    return pages;
}

void Free(void* pages, std::size_t size) {
    VirtualFree(pages, size, MEM_DECOMMIT);
    std::lock_guard guard(g_lock);
    g_freed.push_back(pages);
}

const void* Unreadable() {
    static const void* page = [] {
        void* pages = VirtualAlloc(nullptr, 1, MEM_RESERVE, PAGE_NOACCESS);
        if (!pages) throw std::bad_alloc();
        return pages;
    }();
    return page;
}

}  // namespace sim::movie_pages
