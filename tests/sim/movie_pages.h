// Memory for movies, as unforgiving as the game's: a closed movie's pages become inaccessible, so
// any later read of its view or object interface crashes the test, and the next movie takes the
// pages that were freed last, so it is made at the closed one's address.
#pragma once

#include <cstddef>

namespace sim::movie_pages {

// Pages of at least `size` bytes, readable and writable: the last freed ones of that size when
// there are any, otherwise new ones.
void* Take(std::size_t size);

// The pages go away: no access until Take hands them out again.
void Free(void* pages, std::size_t size);

// A page that is never readable, where the text of a closed movie's strings points.
const void* Unreadable();

}  // namespace sim::movie_pages
